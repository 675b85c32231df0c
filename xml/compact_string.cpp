#include "compact_string.h"

#include <ostream>
#include <stdexcept>

#include "node_pool.h"

namespace nivlo {

void CompactString::init(std::string_view text) {
    if (text.size() <= kInlineMax) {
        std::memcpy(m_bytes, text.data(), text.size());
        set_inline_size(text.size());
        return;
    }
    if (text.size() > kSizeMask) throw std::length_error("string too long");
    // Blocks come from the tree's pools (exact slots for short strings, no per-block header).
    char* p = static_cast<char*>(pool_allocate(text.size()));
    std::memcpy(p, text.data(), text.size());
    std::memcpy(m_bytes, &p, sizeof p);
    std::uint64_t word = static_cast<std::uint64_t>(text.size()) | (std::uint64_t{kHeapTag} << 56);
    std::memcpy(m_bytes + 8, &word, sizeof word);
}

void CompactString::release() noexcept {
    if (on_heap()) pool_release(heap_pointer(), size());
}

void CompactString::assign(std::string_view text) {
    // The text may lie inside this string: build the new one before letting the old one go.
    CompactString fresh(text);
    *this = std::move(fresh);
}

std::ostream& operator<<(std::ostream& out, const CompactString& s) {
    return out << s.view();
}

} // namespace nivlo
