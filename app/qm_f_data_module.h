// The reformat job: the one operation of the application that touches files. No GUI here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/forms.h"
#include "orq_simple_xml.h"

// What a front end learns of a failed job.
struct JobError {
    // Exactly the text the error box shows (the message, with "." added by the display rule).
    std::string text;
    // Byte offset in the file of a parse error, or -1 when there is none.
    std::int64_t offset = -1;
};

// The line end written after every node.
enum class LineEnd {
    crlf, // CR LF, what the window always writes
    lf,
    keep, // that of the input's first line break, CR LF when it has none
};

// The non-visual module owning the application's one document.
class TFQmFDataModule {
  public:
    // How an error is shown is the front end's business: the window opens a modal box, the
    // command-line tool prints. Without a handler the error is only reported by the result.
    using ErrorHandler = std::function<void(const JobError&)>;

    TFQmFDataModule();

    // Load, set the indent, back up when asked, save. True on success; on failure the error
    // handler has been called and the file is untouched. A file that is already as it would be
    // written is not written at all, nor backed up. A file without a root element is refused.
    bool ReformatFile(const std::string& path, const std::string& indent, const std::string& backup_name,
                      bool backup);

    // The bytes ReformatFile would write for path, writing nothing; nullopt after a shown error.
    std::optional<std::string> reformat_to_bytes(const std::string& path, const std::string& indent);
    // The same for a document held in memory (standard input): the same parse, trailing-data
    // check, indent and declaration rule as for a file.
    std::optional<std::string> reformat_bytes(const std::string& input, const std::string& indent);
    // The same again, by loading the document into FXml and saving that tree. The jobs above
    // pass the file straight from the reader to the writer and give the same bytes; FXml is
    // used by them only while a caller has hooked a handler to it.
    std::optional<std::string> reformat_bytes_through_tree(const std::string& input, const std::string& indent);

    // Line ends of the jobs that follow; CR LF until set.
    void set_line_end(LineEnd line_end) { m_line_end = line_end; }
    LineEnd line_end() const { return m_line_end; }

    // Whether the last ReformatFile found the file already as it would write it, and left it.
    bool left_unchanged() const { return m_unchanged; }

    void set_error_handler(ErrorHandler handler) { m_show_error = std::move(handler); }
    TOrqSimpleXML& FXml() { return *m_xml; }

  private:
    // Opens the job's input (again) from its start: the file's bytes, or the text the readers read.
    using Opener = std::function<std::unique_ptr<nivlo::Stream>()>;

    // What every tree job does between the load and the save: line end, indent, declaration.
    void prepare_save(const std::string& indent, const std::string& line_break, const nivlo::InputForm& form);
    // Loads the file into FXml, a UTF-16 one through open; writes FXml to out in the input's form.
    void load_tree(const std::string& path, const nivlo::InputForm& form, const Opener& open);
    void save_tree(nivlo::Stream& out, const nivlo::InputForm& form);
    // Runs work; for UTF-16 input, a reader's error offset (in the UTF-8 it read) is raised again
    // as the offset in the file's bytes.
    static void in_file_offsets(const nivlo::InputForm& form, const Opener& open_raw,
                                const std::function<void()>& work);
    // Reads the input through without writing anything; raises what loading it raises.
    static void check_loads(nivlo::Stream& in);
    // Whether the jobs may stream: FXml codes no values and no handler watches it.
    bool can_stream() const;
    // Streams in (the text the readers read) to out (the file's bytes, in the input's form) with
    // the indent that setting FXml's IndentString leaves, and the declaration rule of
    // prepare_save; second_look opens the text again for that rule. Keeping text, holders are
    // the elements that hold text, found on the first call and kept for the calls that follow
    // on the same input.
    void stream_job(const nivlo::InputForm& form, nivlo::Stream& in, nivlo::Stream& out,
                    const std::string& indent, const std::string& line_break,
                    std::optional<std::vector<bool>>& holders, const Opener& second_look);
    // The line break to write for the input open gives, or for input held in memory.
    std::string line_break_for_input(const Opener& open) const;
    std::string line_break_for_bytes(std::string_view input) const;
    void show_error(const std::string& message, std::int64_t offset);
    // Runs work; an error it raises is shown, and the result is false.
    template <class Work> bool guarded(Work&& work);

    std::unique_ptr<TOrqSimpleXML> m_xml;
    ErrorHandler m_show_error;
    LineEnd m_line_end = LineEnd::crlf;
    bool m_unchanged = false;
};

// The text shown for an error message: a "." is added when the message is not empty and the
// first byte of its last character is above ".".
std::string error_display_text(const std::string& message);

// The window's backup name for path: the extension (from the last "." that no "/", "\" or ":"
// follows) replaced by ".bak", or ".bak" appended when there is none.
std::string default_backup_name(const std::string& path);

// The first line break in bytes ("\r\n", "\n" or a lone "\r"); CR LF when there is none.
std::string first_line_break(std::string_view bytes);

// The encoding the declaration written for a document with an empty prolog names: UTF-16 for a
// UTF-16 file, none after a UTF-8 byte-order mark or over a body holding a byte of 128 or above
// (such bytes are most likely UTF-8), and iso-8859-1 otherwise.
std::string declared_encoding(const nivlo::InputForm& form, bool body_has_high_byte);

// True when a name, value or namespace anywhere in the element's subtree, or of an attribute
// there, holds a byte of 128 or above. Iterative: trees run as deep as the reader allows.
bool subtree_has_high_byte(const TOrqSimpleXMLElem& element);
// The same for the document whose root element starts at offset in, read without building it:
// true when any byte the writer would write of it is 128 or above.
bool written_body_has_high_byte(nivlo::Stream& in, std::int64_t offset);
