// The reformat job: the one operation of the application that touches files. No GUI here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "orq_simple_xml.h"

// What a front end learns of a failed job.
struct JobError {
    // Exactly the text the error box shows (the message, with "." added by the display rule).
    std::string text;
    // Byte offset in the file of a parse error, or -1 when there is none.
    std::int64_t offset = -1;
};

// The non-visual module owning the application's one document.
class TFQmFDataModule {
public:
    // How an error is shown is the front end's business: the window opens a modal box, the
    // command-line tool prints. Without a handler the error is only reported by the result.
    using ErrorHandler = std::function<void(const JobError&)>;

    TFQmFDataModule();

    // Load, set the indent, back up when asked, save. True on success; on failure the error
    // handler has been called and the file is untouched.
    bool ReformatFile(const std::string& path, const std::string& indent, const std::string& backup_name,
                      bool backup);

    void set_error_handler(ErrorHandler handler) { m_show_error = std::move(handler); }
    TOrqSimpleXML& FXml() { return *m_xml; }

private:
    std::unique_ptr<TOrqSimpleXML> m_xml;
    ErrorHandler m_show_error;
};

// The text shown for an error message: a "." is added when the message is not empty and the
// first byte of its last character is above ".".
std::string error_display_text(const std::string& message);
