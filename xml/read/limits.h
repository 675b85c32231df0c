// What the readers refuse to go beyond.
#pragma once

#include <cstdint>

namespace nivlo {

// Deepest element nesting the readers and writers accept; deeper input is refused with an error.
inline constexpr std::int64_t kMaxNestingDepth = 250000;

} // namespace nivlo
