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
// NIVLO_SSE2_ONLY: the paths chosen at run time for processors beyond the x86-64 baseline (the
// UTF-16 steps with SSSE3's byte shuffle or AVX2, the line-break count with AVX2) are not taken;
// the SSE2 ones run in their place.
bool beyond_sse2_enabled();
// NIVLO_NO_BORROW: every attribute, and every name and value of a token, the tokenizer reads is
// copied into buffers of its own as soon as it is read, rather than pointing into the bytes the
// tokenizer holds.
bool borrowing_enabled();
// NIVLO_NO_QUICK: the tokenizer reads every child and every attribute by its steps, rather than
// the common forms of them straight through.
bool quick_paths_enabled();

} // namespace nivlo::perf
