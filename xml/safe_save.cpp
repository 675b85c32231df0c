// Saving to a file without ever leaving it half written.
//
// The new content goes to a temporary file beside the target; only when every byte is written and
// on the disk does one replace put it in place. A failure at any point before the replace leaves the
// old file exactly as it was. A crash never leaves a torn target: on Linux the temporary file has no
// name until just before the replace, and a file left by a crash elsewhere is removed by the next
// save of the same file.
#include <string>
#include <string_view>

#include "file_util.h"
#include "messages.h"
#include "orq_simple_xml.h"
#include "platform/platform.h"
#include "safe_save.h"

namespace {

using nivlo::msg::format_message;

[[noreturn]] void raise_open(const std::string& path, nivlo::platform::ErrorCode err) {
    throw nivlo::FileOpenError(format_message(
        nivlo::msg::kFileOpen, {nivlo::absolute_path(path), nivlo::platform::error_text(err)}));
}

[[noreturn]] void raise_create(const std::string& path, nivlo::platform::ErrorCode err) {
    throw nivlo::FileCreateError(format_message(
        nivlo::msg::kFileCreate, {nivlo::absolute_path(path), nivlo::platform::error_text(err)}));
}

[[noreturn]] void raise_write(const std::string& path, nivlo::platform::ErrorCode err) {
    throw nivlo::StreamError(format_message(nivlo::msg::kWriteFailed,
                                            {nivlo::absolute_path(path), nivlo::platform::error_text(err)}));
}

// The folder takes no new file, but the file itself may be written. Every new byte is prepared
// first and the old content is kept in memory. The new bytes overwrite the old ones from the
// start and the file is cut to length only at the end, so the old extent stays allocated: when a
// write fails part way (a full disk), the old content is written back into that same extent.
void write_in_place(const std::string& target, const std::string& file_name, std::string_view content) {
    nivlo::MemoryStream original;
    original.load_from_file(target);
    nivlo::platform::ErrorCode err = 0;
    nivlo::platform::File file =
        nivlo::platform::File::open(target, nivlo::platform::File::Access::write, err);
    if (!file.is_open()) raise_open(file_name, err);
    nivlo::FileStream out(std::move(file), file_name);
    try {
        out.write_all(content);
        out.flush();
        out.truncate(static_cast<std::int64_t>(content.size()));
        out.sync();
        out.close();
    } catch (const nivlo::StreamError& failure) {
        try {
            out.seek(0);
            out.write_all(original.data());
            out.flush();
            out.truncate(original.size());
            out.sync();
        } catch (const nivlo::Exception&) {
            // Restoring failed too; the write error below is still the one to report.
        }
        throw nivlo::StreamError(failure.what());
    }
}

} // namespace

nivlo::SafeSave::SafeSave(std::string file_name) : m_file_name(std::move(file_name)) {}

nivlo::SafeSave::~SafeSave() {
    // Not committed: an unnamed file vanishes as it is closed, a named one is removed.
    m_out.reset();
    if (!m_temp.empty()) platform::remove_file(m_temp);
}

nivlo::Stream& nivlo::SafeSave::begin(const std::function<void()>& before_write) {
    m_begun = true;
    if (before_write) before_write();
    m_target = platform::resolve_links(m_file_name);
    const platform::PathInfo old = platform::path_info(m_target);
    if (old.exists && old.is_folder) raise_create(m_file_name, platform::error_is_folder());
    platform::ErrorCode err = 0;
    if (old.exists) {
        // The open error comes before anything is written, as for any file we may not change.
        if (!platform::may_write(m_target, err)) raise_open(m_file_name, err);
    }
    platform::remove_stale_temp_files(m_target);
    platform::File file = platform::make_temp_file(m_target, m_temp, err);
    if (!file.is_open()) {
        // Only a folder that refuses new files makes writing in place worth its risk.
        if (!old.exists || !platform::is_access_denied(err)) raise_create(m_file_name, err);
        m_in_place = std::make_unique<MemoryStream>();
        return *m_in_place;
    }
    platform::take_attributes(file, old.exists ? &old : nullptr);
    // Messages name the user's file, not the temporary one.
    m_out = std::make_unique<FileStream>(std::move(file), m_file_name);
    return *m_out;
}

void nivlo::SafeSave::commit(const std::function<void()>& before_replace) {
    if (m_in_place) {
        if (before_replace) before_replace();
        write_in_place(m_target, m_file_name, m_in_place->data());
        m_in_place.reset();
        return;
    }
    m_out->sync();
    if (before_replace) before_replace();
    platform::ErrorCode err = 0;
    // The file gets a name only now, for the rename: a crash before this leaves nothing behind.
    if (!platform::name_temp_file(m_out->file(), m_target, m_temp, err)) raise_write(m_file_name, err);
    if (platform::kReplaceNeedsClosedFile) m_out->close();
    if (!platform::replace_file(m_temp, m_target, err)) raise_write(m_file_name, err);
    m_temp.clear();
    try {
        // Held until here, so that no other run took it for a leftover; every byte is on the disk.
        m_out->close();
    } catch (const StreamError&) {
    }
    m_out.reset();
    platform::sync_folder(platform::folder_of(m_target));
}

void nivlo::save_file_safely(const std::string& file_name, const std::function<void(Stream&)>& write,
                             const std::function<void()>& before_replace) {
    SafeSave save(file_name);
    write(save.begin());
    save.commit(before_replace);
}

void TOrqSimpleXML::SaveToFile(const std::string& file_name) {
    nivlo::save_file_safely(file_name, [this](nivlo::Stream& out) { SaveToStream(out); });
}

// ---------------------------------------------------------------------------------------------
// The small file-system helpers of file_util.h.

namespace nivlo {

std::string absolute_path(const std::string& path) {
    return platform::absolute_path(path);
}

bool file_exists(const std::string& path) {
    return platform::path_info(path).is_regular;
}

bool directory_exists(const std::string& path) {
    return platform::path_info(path).is_folder;
}

} // namespace nivlo
