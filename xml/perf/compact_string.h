// A string of bytes in 16 bytes: the tree holds millions of names and values, most of them short.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

#include "perf/byte_copy.h"
#include "perf/node_pool.h"

namespace nivlo {

// Up to 15 bytes are kept in the object itself; a longer string lives in a block of its own (an
// exactly sized pool slot up to kLargestSlot bytes, a block from std::malloc beyond). A std::string takes 32
// bytes and rounds its block up; in a tree of millions of attributes that difference is hundreds of
// megabytes. Reads go through std::string_view.
class CompactString {
  public:
    CompactString() noexcept { set_inline_size(0); }
    explicit CompactString(std::string_view text) { init(text); }
    CompactString(const CompactString& other) { init(other.view()); }
    CompactString(CompactString&& other) noexcept {
        std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
        other.set_inline_size(0);
    }
    CompactString& operator=(const CompactString& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    CompactString& operator=(CompactString&& other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
            other.set_inline_size(0);
        }
        return *this;
    }
    CompactString& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    CompactString& operator=(const char* text) { return *this = std::string_view(text); }
    ~CompactString() { release(); }

    void assign(std::string_view text) {
        // Most names and values are short and replace short ones: copied in place. The short copy
        // loads every byte before it stores any, so a part of this string itself is safe too.
        if (!on_heap() && text.size() <= kInlineMax) {
            copy_bytes(m_bytes, text.data(), text.size());
            set_inline_size(text.size());
            return;
        }
        assign_slow(text);
    }
    // Takes over a block from std::malloc holding size bytes (its capacity may be larger).
    static CompactString adopt(char* block, std::size_t size);
    void clear() {
        release();
        set_inline_size(0);
    }

    std::size_t size() const noexcept {
        return on_heap() ? static_cast<std::size_t>(heap_word() & kSizeMask) : inline_size();
    }
    bool empty() const noexcept { return size() == 0; }
    const char* data() const noexcept { return on_heap() ? heap_pointer() : m_bytes; }
    std::string_view view() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }
    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }
    char operator[](std::size_t i) const noexcept { return data()[i]; }

    friend bool operator==(const CompactString& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const CompactString& a, const CompactString& b) noexcept {
        return a.view() == b.view();
    }
    friend bool operator==(const CompactString& a, const char* b) noexcept { return a.view() == b; }
    static constexpr std::size_t kLargestSlot = 512;

  private:
    static_assert(std::endian::native == std::endian::little, "the tag shares the last byte");
    static constexpr unsigned char kHeapTag = 0xFF;
    static constexpr std::uint64_t kSizeMask = (std::uint64_t{1} << 56) - 1;
    static constexpr std::size_t kInlineMax = 15;

    bool on_heap() const noexcept { return static_cast<unsigned char>(m_bytes[15]) == kHeapTag; }
    std::size_t inline_size() const noexcept { return static_cast<unsigned char>(m_bytes[15]); }
    void set_inline_size(std::size_t n) noexcept { m_bytes[15] = static_cast<char>(n); }
    char* heap_pointer() const noexcept {
        char* p;
        std::memcpy(&p, m_bytes, sizeof p);
        return p;
    }
    std::uint64_t heap_word() const noexcept {
        std::uint64_t w;
        std::memcpy(&w, m_bytes + 8, sizeof w);
        return w;
    }
    void init(std::string_view text) {
        if (text.size() <= kInlineMax) {
            copy_bytes(m_bytes, text.data(), text.size());
            set_inline_size(text.size());
            return;
        }
        init_heap(text);
    }
    void init_heap(std::string_view text);
    void assign_slow(std::string_view text);
    void release() noexcept {
        if (on_heap()) release_heap();
    }
    void release_heap() noexcept;
    void set_heap(char* p, std::size_t size) noexcept;

    // Bytes 0-14 hold an inline string and byte 15 its length; on the heap, bytes 0-7 hold the
    // pointer and bytes 8-15 the length with the tag 0xFF in the top byte.
    char m_bytes[16];
};

std::ostream& operator<<(std::ostream& out, const CompactString& s);

// A string that is almost always empty, in 8 bytes: a CompactString of its own is made only for
// a non-empty value other than "xml", which shares one. Reads and assignments as for
// CompactString.
//
// The box's pointer leaves its three lowest bits free, and the string lends them to its holder
// as marks: the tree keeps small facts of a node or an attribute there rather than in a field
// that would cost it 8 bytes more. A mark belongs to the holder, not to the text: assigning,
// copying or moving text leaves the marks of the string assigned to as they were, and a string
// made as a copy or a move starts without any.
class RareString {
  public:
    static constexpr unsigned kMarks = 3;

