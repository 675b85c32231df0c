// Bytes the writer must hold back before it knows how to write them (a long text that may be an
// element's only child, white space that may end a text): in memory while few, then in a file of
// the system's temporary folder that no one else sees, so that holding any amount costs bounded
// memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace nivlo {

class HeldBytes {
  public:
    // How many bytes are held in memory before they go to the file.
    static constexpr std::size_t kInMemory = std::size_t{1} << 20;

    HeldBytes() = default;
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;
    ~HeldBytes();

    // Raises StreamError when the temporary file cannot be made or written.
    void append(std::string_view bytes);
    bool empty() const { return m_memory.empty() && m_in_file == 0; }
    // Lets everything go; a file made stays for the next bytes, emptied.
    void clear() {
        m_memory.clear();
        m_in_file = 0;
    }
    // Every byte held, in order, a piece at a time; the pieces are valid during the call only.
    void each(const std::function<void(std::string_view)>& put);

  private:
    void to_file(std::string_view bytes);

    std::string m_memory;
    platform::File m_file;
    std::string m_path;
    // The first bytes held are in the file, the rest in memory.
    std::int64_t m_in_file = 0;
};

} // namespace nivlo
