// The application's own texts, shared by the window, the job and the command-line tool.
#pragma once

#include <string_view>

namespace nivlo::text {

// The application title: the window caption and the caption of every message box.
inline constexpr std::string_view kAppTitle = "Nivlo";
// The named file is not an existing regular file.
inline constexpr std::string_view kXmlFileNotFound = "XML ファイルが見つかりませんでした。";

// The backup copy could not be made; "%s" are the backup's full path and the system's reason.
inline constexpr std::string_view kBackupCreate = "バックアップ ファイル \"%s\" を作成できません。%s";
// The backup name resolves to the file being rewritten, so the save would destroy the copy at once.
inline constexpr std::string_view kBackupIsSource =
    "バックアップ ファイル \"%s\" は整形するファイルそのものです。別の名前を指定してください";

} // namespace nivlo::text
