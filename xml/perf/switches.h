// The performance pieces that can be turned off, each for a whole process, by an environment
// variable set (to anything but "0") before it starts. Off, the library writes exactly the same
// bytes; tests run the pinned outputs that way, and benchmarks compare the two.
#pragma once

namespace nivlo::perf {

// NIVLO_NO_POOLS: the tree's nodes, attributes and strings come from the general allocator.
bool pools_enabled();

} // namespace nivlo::perf
