// How the UTF-16 reader and writer convert a run of text: a character at a time, or many at a
// step with the vector instructions the processor has. Every way gives the same bytes and stops
// at the same faults; the steps only decide how much is taken at once.
#pragma once

#include <cstddef>

namespace nivlo::utf16 {

enum class Steps : unsigned char {
    // One character at a time, nothing else: what the others are held to.
    scalar,
    // ASCII sixteen characters at a step with SSE2, or a word at a time; the rest one at a time
    // (NIVLO_NO_VECTOR=1).
    ascii,
    // ASCII as above and runs of three-byte characters (kana, kanji) eight at a step with SSE2
    // (NIVLO_SSE2_ONLY=1, and processors without SSSE3).
    sse2,
    // Every character, whatever the mix, eight units (sixteen UTF-8 bytes on the way out) at a
    // step, packed by SSSE3's byte shuffle from a table of the step's character lengths. A
    // surrogate pair is written between the steps; unpaired surrogates and faults go the scalar
    // way, as do four-byte characters on the way out.
    shuffle,
    // The same with AVX2: sixteen units in, thirty-two UTF-8 bytes out at a step; on the way
    // out a four-byte character is written between the steps too.
    avx2,
};

// The steps this process takes: the best the processor has, within what the switches allow.
// Chosen once.
Steps chosen_steps();
// Whether this processor (and build) can take them; scalar, ascii and sse2 always can.
bool can_take(Steps steps);
const char* steps_name(Steps steps);

// The vector steps of the two mixed ways (shuffle, avx2; no others), for the reader and the
// writer. units_to_utf8 takes units from p[0, n) (n even) up to the first surrogate without its
// pair, writing their UTF-8 from o on (up to 32 bytes past what it writes); it returns the bytes
// it took, and leaves less than a step at the end to the caller. utf8_to_units takes whole,
// valid characters from p[0, n), writing their units from o on (up to 32 bytes past what it
// writes), and returns the bytes it took; careful receives how many bytes after those the caller
// must convert a character at a time (at least one unless all were taken) before calling again:
// they hold what the steps cannot vouch for (a fault, the input's end, a four-byte character
// the narrower steps meet).
std::size_t units_to_utf8(Steps steps, bool big_endian, const unsigned char* p, std::size_t n, char*& o);
std::size_t utf8_to_units(Steps steps, bool big_endian, const unsigned char* p, std::size_t n, char*& o,
                          std::size_t& careful);

// The room the steps may write past what they wrote.
inline constexpr std::size_t kStepSlack = 64;

} // namespace nivlo::utf16
