// The performance pieces that can be turned off, each for a whole process, by an environment
// variable set (to anything but "0") before it starts. Off, the library writes exactly the same
// bytes; tests run the pinned outputs that way, and benchmarks compare the two.
#pragma once

namespace nivlo::perf {

// NIVLO_NO_POOLS: the tree's nodes, attributes and strings come from the general allocator.
bool pools_enabled();
// NIVLO_NO_VECTOR: the readers' searches (perf/scan.h) run the loops that stood before them
// (a byte at a time, or eight bytes a step in a general register), and the UTF-16 conversions take
// characters of three UTF-8 bytes one at a time (their ASCII steps stay).
bool vector_scans_enabled();
// NIVLO_NO_SHUFFLE: the UTF-16 writer's four-characters-a-step path, chosen at run time where the
// processor has SSSE3's byte shuffle, is not taken (the SSE2 and byte-at-a-time paths still are).
bool shuffle_steps_enabled();

} // namespace nivlo::perf
