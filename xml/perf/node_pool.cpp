#include "perf/node_pool.h"
#include "perf/switches.h"
#include "platform/platform.h"
#include "stream.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace nivlo {

namespace {

// A class takes its slots a chunk at a time, from 4 KiB doubling up to 64 KiB, so that a size
// seldom asked for (most string lengths) holds little. The chunks of all classes are cut from
// slabs: a thread's first slab is small, the later ones whole huge pages. A large document thus
// takes its memory a huge page per fault, however many sizes its strings spread over: with a
// chunk from the general allocator per class, tens of megabytes came in small pages, and on a
// virtual machine each first touch of a small page costs microseconds (about a tenth of a
// second on a 100 MiB document).
constexpr std::size_t kFirstChunkBytes = 4 * 1024;
constexpr std::size_t kLargestChunkBytes = 64 * 1024;
constexpr std::size_t kFirstSlabBytes = 256 * 1024;
constexpr std::size_t kSlabBytes = 2 * 1024 * 1024;

std::atomic<std::size_t> g_chunk_bytes{0};

using pool_detail::FreeSlot;
using pool_detail::kClasses;
using pool_detail::kGrain;
using pool_detail::kLargestPooled;
using pool_detail::SizeClass;

char* new_slab(std::size_t bytes) {
    // From the general allocator (not a private mapping) so that leak checkers still see the
    // pointers the nodes hold.
    void* p = bytes == kSlabBytes ? platform::aligned_allocate(kSlabBytes, kSlabBytes) : std::malloc(bytes);
    if (p == nullptr) throw std::bad_alloc();
    if (bytes == kSlabBytes) advise_huge_pages(p, kSlabBytes);
    return static_cast<char*>(p);
}

// Free slots move between threads in batches of about 64 KiB.
std::size_t batch_slots(std::size_t slot) {
    return std::max<std::size_t>(32, 64 * 1024 / slot);
}

// Where a thread puts the free slots it holds beyond two batches, and takes a batch before it
// starts a new chunk: trees are built on the library's worker threads but often freed on another, and
// that memory must serve the next tree wherever it is built.
class Shelf {
  public:
    bool has(std::size_t index) const { return m_count[index].load(std::memory_order_relaxed) > 0; }
    FreeSlot* take(std::size_t index) {
        std::lock_guard<std::mutex> lock(m_busy);
        std::vector<FreeSlot*>& batches = m_batches[index];
        if (batches.empty()) return nullptr;
        FreeSlot* head = batches.back();
        batches.pop_back();
        m_count[index].store(batches.size(), std::memory_order_relaxed);
        return head;
    }
    // False when there was no room to note the batch.
    bool put(std::size_t index, FreeSlot* head) noexcept {
        std::lock_guard<std::mutex> lock(m_busy);
        try {
            m_batches[index].push_back(head);
        } catch (...) {
            return false;
        }
        m_count[index].store(m_batches[index].size(), std::memory_order_relaxed);
        return true;
    }

  private:
    std::mutex m_busy;
    std::vector<FreeSlot*> m_batches[kClasses];
    std::atomic<std::size_t> m_count[kClasses] = {};
};

// Never destroyed: objects may still be released during static destruction.
Shelf& shelf() {
    static Shelf* s = new Shelf();
    return *s;
}

// Each thread allocates from pools of its own, so that two threads building trees at once never
// wait on each other or share a cache line per node; only whole batches of free slots pass
// through the shelf. Chunks are never given back, so a slot stays valid wherever it goes.
class Pools {
  public:
    Pools() {
        for (std::size_t i = 0; i < kClasses; ++i) {
            m_classes[i].spill_at = 2 * batch_slots((i + 1) * kGrain);
            m_classes[i].next_chunk = kFirstChunkBytes;
        }
    }
    SizeClass* classes() { return m_classes; }

