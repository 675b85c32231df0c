// Fixed-size pools for the tree's small objects.
#pragma once

#include <cstddef>

namespace nivlo {

// A document holds millions of nodes and attributes of a few sizes. Taking them from pools of
// equal-sized slots saves the general allocator's per-object header and its bin searches, and
// slots freed by one load are reused by the next. Memory stays with the pools for reuse.
void* pool_allocate(std::size_t size);
void pool_release(void* p, std::size_t size) noexcept;

// Gives the tree's classes pooled allocation; the ownership model is unchanged.
struct Pooled {
    static void* operator new(std::size_t size) { return pool_allocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { pool_release(p, size); }
};

// The same pools for the arrays of the child and attribute lists: most lists hold one to a few
// entries, for which the general allocator's header and minimum block would double the cost.
template <class T> struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <class U> PoolAllocator(const PoolAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(pool_allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { pool_release(p, n * sizeof(T)); }
    template <class U> friend bool operator==(const PoolAllocator&, const PoolAllocator<U>&) noexcept {
        return true;
    }
};

} // namespace nivlo
