#include "deep_stack.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <malloc.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/mman.h>

#include "errors.h"

namespace nivlo {

namespace {

// Reserved address space, not memory: pages are only committed as the recursion touches them.
constexpr std::size_t kDeepStackBytes = std::size_t{2} << 30;
constexpr std::size_t kGuardBytes = 64 * 1024;

thread_local bool t_on_deep_stack = false;

// One long-lived thread with the large stack runs the work of every caller in turn. Starting a
// thread per load would map and unmap the whole stack each time, which dominates small loads.
class DeepWorker {
  public:
    void run(const std::function<void()>& work) {
        std::lock_guard<std::mutex> one_caller(m_callers);
        begin(work);
        if (std::exception_ptr error = end()) std::rethrow_exception(error);
    }

    // The same in two steps, for one caller that works on while the worker runs.
    void begin(const std::function<void()>& work) {
        std::lock_guard<std::mutex> lock(m_state);
        start_if_needed();
        m_work = &work;
        m_error = nullptr;
        m_done = false;
        m_wake.notify_one();
    }
    std::exception_ptr end() {
        std::unique_lock<std::mutex> lock(m_state);
        m_finished.wait(lock, [this] { return m_done; });
        m_work = nullptr;
        return m_error;
    }

  private:
    void start_if_needed() {
        if (m_started) return;
        // The stack is mapped here rather than by the thread library so that it can ask for huge
        // pages: a deep document touches hundreds of megabytes of stack, and page by page that
        // cost more than the parsing. The lowest pages are a guard against running past the end.
        void* stack = ::mmap(nullptr, kDeepStackBytes, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (stack == MAP_FAILED)
            throw Exception(std::string("Cannot reserve the worker's stack: ") + std::strerror(errno));
        ::mprotect(stack, kGuardBytes, PROT_NONE);
        ::madvise(stack, kDeepStackBytes, MADV_HUGEPAGE);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstack(&attr, stack, kDeepStackBytes);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        int rc = pthread_create(&thread, &attr, &DeepWorker::main, this);
        pthread_attr_destroy(&attr);
        if (rc != 0) ::munmap(stack, kDeepStackBytes);
        // Running on the ordinary stack could crash on deep input; refusing is the safe answer.
        if (rc != 0) throw Exception(std::string("Cannot start the worker thread: ") + std::strerror(rc));
        m_started = true;
    }

    static void* main(void* self) {
        t_on_deep_stack = true;
        static_cast<DeepWorker*>(self)->serve();
        return nullptr;
    }

    void serve() {
        std::unique_lock<std::mutex> lock(m_state);
        for (;;) {
            m_wake.wait(lock, [this] { return m_work != nullptr && !m_done; });
            const std::function<void()>* work = m_work;
            lock.unlock();
            std::exception_ptr error;
            try {
                (*work)();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            m_error = error;
            m_done = true;
            m_finished.notify_one();
        }
    }

    std::mutex m_callers;
    std::mutex m_state;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    const std::function<void()>* m_work = nullptr;
    std::exception_ptr m_error;
    bool m_done = false;
    bool m_started = false;
};

// Never destroyed: the thread waits for work until the process ends.
DeepWorker* g_worker = nullptr;
DeepWorker* g_helper = nullptr;

void make_workers() {
    static std::once_flag made;
    std::call_once(made, [] {
        g_worker = new DeepWorker();
        g_helper = new DeepWorker();
        // A forked child has no worker threads: it starts its own instead of waiting forever.
        pthread_atfork(nullptr, nullptr, [] {
            g_worker = new DeepWorker();
            g_helper = new DeepWorker();
        });
    });
}

DeepWorker& worker() {
    make_workers();
    return *g_worker;
}

} // namespace

void run_with_deep_stack(const std::function<void()>& work) {
    // glibc gives a second thread a heap of its own that grows a page at a time, one mprotect per
    // step: thousands of system calls on a large file. One arena keeps every allocation on the
    // main heap, which grows in large steps; only one thread ever works on a document anyway.
    static std::once_flag one_arena;
    std::call_once(one_arena, [] { mallopt(M_ARENA_MAX, 1); });
    if (t_on_deep_stack) {
        work();
        return;
    }
    worker().run(work);
}

WorkBeside::WorkBeside(std::function<void()> work) : m_work(std::move(work)) {
    make_workers();
    g_helper->begin(m_work);
    m_running = true;
}

std::exception_ptr WorkBeside::wait() {
    if (!m_running) return m_error;
    m_running = false;
    m_error = g_helper->end();
    return m_error;
}

WorkBeside::~WorkBeside() {
    wait();
}

} // namespace nivlo
