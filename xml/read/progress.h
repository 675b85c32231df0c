// How a reader reports its progress: to whoever its caller names, through this one call. The
// readers know nothing of documents or windows.
#pragma once

#include <cstdint>

namespace nivlo {

class LoadProgress {
  public:
    // The reader has consumed the input up to position of total bytes.
    virtual void load_progress(std::int64_t position, std::int64_t total) = 0;

  protected:
    ~LoadProgress() = default;
};

} // namespace nivlo