    void* allocate(std::size_t index, std::size_t slot) {
        SizeClass& c = m_classes[index];
        if (c.free == nullptr && (c.fresh == nullptr || c.fresh + slot > c.fresh_end) && shelf().has(index)) {
            // Slots others gave back come before a new chunk (not before the rest of this one,
            // which keeps the common path free of the shelf).
            c.free = shelf().take(index);
            if (c.free != nullptr) c.free_count = batch_slots(slot);
        }
        if (c.free != nullptr) {
            FreeSlot* s = c.free;
            c.free = s->next;
            --c.free_count;
            return s;
        }
        if (c.fresh == nullptr || c.fresh + slot > c.fresh_end) {
            const std::size_t bytes = cut_chunk(c.next_chunk, c.fresh);
            g_chunk_bytes.fetch_add(bytes, std::memory_order_relaxed);
            c.fresh_end = c.fresh + bytes;
            if (c.next_chunk < kLargestChunkBytes) c.next_chunk *= 2;
        }
        void* p = c.fresh;
        c.fresh += slot;
        return p;
    }
    void release(void* p, std::size_t index, std::size_t slot) noexcept {
        SizeClass& c = m_classes[index];
        auto* s = static_cast<FreeSlot*>(p);
        s->next = c.free;
        c.free = s;
        const std::size_t batch = batch_slots(slot);
        if (++c.free_count < c.spill_at) return;
        // The newest batch goes to the shelf; the older one stays for this thread's next use.
        FreeSlot* head = c.free;
        FreeSlot* tail = head;
        for (std::size_t i = 1; i < batch; ++i)
            tail = tail->next;
        FreeSlot* rest = tail->next;
        tail->next = nullptr;
        if (shelf().put(index, head)) {
            c.free = rest;
            c.free_count -= batch;
        } else {
            tail->next = rest;
        }
    }

  private:
    // Cuts a chunk of want bytes for a class from the current slab (less when that is all the
    // slab has left, at least a first chunk); returns its size.
    std::size_t cut_chunk(std::size_t want, char*& at) {
        if (static_cast<std::size_t>(m_slab_end - m_slab) < kFirstChunkBytes) {
            const std::size_t bytes = m_slabs.empty() ? kFirstSlabBytes : kSlabBytes;
            m_slabs.reserve(m_slabs.size() + 1);
            m_slab = new_slab(bytes);
            m_slabs.push_back(m_slab);
            m_slab_end = m_slab + bytes;
        }
        const std::size_t bytes = std::min(want, static_cast<std::size_t>(m_slab_end - m_slab));
        at = m_slab;
        m_slab += bytes;
        return bytes;
    }

    SizeClass m_classes[kClasses];
    std::vector<char*> m_slabs;
    // The rest of the newest slab.
    char* m_slab = nullptr;
    char* m_slab_end = nullptr;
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
        pool_detail::t_classes = nullptr;
    }
};

Pools* attach_pools() {
    t_pools = take_pools();
    pool_detail::t_classes = t_pools->classes();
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

// Blocks from this size on (the child array of a list of a million entries, the readers' lists
// of waiting children) come in whole huge pages: in small pages each of them took thousands of
// page faults, and the waiting lists grow by doubling through several of them.
constexpr std::size_t kHugeBlockBytes = 1024 * 1024;

std::size_t huge_block_size(std::size_t size) {
    return (size + kSlabBytes - 1) / kSlabBytes * kSlabBytes;
}

} // namespace

namespace pool_detail {

constinit thread_local SizeClass* t_classes = nullptr;

void* allocate_slow(std::size_t size) {
    // Switched off, no thread ever gets pools, so every allocation comes here.
    if (!perf::pools_enabled()) return ::operator new(size);
    if (size >= kHugeBlockBytes) {
        // Rounding up must not wrap around.
        if (size > SIZE_MAX - kSlabBytes) throw std::bad_alloc();
        void* p = platform::aligned_allocate(kSlabBytes, huge_block_size(size));
        if (p == nullptr) throw std::bad_alloc();
        advise_huge_pages(p, huge_block_size(size));
        return p;
    }
    if (size == 0 || size > kLargestPooled) return ::operator new(size);
    return pools().allocate(class_index(size), slot_size(size));
}

void release_slow(void* p, std::size_t size) noexcept {
    if (p == nullptr) return;
    if (!perf::pools_enabled()) {
        ::operator delete(p);
        return;
    }
    if (size >= kHugeBlockBytes) {
        platform::aligned_release(p);
        return;
    }
    if (size == 0 || size > kLargestPooled) {
        ::operator delete(p);
        return;
    }
    pools().release(p, class_index(size), slot_size(size));
}

} // namespace pool_detail

std::size_t pool_chunk_bytes() {
    return g_chunk_bytes.load(std::memory_order_relaxed);
}

} // namespace nivlo
