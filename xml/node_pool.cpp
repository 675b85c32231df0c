#include "node_pool.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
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

// One lock for all classes: a document is used by one thread at a time, so it is never
// contended, but two documents on two threads stay safe.
class Pools {
  public:
    void* allocate(std::size_t index, std::size_t slot) {
        Lock lock(m_busy);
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
        Lock lock(m_busy);
        auto* s = static_cast<FreeSlot*>(p);
        s->next = m_classes[index].free;
        m_classes[index].free = s;
    }

  private:
    class Lock {
      public:
        explicit Lock(std::atomic_flag& f) : m_f(f) {
            while (m_f.test_and_set(std::memory_order_acquire)) {
            }
        }
        ~Lock() { m_f.clear(std::memory_order_release); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        std::atomic_flag& m_f;
    };
    std::atomic_flag m_busy = ATOMIC_FLAG_INIT;
    SizeClass m_classes[kClasses];
    std::vector<char*> m_chunks;
};

// Never destroyed: objects may still be released during static destruction.
Pools& pools() {
    static Pools* p = new Pools();
    return *p;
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
