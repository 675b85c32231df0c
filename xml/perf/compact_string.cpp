/*
 * Moves strings between their inline form, pool slots and malloc blocks, for the cases the inline
 * code in the header passes on. A block's length alone tells where it came from: up to
 * kLargestSlot bytes it is a pool slot, beyond that a malloc block, and allocation, release and
 * adoption all have to keep to that split. Bytes gathered in a builder reach a string either by
 * copy or, when long and owned, by handing over the block. Rare strings keep a box pointer and the
 * holder's marks in one word, so changes to the pointer leave the low bits alone.
 */
#include "perf/compact_string.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>

#include "perf/node_pool.h"

namespace nivlo {

void CompactString::init_heap(std::string_view text) {
    if (text.size() > kSizeMask) throw std::length_error("string too long");
    // Short blocks come from the tree's pools: exact slots, no per-block header.
    char* p = text.size() <= kLargestSlot ? static_cast<char*>(pool_allocate(text.size()))
                                          : static_cast<char*>(std::malloc(text.size()));
    if (p == nullptr) throw std::bad_alloc();
    std::memcpy(p, text.data(), text.size());
    set_heap(p, text.size());
}

void CompactString::set_heap(char* p, std::size_t size) noexcept {
    std::memcpy(m_bytes, &p, sizeof p);
    // A size of 20 gives 0xFF00000000000014; stored little-endian, the tag lands in byte 15, where
    // on_heap() looks. Inline lengths stop at 15, so they cannot be taken for it.
    std::uint64_t word = static_cast<std::uint64_t>(size) | (std::uint64_t{kHeapTag} << 56);
    std::memcpy(m_bytes + 8, &word, sizeof word);
}

// Leaves m_bytes pointing at the freed block; callers must overwrite them at once or be ending the
// string's life.
void CompactString::release_heap() noexcept {
    std::size_t n = size();
    if (n <= kLargestSlot)
        pool_release(heap_pointer(), n);
    else
        std::free(heap_pointer());
}

CompactString CompactString::adopt(char* block, std::size_t size) {
    // A malloc block this short cannot be kept, since release_heap would hand it to the pool.
    if (size <= kLargestSlot) {
        CompactString copy(std::string_view(block, size));
        std::free(block);
        return copy;
    }
    // Give back what the block holds beyond the bytes; a failed shrink keeps the larger block.
    if (char* exact = static_cast<char*>(std::realloc(block, size))) block = exact;
    CompactString s;
    s.set_heap(block, size);
    return s;
}

ByteBuilder::~ByteBuilder() {
    std::free(m_block);
}

void ByteBuilder::grow(std::size_t more) {
    if (more > SIZE_MAX / 2 - m_size) throw std::length_error("value too long");
    // With capacity 64, size 60 and 10 more bytes this is max(64, 128, 70) = 128; doubling keeps
    // repeated appends cheap.
    std::size_t capacity = std::max<std::size_t>({64, m_capacity * 2, m_size + more});
    if (borrowed()) {
        // The bytes pointed at become the builder's own before anything is added to them.
        if (capacity > m_block_capacity) {
            char* p = static_cast<char*>(std::malloc(capacity));
            if (p == nullptr) throw std::bad_alloc();
            std::free(m_block);
            m_block = p;
            m_block_capacity = capacity;
        }
        if (m_size != 0) std::memcpy(m_block, m_data, m_size);
        m_data = m_block;
        m_capacity = m_block_capacity;
        return;
    }
    // On failure realloc leaves the old block valid, so the builder is unchanged when this throws.
    char* p = static_cast<char*>(std::realloc(m_block, capacity));
    if (p == nullptr) throw std::bad_alloc();
    m_block = m_data = p;
    m_block_capacity = m_capacity = capacity;
}

CompactString ByteBuilder::take_long() {
    // Copying here lets the builder keep its block for the next value.
    if (m_size <= CompactString::kLargestSlot || borrowed()) {
        CompactString s(view());
        clear();
        return s;
    }
    char* block = std::exchange(m_block, nullptr);
    std::size_t size = std::exchange(m_size, 0);
    m_data = nullptr;
    m_capacity = m_block_capacity = 0;
    return CompactString::adopt(block, size);
}

void CompactString::assign_slow(std::string_view text) {
    // The text may lie inside this string: build the new one before letting the old one go.
    CompactString fresh(text);
    *this = std::move(fresh);
}

std::ostream& operator<<(std::ostream& out, const CompactString& s) {
    return out << s.view();
}

RareString::Box* RareString::reserved_box() {
    // Made once and never freed: strings on any thread, also in static destruction, point to it.
    static Box* const box = [] {
        auto* made = new Box();
        made->text.assign(kReservedPrefix);
        return made;
    }();
    return box;
}

void RareString::assign(std::string_view text) {
    if (text.empty()) {
        reset();
        return;
    }
    if (text == kReservedPrefix) {
        reset();
        m_word |= reinterpret_cast<std::uintptr_t>(reserved_box());
        return;
    }
    Box* held = box();
    // The shared box is never written to, as other strings read it.
    if (held != nullptr && held != reserved_box()) {
        held->text.assign(text);
        return;
    }
    // Filled before the word changes, so a failed allocation leaves the old value in place.
    auto fresh = std::make_unique<Box>();
    fresh->text.assign(text);
    reset();
    m_word |= reinterpret_cast<std::uintptr_t>(fresh.release());
}

void RareString::release_box() noexcept {
    Box* held = box();
    if (held != nullptr && held != reserved_box()) delete held;
    m_word &= kMarkBits;
}

std::ostream& operator<<(std::ostream& out, const RareString& s) {
    return out << s.view();
}

} // namespace nivlo
