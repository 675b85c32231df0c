// The performance pieces that can be turned off, each for a whole process, by an environment
// variable set (to anything but "0") before it starts. Off, the library writes exactly the same
// bytes; tests run the pinned outputs that way, and benchmarks compare the two.
#pragma once

namespace nivlo::perf {

// NIVLO_NO_POOLS: the tree's nodes, attributes and strings come from the general allocator.
bool pools_enabled();
// NIVLO_NO_VECTOR: the readers' searches (perf/scan.h) and the UTF-16 conversions go a byte or
// a character at a time instead of sixteen bytes a step.
bool vector_scans_enabled();
// NIVLO_NO_AVX2: the searches that take thirty-two bytes a step where the processor allows it
// take sixteen.
bool wide_scans_enabled();

} // namespace nivlo::perf
