// Internal entry points of the element reader, for the document.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "orq_simple_xml.h"

namespace nivlo {

// Smaller inputs are read by one thread: a second one would not pay for its start. Tests lower it
// to reach the two-thread reading with small documents.
inline std::int64_t g_split_min_bytes = std::int64_t{16} << 20;

// Parts the root's content is cut into for the two threads (at least 2). The more there are, the
// closer the two finish; each costs a search for its point. Tests set 2 to place the one point
// half way.
inline std::size_t g_split_parts = 16;

// How many loads took the second thread's work, and how many started over; tests read them to
// know which way a load went.
inline std::atomic<std::int64_t> g_splits_taken{0};
inline std::atomic<std::int64_t> g_split_restarts{0};

// Thrown out of a load that read on two threads and must start over from the file with one:
// the second thread had given back input bytes that the first then needed.
struct SplitRestart {};

// Reads one element like LoadFromStream; returns false when the input ended inside its start tag.
// split_input, when given, is the whole input of a stream that holds it in memory and a document
// without handlers: the root's content may then be read by two threads.
bool load_element(TOrqSimpleXMLElemClassic& element, Stream& stream, TOrqSimpleXML* document,
                  std::string_view split_input = {});

} // namespace nivlo
