// The entry array of the child and attribute lists.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "perf/node_pool.h"

namespace nivlo {

// Owning pointers in one array from the pools, with a 32-bit size and capacity: a list object
// is then a word smaller than with std::vector, which counts in a tree of a million lists.
// Emptying keeps the capacity, as std::vector does.
template <class T> class OwnedArray {
  public:
    using Entry = std::unique_ptr<T>;

    OwnedArray() = default;
    OwnedArray(const OwnedArray&) = delete;
    OwnedArray& operator=(const OwnedArray&) = delete;
    ~OwnedArray() {
        clear();
        if (m_data != nullptr) pool_release(m_data, m_capacity * sizeof(Entry));
    }

    std::size_t size() const noexcept { return m_size; }
    std::size_t capacity() const noexcept { return m_capacity; }
    bool empty() const noexcept { return m_size == 0; }

    Entry& operator[](std::size_t i) noexcept { return m_data[i]; }
    const Entry& operator[](std::size_t i) const noexcept { return m_data[i]; }
    Entry& back() noexcept { return m_data[m_size - 1]; }
    Entry* begin() noexcept { return m_data; }
    Entry* end() noexcept { return m_data + m_size; }
    const Entry* begin() const noexcept { return m_data; }
    const Entry* end() const noexcept { return m_data + m_size; }
    std::reverse_iterator<Entry*> rbegin() noexcept { return std::reverse_iterator<Entry*>(end()); }
    std::reverse_iterator<Entry*> rend() noexcept { return std::reverse_iterator<Entry*>(begin()); }

    void reserve(std::size_t n) {
        if (n > m_capacity) grow_to(n);
    }
    // On a failure to grow, entry stays with the caller.
    void push_back(Entry&& entry) {
        if (m_size == m_capacity) grow_to(m_capacity == 0 ? 1 : std::size_t{m_capacity} * 2);
        ::new (static_cast<void*>(m_data + m_size)) Entry(std::move(entry));
        ++m_size;
    }
    // Destroys every entry, first to last.
    void clear() noexcept {
        for (std::uint32_t i = 0; i < m_size; ++i)
            m_data[i].~Entry();
        m_size = 0;
    }

  private:
    void grow_to(std::size_t n) {
        if (n > UINT32_MAX) throw std::length_error("list too long");
        auto* fresh = static_cast<Entry*>(pool_allocate(n * sizeof(Entry)));
        for (std::uint32_t i = 0; i < m_size; ++i) {
            ::new (static_cast<void*>(fresh + i)) Entry(std::move(m_data[i]));
            m_data[i].~Entry();
        }
        if (m_data != nullptr) pool_release(m_data, m_capacity * sizeof(Entry));
        m_data = fresh;
        m_capacity = static_cast<std::uint32_t>(n);
    }

    Entry* m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0;
};

} // namespace nivlo
