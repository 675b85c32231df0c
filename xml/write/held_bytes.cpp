/*
 * Collects bytes in arrival order and hands them back in that order, spilling from a string to a
 * temporary file once the string would pass kInMemory. Bytes enter through append, which calls
 * to_file for the spill, and each replays the file's part before the string's. The file is made at
 * the first spill and reused until the destructor removes it. Failures to make, seek, write or
 * read it are raised as StreamError.
 */
#include "write/held_bytes.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "errors.h"
#include "messages.h"

namespace nivlo {

namespace {

[[noreturn]] void raise_held(const std::string& path, platform::ErrorCode err) {
    throw StreamError(msg::format_message(msg::kWriteFailed, {platform::absolute_path(path), platform::error_text(err)}));
}

} // namespace

HeldBytes::~HeldBytes() {
    platform::ErrorCode ignored = 0;
    // Closed before it is removed, since some systems refuse to delete an open file.
    if (m_file.is_open()) m_file.close(ignored);
    if (!m_path.empty()) platform::remove_file(m_path);
}

void HeldBytes::append(std::string_view bytes) {
    // With 1,048,000 bytes in memory, 1,000 more would pass 1,048,576: the 1,048,000 go to the
    // file and the 1,000 stay in memory.
    if (m_memory.size() + bytes.size() <= kInMemory) {
        m_memory.append(bytes);
        return;
    }
    // Written in large pieces: what is in memory first, then the bytes themselves.
    to_file(m_memory);
    m_memory.clear();
    if (bytes.size() <= kInMemory)
        m_memory.append(bytes);
    else
        to_file(bytes);
}

void HeldBytes::to_file(std::string_view bytes) {
    if (!m_file.is_open()) {
        const std::string target =
            platform::join_path(std::filesystem::temp_directory_path().string(), "nivlo-held");
        platform::remove_stale_temp_files(target);
        platform::ErrorCode err = 0;
        m_file = platform::make_temp_file(target, m_path, err);
        if (!m_file.is_open()) raise_held(target, err);
    }
    // Reading leaves the file's position alone; clearing starts the file over.
    platform::ErrorCode seek_err = 0;
    // Clearing does not shorten the file, so m_in_file, not the file's size, marks where the held
    // bytes end.
    if (!m_file.seek(m_in_file, seek_err)) raise_held(m_path.empty() ? "held bytes" : m_path, seek_err);
    for (std::size_t done = 0; done < bytes.size();) {
        platform::ErrorCode err = 0;
        const std::int64_t put = m_file.write(bytes.data() + done, static_cast<std::int64_t>(bytes.size() - done), err);
        // A write of zero bytes must raise too, or this loop would never end.
        if (put <= 0) raise_held(m_path.empty() ? "held bytes" : m_path, put == 0 ? platform::error_disk_full() : err);
        done += static_cast<std::size_t>(put);
        m_in_file += put;
    }
}

void HeldBytes::each(const std::function<void(std::string_view)>& put) {
    if (m_in_file > 0) {
        const std::size_t block = kInMemory;
        std::unique_ptr<char[]> buffer(new char[block]);
        for (std::int64_t at = 0; at < m_in_file;) {
            platform::ErrorCode err = 0;
            // For 2,500,000 bytes in the file the reads ask for 1,048,576, 1,048,576 and 402,848;
            // a short read just moves the next one's start.
            const std::int64_t want = std::min<std::int64_t>(static_cast<std::int64_t>(block), m_in_file - at);
            const std::int64_t got = m_file.read_at(buffer.get(), want, at, err);
            if (got <= 0) raise_held(m_path.empty() ? "held bytes" : m_path, err);
            put(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
            at += got;
        }
    }
    if (!m_memory.empty()) put(m_memory);
}

} // namespace nivlo
