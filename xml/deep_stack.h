// Running deeply recursive work on a thread whose stack is large enough for it.
#pragma once

#include <functional>

namespace nivlo {

// Runs work on a thread with a large stack and waits for it, passing any exception back.
// Inside such a thread already, runs work directly. The readers and writers recurse once per
// nesting level, so this is what lets a 250,000-level document load instead of crashing.
void run_with_deep_stack(const std::function<void()>& work);

} // namespace nivlo
