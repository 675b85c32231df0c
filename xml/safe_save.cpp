// Saving to a file without ever leaving it half written.
//
// The new content goes to a temporary file beside the target; only when every byte is written and
// on the disk does one replace put it in place. A failure at any point before the replace leaves the
// old file exactly as it was; a crash leaves at most a stray temporary file, never a torn target.
#include <string>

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
void write_in_place(const std::string& target, const std::string& file_name,
                    const std::function<void(nivlo::Stream&)>& write,
                    const std::function<void()>& before_replace) {
    nivlo::MemoryStream content;
    write(content);
    if (before_replace) before_replace();
    nivlo::MemoryStream original;
    original.load_from_file(target);
    nivlo::platform::ErrorCode err = 0;
    nivlo::platform::File file =
        nivlo::platform::File::open(target, nivlo::platform::File::Access::write, err);
    if (!file.is_open()) raise_open(file_name, err);
    nivlo::FileStream out(std::move(file), file_name);
    try {
        out.write_all(content.data());
        out.flush();
        out.truncate(content.size());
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

void nivlo::save_file_safely(const std::string& file_name, const std::function<void(Stream&)>& write,
                             const std::function<void()>& before_replace) {
    namespace platform = nivlo::platform;
    const std::string target = platform::resolve_links(file_name);
    const platform::PathInfo old = platform::path_info(target);
    if (old.exists && old.is_folder) raise_create(file_name, platform::error_is_folder());
    platform::ErrorCode err = 0;
    if (old.exists) {
        // The open error comes before anything is written, as for any file we may not change.
        platform::File probe = platform::File::open(target, platform::File::Access::write, err);
        if (!probe.is_open()) raise_open(file_name, err);
    }

    std::string temp;
    platform::File file = platform::make_temp_file(target, temp, err);
    if (!file.is_open()) {
        // Only a folder that refuses new files makes writing in place worth its risk.
        if (!old.exists || !platform::is_access_denied(err)) raise_create(file_name, err);
        write_in_place(target, file_name, write, before_replace);
        return;
    }

    try {
        platform::take_attributes(file, old.exists ? &old : nullptr);
        // Messages name the user's file, not the temporary one.
        nivlo::FileStream out(std::move(file), file_name);
        write(out);
        out.sync();
        out.close();
        if (before_replace) before_replace();
        if (!platform::replace_file(temp, target, err)) raise_write(file_name, err);
    } catch (...) {
        platform::remove_file(temp);
        throw;
    }
    platform::sync_folder(platform::folder_of(target));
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
