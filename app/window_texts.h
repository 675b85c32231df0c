// The main window's own texts, used by both windows; the title and the missing-file message are
// shared with the job in texts.h.
#pragma once

#include <string_view>

namespace nivlo::text {

inline constexpr std::string_view kFileLabel = "XML ファイル名";
inline constexpr std::string_view kIndentCaption = "インデント";
inline constexpr std::string_view kTabItem = "タブ";
inline constexpr std::string_view kSpaceItem = "スペース";
inline constexpr std::string_view kStartCaption = "開始 !!";
inline constexpr std::string_view kStartHint = "インデントの整形を開始します";
inline constexpr std::string_view kBackupCaption = "バックアップする";
inline constexpr std::string_view kBackupHint = "インデント整形する前にバックします";
inline constexpr std::string_view kBackupNameHint = "バックアップ先のファイル名";
inline constexpr std::string_view kOpenDialogTitle = "XMLファイルを開きます";
inline constexpr std::string_view kXmlFilter = "XML ファイル (*.xml)";
inline constexpr std::string_view kXmlPattern = "*.xml";
// The system's dialog on Windows matches "*.*" against every name, with or without a dot.
inline constexpr std::string_view kAllFilesFilter = "全てのファイル (*.*)";
inline constexpr std::string_view kAllFilesPattern = "*.*";
// The same filter for Qt's dialog, which matches "*.*" only against names holding a dot.
inline constexpr std::string_view kAllFilesQtFilter = "全てのファイル (*)";
inline constexpr std::string_view kStatusBusy = "処理中..";
inline constexpr std::string_view kStatusDone = "正常終了";
inline constexpr std::string_view kStatusFailed = "異常終了";
// The second panel after a success, and its tooltip when a backup was made ("%s": its path).
inline constexpr std::string_view kDetailChanged = "変更あり";
inline constexpr std::string_view kDetailUnchanged = "変更なし";
inline constexpr std::string_view kBackupMadeHint = "バックアップ: %s";

// The batch: the folder search, the list of files and what became of each.
inline constexpr std::string_view kPatternLabel = "パターン";
inline constexpr std::string_view kPatternHint = "フォルダの中で整形するファイルの名前 (; で区切ります)";
inline constexpr std::string_view kSubfoldersCaption = "サブフォルダも探す";
inline constexpr std::string_view kSubfoldersHint = "追加するフォルダの中のフォルダからもファイルを探します";
inline constexpr std::string_view kClearCaption = "リストを消去";
inline constexpr std::string_view kClearHint = "リストからすべてのファイルを取り除きます";
inline constexpr std::string_view kFileColumn = "ファイル";
inline constexpr std::string_view kResultColumn = "結果";
inline constexpr std::string_view kResultReformatted = "整形しました";
inline constexpr std::string_view kResultUnchanged = "変更なし";
inline constexpr std::string_view kResultFailed = "異常終了";
// "%s" are the counts of files re-indented, left as they were, and failed.
inline constexpr std::string_view kBatchSummary = "%s 件整形、%s 件変更なし、%s 件エラー";
// "%s": the folder, and the system's reason.
inline constexpr std::string_view kFolderUnreadable = "フォルダ \"%s\" を読めません。%s";

} // namespace nivlo::text
