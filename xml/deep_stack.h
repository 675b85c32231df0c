// Running deeply recursive work on a thread whose stack is large enough for it.
#pragma once

#include <exception>
#include <functional>

namespace nivlo {

// Runs work on a thread with a large stack and waits for it, passing any exception back.
// Inside such a thread already, runs work directly. The readers and writers recurse once per
// nesting level, so this is what lets a 250,000-level document load instead of crashing.
void run_with_deep_stack(const std::function<void()>& work);

// Runs work on a second thread with a large stack while the caller goes on; wait() (or the
// destructor) returns when it is done, with what it threw. One at a time, only from work that
// runs on the large stack itself, so that loads of other threads cannot queue behind it.
class WorkBeside {
  public:
    explicit WorkBeside(std::function<void()> work);
    WorkBeside(const WorkBeside&) = delete;
    WorkBeside& operator=(const WorkBeside&) = delete;
    ~WorkBeside();
    std::exception_ptr wait();

  private:
    std::function<void()> m_work;
    std::exception_ptr m_error;
    bool m_running = false;
};

} // namespace nivlo
