// Fixed-size pools for the tree's small objects.
#pragma once

#include <cstddef>

namespace nivlo {

// A document holds millions of nodes and attributes of a few sizes. Taking them from pools of
// equal-sized slots saves the general allocator's per-object header and its bin searches, and
// slots freed by one load are reused by the next. Memory stays with the pools for reuse. Sizes
// beyond the largest slot come from the general allocator, the very large ones in huge pages.
void* pool_allocate(std::size_t size);
void pool_release(void* p, std::size_t size) noexcept;
// Bytes of all chunks the pools ever cut for their slot sizes; for tests that check reuse.
std::size_t pool_chunk_bytes();

// Gives the tree's classes pooled allocation; the ownership model is unchanged.
struct Pooled {
    static void* operator new(std::size_t size) { return pool_allocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { pool_release(p, size); }
};

// The same for containers that hold the tree's nodes while it is built.
template <class T> struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <class U> PoolAllocator(const PoolAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(pool_allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { pool_release(p, n * sizeof(T)); }
    friend bool operator==(const PoolAllocator&, const PoolAllocator&) noexcept { return true; }
};

} // namespace nivlo
