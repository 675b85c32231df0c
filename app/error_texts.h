// What the user is told about a failed job, in Japanese, beside the library's own message: the
// kind of fault and its place. The message itself is never changed; these texts go around it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "errors.h"

struct JobError;

namespace nivlo::text {

// The kind of fault a library message names ("終了タグが一致しません"); for a construct the input
// ended inside of, what was left open. Empty for a message that is not about the file's content.
std::string reason_of(std::string_view message, LeftOpen left_open);

// A library message for display: the names it quotes are the file's bytes, decoded from
// encoding (the declaration's label; empty for UTF-8), and a byte that does not decode is shown
// by its code.
std::string shown_message(std::string_view message, std::string_view encoding);

// "3 行 7 列"; empty when the line is not known.
std::string place_text(std::int64_t line, std::int64_t column);

// The window's error box: the file, the place and the kind of fault, then the message.
std::string error_box_text(const std::string& path, const JobError& error);

} // namespace nivlo::text
