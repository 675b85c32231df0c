// The exception types of the library.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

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

} // namespace nivlo

// Malformed input. offset() is the byte position in the input where the reader found the fault,
// or -1 when it is not known; line() and column(), from 1, name the same place as the reader
// counted it (columns in bytes, or in code units of a UTF-16 file), or are 0 when it
// could not.
class EOrqSimpleXMLError : public nivlo::Exception {
  public:
    explicit EOrqSimpleXMLError(const std::string& message, std::int64_t offset = -1)
        : nivlo::Exception(message), m_offset(offset) {}
    EOrqSimpleXMLError(const std::string& message, std::int64_t offset, std::int64_t line, std::int64_t column)
        : nivlo::Exception(message), m_offset(offset), m_line(line), m_column(column) {}
    std::int64_t offset() const { return m_offset; }
    std::int64_t line() const { return m_line; }
    std::int64_t column() const { return m_column; }

  private:
    std::int64_t m_offset;
    std::int64_t m_line = 0;
    std::int64_t m_column = 0;
};
