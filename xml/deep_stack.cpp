#include "deep_stack.h"

#include <cstring>
#include <exception>
#include <malloc.h>
#include <mutex>
#include <string>
#include <pthread.h>

#include "errors.h"

namespace nivlo {

namespace {

// Reserved address space, not memory: pages are only committed as the recursion touches them.
constexpr std::size_t kDeepStackBytes = std::size_t{2} << 30;

thread_local bool t_on_deep_stack = false;

struct Job {
    const std::function<void()>* work;
    std::exception_ptr error;
};

void* run_job(void* arg) {
    auto* job = static_cast<Job*>(arg);
    t_on_deep_stack = true;
    try {
        (*job->work)();
    } catch (...) {
        job->error = std::current_exception();
    }
    return nullptr;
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
    Job job{&work, nullptr};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kDeepStackBytes);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, run_job, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // Running on the ordinary stack could crash on deep input; refusing is the safe answer.
        throw Exception(std::string("Cannot start the worker thread: ") + std::strerror(rc));
    }
    pthread_join(thread, nullptr);
    if (job.error) std::rethrow_exception(job.error);
}

} // namespace nivlo
