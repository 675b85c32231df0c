#include "deep_stack.h"

#include <cstring>
#include <exception>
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
