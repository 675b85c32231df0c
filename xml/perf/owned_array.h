// The entry array of the child and attribute lists.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>

#include "perf/node_pool.h"

namespace nivlo {

// Owned objects, in one word: a tree holds a list per element, and most lists hold one or a
// few entries. A list of one entry keeps its pointer in that word itself; a longer one keeps a
// block from the pools holding its size, its capacity and the pointers, and the word points to
// it with its lowest bit set (pooled blocks are aligned to 8 bytes, entries to at least 2). A
// list object is then two words smaller than with std::vector, and a list of one entry needs
// no block at all. Emptying keeps the capacity, as std::vector does.
template <class T> class OwnedArray {
  public:
    OwnedArray() = default;
    OwnedArray(const OwnedArray&) = delete;
    OwnedArray& operator=(const OwnedArray&) = delete;
    ~OwnedArray() {
        clear();
        if (Block* b = block()) pool_release(b, block_bytes(b->capacity));
    }

    std::size_t size() const noexcept {
        if (Block* b = block()) return b->size;
        return word() > kEmptyOne ? 1 : 0;
    }
    std::size_t capacity() const noexcept {
        if (Block* b = block()) return b->capacity;
        return word() != 0 ? 1 : 0;
    }
    bool empty() const noexcept { return size() == 0; }

    T* operator[](std::size_t i) const noexcept { return begin()[i]; }
    T* back() const noexcept { return begin()[size() - 1]; }
    T* const* begin() const noexcept {
        if (Block* b = block()) return b->entries();
        return &m_word;
    }
    T* const* end() const noexcept { return begin() + size(); }
    std::reverse_iterator<T* const*> rbegin() const noexcept { return std::reverse_iterator<T* const*>(end()); }
    std::reverse_iterator<T* const*> rend() const noexcept { return std::reverse_iterator<T* const*>(begin()); }

    void reserve(std::size_t n) {
        if (n <= capacity()) return;
        if (n == 1) {
            set_word(kEmptyOne);
            return;
        }
        grow_to(n);
    }
    // On a failure to grow, entry stays with the caller.
    void push_back(std::unique_ptr<T>&& entry) {
        const std::size_t n = size();
        // Only a pointer that cannot be mistaken for an empty or a block word goes in the word.
        const auto raw = reinterpret_cast<std::uintptr_t>(entry.get());
        if (block() == nullptr && n == 0 && raw > kEmptyOne && (raw & kBlockTag) == 0) {
            m_word = entry.release();
            return;
        }
        if (n == capacity()) grow_to(n < 2 ? 2 : n * 2);
        Block* b = block();
        b->entries()[b->size++] = entry.release();
    }
    // Destroys every entry, first to last.
    void clear() noexcept {
        const std::size_t n = size();
        T* const* entries = begin();
        for (std::size_t i = 0; i < n; ++i)
            delete entries[i];
        forget_entries();
    }
    // Destroys the entries from n on, last to first.
    void truncate(std::size_t n) noexcept {
        for (std::size_t i = size(); i > n; --i)
            delete begin()[i - 1];
        forget_from(n);
    }
    // Drops the entries from n on without destroying them: the caller has taken them over.
    void forget_from(std::size_t n) noexcept {
        if (n >= size()) return;
        if (Block* b = block())
            b->size = static_cast<std::uint32_t>(n);
        else
            set_word(kEmptyOne);
    }
    void forget_entries() noexcept { forget_from(0); }
    void swap(OwnedArray& other) noexcept { std::swap(m_word, other.m_word); }

  private:
    struct Block {
        std::uint32_t size;
        std::uint32_t capacity;
        T** entries() noexcept { return reinterpret_cast<T**>(this + 1); }
    };
    static_assert(sizeof(Block) == 8 && sizeof(T*) == 8);
    static constexpr std::uintptr_t kBlockTag = 1;
    // Room for one entry and none in it (the block tag on a null block).
    static constexpr std::uintptr_t kEmptyOne = kBlockTag;

    static std::size_t block_bytes(std::size_t capacity) { return sizeof(Block) + capacity * sizeof(T*); }
    std::uintptr_t word() const noexcept { return reinterpret_cast<std::uintptr_t>(m_word); }
    void set_word(std::uintptr_t w) noexcept { m_word = reinterpret_cast<T*>(w); }
    Block* block() const noexcept {
        if ((word() & kBlockTag) == 0) return nullptr;
        return reinterpret_cast<Block*>(word() & ~kBlockTag);
    }

    void grow_to(std::size_t n) {
        if (n > UINT32_MAX) throw std::length_error("list too long");
        auto* fresh = static_cast<Block*>(pool_allocate(block_bytes(n)));
        const std::size_t count = size();
        if (count != 0) std::memcpy(fresh->entries(), begin(), count * sizeof(T*));
        fresh->size = static_cast<std::uint32_t>(count);
        fresh->capacity = static_cast<std::uint32_t>(n);
        if (Block* old = block()) pool_release(old, block_bytes(old->capacity));
        set_word(reinterpret_cast<std::uintptr_t>(fresh) | kBlockTag);
    }

    // See the class comment: null (no room), kEmptyOne, the one entry, or a tagged block. Held
    // as a pointer, so that the one entry is read where it lies.
    T* m_word = nullptr;
};

} // namespace nivlo
