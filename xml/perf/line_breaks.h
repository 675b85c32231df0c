// Counting line breaks as the reader lets bytes go, sixteen bytes a step. The reader names the
// place of every fault by line and column without reading the input again, so it counts the line
// breaks of every byte it reads: on an indented document that is a line every few dozen bytes,
// and a byte-at-a-time count cost about 5% of a whole re-indent. SSE2 is in every x86-64
// processor (and in the Windows build); elsewhere the same count runs eight bytes a step.
#pragma once

#include <cstddef>
#include <string_view>

namespace nivlo::perf {

// What a run of bytes adds to a position. A line ends at LF, CR LF or a lone CR.
struct LineBreaks {
    std::size_t breaks = 0;
    // The index just after the run's last CR or LF (npos: none).
    std::size_t last_start = std::string_view::npos;
    // The run's last byte is a CR (an LF after it ends no second line).
    bool ends_in_cr = false;
};

// after_cr: the byte before the run was a CR.
LineBreaks line_breaks_in(std::string_view bytes, bool after_cr);
// The same sixteen bytes a step, and thirty-two with AVX2 (where the processor lacks it, sixteen):
// the two ways line_breaks_in chooses from, the second for runs of 64 bytes or more where the
// processor has AVX2 (NIVLO_SSE2_ONLY=1 or NIVLO_NO_VECTOR=1 keep it from choosing that one).
LineBreaks line_breaks_in_sse2(std::string_view bytes, bool after_cr);
LineBreaks line_breaks_in_avx2(std::string_view bytes, bool after_cr);
// The same, eight bytes a step on every processor: what the vector path is held to.
LineBreaks line_breaks_in_words(std::string_view bytes, bool after_cr);

} // namespace nivlo::perf
