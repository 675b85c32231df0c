// The exception types of the library.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace nivlo {

// Base of every error the library and the job raise; carries the message text.
class Exception : public std::runtime_error {
  public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A file could not be opened for reading or writing.
class FileOpenError : public Exception {
  public:
    using Exception::Exception;
};

// A file could not be created.
class FileCreateError : public Exception {
  public:
    using Exception::Exception;
};

// A stream refused bytes, or the system failed a read, write, flush or rename.
class StreamError : public Exception {
  public:
    using Exception::Exception;
};

// An index outside a list's valid range: a caller's mistake, not bad input.
class ListIndexError : public Exception {
  public:
    using Exception::Exception;
};

// What the input ended inside of, when a fault is that something was never closed: the fault's
// place is then where that construct was opened, which is where the user has to look.
enum class LeftOpen : std::uint8_t {
    nothing,
    element,         // an element whose end tag never came
    start_tag,       // a start tag cut off between its attributes
    attribute_value, // a quote that never closed
    comment,
    cdata,
    instruction,     // a processing instruction, XML declaration or stylesheet instruction
    declaration,     // a DOCTYPE or other "<!" construct
};

} // namespace nivlo

// Malformed input. offset() is the byte position in the input where the reader found the fault,
// or -1 when it is not known; line() and column(), from 1, name the same place as the reader
// counted it (columns in characters of the file's encoding), or are 0 when it could not.
// left_open() says what the input ended inside of, when that is the fault. encoding() is the
// encoding the reader took the bytes to be in (the declaration's name; empty for UTF-8): the
// names a message quotes are the file's own bytes, to be decoded by it for display.
class EOrqSimpleXMLError : public nivlo::Exception {
  public:
    explicit EOrqSimpleXMLError(const std::string& message, std::int64_t offset = -1)
        : nivlo::Exception(message), m_offset(offset) {}
    EOrqSimpleXMLError(const std::string& message, std::int64_t offset, std::int64_t line, std::int64_t column)
        : nivlo::Exception(message), m_offset(offset), m_line(line), m_column(column) {}
    std::int64_t offset() const { return m_offset; }
    std::int64_t line() const { return m_line; }
    std::int64_t column() const { return m_column; }
    nivlo::LeftOpen left_open() const { return m_left_open; }
    const std::string& encoding() const { return m_encoding; }
    void set_context(nivlo::LeftOpen left_open, std::string encoding) {
        m_left_open = left_open;
        m_encoding = std::move(encoding);
    }

  private:
    std::int64_t m_offset;
    std::int64_t m_line = 0;
    std::int64_t m_column = 0;
    nivlo::LeftOpen m_left_open = nivlo::LeftOpen::nothing;
    std::string m_encoding;
};
