#include "node_pool.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <vector>

namespace nivlo {

namespace {

// Slots come in steps of 8 bytes, the alignment every pooled class needs.
constexpr std::size_t kGrain = 8;
constexpr std::size_t kLargestPooled = 512;
constexpr std::size_t kClasses = kLargestPooled / kGrain;
// A class starts with a small chunk and doubles up to whole huge pages where the system offers
// them: a million nodes then cost a few hundred page faults instead of tens of thousands, while a
// size that is seldom asked for (most string lengths) does not hold a huge page of its own.
constexpr std::size_t kFirstChunkBytes = 16 * 1024;
constexpr std::size_t kChunkBytes = 2 * 1024 * 1024;

struct FreeSlot {
    FreeSlot* next;
};

struct SizeClass {
    FreeSlot* free = nullptr;
    char* fresh = nullptr;
    char* fresh_end = nullptr;
    std::size_t next_chunk = kFirstChunkBytes;
};

char* new_chunk(std::size_t bytes) {
    // From the general allocator (not a private mapping) so that leak checkers still see the
    // pointers the nodes hold.
    void* p = bytes == kChunkBytes ? std::aligned_alloc(kChunkBytes, kChunkBytes) : std::malloc(bytes);
    if (p == nullptr) throw std::bad_alloc();
    if (bytes == kChunkBytes) ::madvise(p, kChunkBytes, MADV_HUGEPAGE);
    return static_cast<char*>(p);
}

// Each thread allocates from pools of its own, so that two threads building trees at once never
// wait on each other or share a cache line per node. A slot may be released by any thread: it
// joins that thread's free list, which is as good a home as any for memory of its size. Chunks
// are never given back, so a slot stays valid whichever pool it ends up in.
class Pools {
  public:
    void* allocate(std::size_t index, std::size_t slot) {
        SizeClass& c = m_classes[index];
        if (c.free != nullptr) {
            FreeSlot* s = c.free;
            c.free = s->next;
            return s;
        }
        if (c.fresh == nullptr || c.fresh + slot > c.fresh_end) {
            char* chunk = new_chunk(c.next_chunk);
            m_chunks.push_back(chunk);
            c.fresh = chunk;
            c.fresh_end = chunk + c.next_chunk;
            if (c.next_chunk < kChunkBytes) c.next_chunk *= 2;
        }
        void* p = c.fresh;
        c.fresh += slot;
        return p;
    }
    void release(void* p, std::size_t index) noexcept {
        auto* s = static_cast<FreeSlot*>(p);
        s->next = m_classes[index].free;
        m_classes[index].free = s;
    }

  private:
    SizeClass m_classes[kClasses];
    std::vector<char*> m_chunks;
};

// The pools of threads that ended wait here for the next thread, so that threads coming and going
// do not strand the free slots they held. Every pools object ever made stays reachable from
// `all`, which keeps leak checkers from reporting the chunks.
struct Registry {
    std::mutex busy;
    std::vector<Pools*> all;
    std::vector<Pools*> spare;
};

// Never destroyed: objects may still be released during static destruction.
Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

thread_local Pools* t_pools = nullptr;
thread_local bool t_thread_ending = false;

Pools* take_pools() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.busy);
    if (!r.spare.empty()) {
        Pools* p = r.spare.back();
        r.spare.pop_back();
        return p;
    }
    r.all.reserve(r.all.size() + 1);
    auto* p = new Pools();
    r.all.push_back(p);
    return p;
}

// Hands a thread's pools back when the thread ends.
struct PoolsReturn {
    ~PoolsReturn() {
        t_thread_ending = true;
        if (t_pools == nullptr) return;
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.busy);
        r.spare.push_back(t_pools);
        t_pools = nullptr;
    }
};

Pools* attach_pools() {
    t_pools = take_pools();
    if (!t_thread_ending) {
        // Only the first use on a thread gets here, so the guard variable costs nothing later.
        static thread_local PoolsReturn on_exit;
        (void)on_exit;
    }
    return t_pools;
}

Pools& pools() {
    Pools* p = t_pools;
    return p != nullptr ? *p : *attach_pools();
}

std::size_t slot_size(std::size_t size) {
    return (size + kGrain - 1) / kGrain * kGrain;
}

} // namespace

void* pool_allocate(std::size_t size) {
    if (size == 0 || size > kLargestPooled) return ::operator new(size);
    std::size_t slot = slot_size(size);
    return pools().allocate(slot / kGrain - 1, slot);
}

void pool_release(void* p, std::size_t size) noexcept {
    if (p == nullptr) return;
    if (size == 0 || size > kLargestPooled) {
        ::operator delete(p);
        return;
    }
    pools().release(p, slot_size(size) / kGrain - 1);
}

} // namespace nivlo
