// Fixed-size pools for the tree's small objects.
#pragma once

#include <cstddef>

namespace nivlo {

namespace pool_detail {

// Slots come in steps of 8 bytes, the alignment every pooled class needs.
inline constexpr std::size_t kGrain = 8;
inline constexpr std::size_t kLargestPooled = 512;
inline constexpr std::size_t kClasses = kLargestPooled / kGrain;

// The slot a pooled size (1 to kLargestPooled) takes, and the index of its size class.
constexpr std::size_t slot_size(std::size_t size) {
    return (size + kGrain - 1) / kGrain * kGrain;
}
constexpr std::size_t class_index(std::size_t size) {
    return (size - 1) / kGrain;
}

struct FreeSlot {
    FreeSlot* next;
};

// A size class of one thread's pools: its free slots, and the unused rest of its newest chunk.
struct SizeClass {
    FreeSlot* free = nullptr;
    std::size_t free_count = 0;
    // From this many free slots on, a release hands a batch on to other threads.
    std::size_t spill_at = 0;
    char* fresh = nullptr;
    char* fresh_end = nullptr;
    std::size_t next_chunk = 0;
};

// The size classes of the pools this thread uses; null until its first allocation.
extern constinit thread_local SizeClass* t_classes;

void* allocate_slow(std::size_t size);
void release_slow(void* p, std::size_t size) noexcept;

} // namespace pool_detail

// A document holds millions of nodes and attributes of a few sizes. Taking them from pools of
// equal-sized slots saves the general allocator's per-object header and its bin searches, and
// slots freed by one load are reused by the next. Memory stays with the pools for reuse. Sizes
// beyond the largest slot come from the general allocator, the very large ones in huge pages.
//
// Nodes and strings are taken and given back millions of times per document, so the common
// case (a free slot, or room left in the class's chunk) is decided here, inline; everything
// else (a new chunk, batches between threads, sizes outside the pools) goes out of line.
inline void* pool_allocate(std::size_t size) {
    using namespace pool_detail;
    if (size - 1 < kLargestPooled) {
        if (SizeClass* classes = t_classes) {
            SizeClass& c = classes[class_index(size)];
            if (FreeSlot* s = c.free) {
                c.free = s->next;
                --c.free_count;
                return s;
            }
            const std::size_t slot = slot_size(size);
            if (static_cast<std::size_t>(c.fresh_end - c.fresh) >= slot) {
                void* p = c.fresh;
                c.fresh += slot;
                return p;
            }
        }
    }
    return allocate_slow(size);
}

inline void pool_release(void* p, std::size_t size) noexcept {
    using namespace pool_detail;
    if (p != nullptr && size - 1 < kLargestPooled) {
        if (SizeClass* classes = t_classes) {
            SizeClass& c = classes[class_index(size)];
            if (c.free_count + 1 < c.spill_at) {
                auto* s = static_cast<FreeSlot*>(p);
                s->next = c.free;
                c.free = s;
                ++c.free_count;
                return;
            }
        }
    }
    release_slow(p, size);
}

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