    RareString() noexcept = default;
    RareString(const RareString& other) { assign(other.view()); }
    RareString(RareString&& other) noexcept : m_word(other.m_word & ~kMarkBits) {
        other.m_word &= kMarkBits;
    }
    RareString& operator=(const RareString& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    RareString& operator=(RareString&& other) noexcept {
        if (this != &other) {
            reset();
            m_word |= other.m_word & ~kMarkBits;
            other.m_word &= kMarkBits;
        }
        return *this;
    }
    RareString& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    RareString& operator=(const char* text) { return *this = std::string_view(text); }
    ~RareString() { reset(); }

    void assign(std::string_view text);
    void clear() noexcept { reset(); }
    std::size_t size() const noexcept { return box() ? box()->text.size() : 0; }
    bool empty() const noexcept { return box() == nullptr; }
    std::string_view view() const noexcept { return box() ? box()->text.view() : std::string_view(); }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }

    // Mark i (below kMarks).
    bool mark(unsigned i) const noexcept { return (m_word >> i) & 1u; }
    void set_mark(unsigned i, bool on) noexcept {
        const std::uintptr_t bit = std::uintptr_t{1} << i;
        m_word = on ? (m_word | bit) : (m_word & ~bit);
    }

    friend bool operator==(const RareString& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const RareString& a, const RareString& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const RareString& a, const char* b) noexcept { return a.view() == b; }

  private:
    // From the pools like the tree's other small objects; aligned so that the marks fit below.
    struct alignas(1u << kMarks) Box : Pooled {
        CompactString text;
    };
    static constexpr std::uintptr_t kMarkBits = (std::uintptr_t{1} << kMarks) - 1;
    // The prefix every document may use undeclared, and the most common one by far (xml:lang,
    // xml:space): all strings holding it share one box instead of a box each.
    static constexpr std::string_view kReservedPrefix = "xml";
    static Box* reserved_box();
    Box* box() const noexcept { return reinterpret_cast<Box*>(m_word & ~kMarkBits); }
    void reset() noexcept {
        if ((m_word & ~kMarkBits) != 0) release_box();
    }
    void release_box() noexcept;
    std::uintptr_t m_word = 0;
};

std::ostream& operator<<(std::ostream& out, const RareString& s);

// A growing buffer that readers build names and values in and reuse from one to the next. A
// large result hands its block to the string instead of being copied, so that a value of a
// hundred megabytes is never held twice.
//
// It may also stand for bytes held elsewhere (point_at): the tree's walker gives the writer its
// nodes' values that way, without copying them. Such bytes are read where they lie until the
// builder changes; the first change copies them into its own block.
class ByteBuilder {
  public:
    ByteBuilder() = default;
    ByteBuilder(const ByteBuilder&) = delete;
    ByteBuilder& operator=(const ByteBuilder&) = delete;
    ~ByteBuilder();

    void clear() noexcept {
        m_size = 0;
        m_data = m_block;
        m_capacity = m_block_capacity;
    }
    void append(std::string_view bytes) {
        if (bytes.size() > m_capacity - m_size) grow(bytes.size());
        copy_bytes(m_data + m_size, bytes.data(), bytes.size());
        m_size += bytes.size();
    }
    void push_back(char c) {
        if (m_size == m_capacity) grow(1);
        m_data[m_size++] = c;
    }
    // Stands for bytes that stay where they are, unchanged, while the builder is read; they
    // are not copied unless the builder is changed before it is cleared.
    void point_at(std::string_view bytes) noexcept {
        m_data = const_cast<char*>(bytes.data());
        m_size = bytes.size();
        // Full, so that any addition goes through grow, which copies them first.
        m_capacity = bytes.size();
    }
    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    std::string_view view() const noexcept { return {m_data, m_size}; }
    operator std::string_view() const noexcept { return view(); }
    // The bytes as a string; the builder is empty afterwards.
    CompactString take() {
        // Most values are short: made in place, without a call.
        if (m_size <= kShortTake) {
            CompactString s(view());
            clear();
            return s;
        }
        return take_long();
    }

  private:
    static constexpr std::size_t kShortTake = 15;
    CompactString take_long();
    void grow(std::size_t more);
    bool borrowed() const noexcept { return m_data != m_block; }
    // The bytes read: the builder's own block, or the bytes it points at.
    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    // The builder's own block, from std::malloc.
    char* m_block = nullptr;
    std::size_t m_block_capacity = 0;
};

// A reader's bytes as a string of the tree's: a builder's taken over (without a copy when it
// holds a long value), a view's copied.
inline CompactString take_bytes(ByteBuilder& bytes) {
    return bytes.take();
}
inline CompactString take_bytes(std::string_view bytes) {
    return CompactString(bytes);
}

inline std::string operator+(const std::string& a, const CompactString& b) {
    std::string out;
    out.reserve(a.size() + b.size());
    return out.append(a).append(b.view());
}
inline std::string operator+(const CompactString& a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size());
    return out.append(a.view()).append(b);
}
inline std::string operator+(const char* a, const CompactString& b) {
    return std::string(a) + b;
}
inline std::string operator+(const RareString& a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size());
    return out.append(a.view()).append(b);
}
inline std::string operator+(const std::string& a, const RareString& b) {
    std::string out;
    out.reserve(a.size() + b.size());
    return out.append(a).append(b.view());
}

} // namespace nivlo
