// The main window's own texts, used by both windows; the title and the missing-file message are
// shared with the job in texts.h.
#pragma once

#include <string_view>

#include "file_walk.h"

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
// The open dialog's further choices after the first, each a caption and its ";"-separated
// patterns: every kind a folder is searched for by default, then each kind on its own.
struct OpenFilter {
    std::string_view caption;
    std::string_view patterns;
};
inline constexpr OpenFilter kOpenFilters[] = {
    {"XML 形式のファイル", nivlo::batch::kDefaultPattern},
    {"設定ファイル", "*.config"},
    {"XAML ファイル", "*.xaml"},
    {"プロジェクト ファイル", "*.csproj;*.vbproj;*.vcxproj;*.props;*.targets"},
    {"リソース ファイル", "*.resx"},
    {"SVG ファイル", "*.svg"},
    {"スキーマとスタイルシート", "*.xsd;*.xsl;*.xslt"},
    {"プロパティ リスト", "*.plist"},
    {"マニフェスト", "*.manifest"},
};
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
// The job's options, as the command-line tool has them.
inline constexpr std::string_view kKeepTextCaption = "テキストを変更しない";
inline constexpr std::string_view kKeepTextHint =
    "テキストを含む要素は中身を 1 バイトも変えず、要素の間の空白だけを整えます";
inline constexpr std::string_view kLineEndLabel = "改行";
inline constexpr std::string_view kLineEndCrLf = "CR LF";
inline constexpr std::string_view kLineEndLf = "LF";
inline constexpr std::string_view kLineEndKeep = "元のまま";
inline constexpr std::string_view kLineEndHint = "書き出す行末。元のまま: ファイルの最初の改行と同じ";
inline constexpr std::string_view kBlankLinesBefore = "空行を";
inline constexpr std::string_view kBlankLinesAfter = "行まで残す";
inline constexpr std::string_view kBlankLinesHint = "兄弟の間の空行を、この数まで残します (0: 残しません)";
inline constexpr std::string_view kAttributeBreaksCaption = "属性の改行を残す";
inline constexpr std::string_view kAttributeBreaksHint =
    "行頭にあった属性は、要素より 1 段深くして行頭に置きます";
inline constexpr std::string_view kStrictCaption = "整形式でないファイルは整形しない";
inline constexpr std::string_view kStrictHint =
    "XML の規則どおりに読み、整形式でないファイルは書き換えずに異常終了にします";
// Stopping a job, and a window closed while one runs.
inline constexpr std::string_view kCancelCaption = "中止";
inline constexpr std::string_view kCancelHint = "整形を中止します。処理中のファイルは元のままです";
inline constexpr std::string_view kStatusCancelled = "中止しました";
inline constexpr std::string_view kResultCancelled = "中止しました";
inline constexpr std::string_view kCloseWhileRunning = "整形の途中です。中止して閉じますか?";
inline constexpr std::string_view kFolderUnreadable = "フォルダ \"%s\" を読めません。%s";

} // namespace nivlo::text
