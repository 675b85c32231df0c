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
    // The message as shown (with "." added by the display rule), UTF-8: the names it quotes from
    // the file are decoded from the file's encoding, and a byte that does not decode is shown by
    // its code.
    std::string text;
    // Byte offset in the file of a parse error, or -1 when there is none.
    std::int64_t offset = -1;
    // Where the reader found it, both from 1, columns in characters of the file's encoding; 0
    // when the reader did not say. For a construct the input ended inside of, where it opened.
    std::int64_t line = 0;
    std::int64_t column = 0;
    // What kind of fault in the file it is, in Japanese ("終了タグが一致しません"); empty for an error
    // that is not about the file's content, such as a file that cannot be opened.
    std::string reason;
    // What the input ended inside of, when that is the fault (line and column say where it opened).
    nivlo::LeftOpen left_open = nivlo::LeftOpen::nothing;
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

    // Opens the job's input from its start; the same input may be opened more than once.
    using Opener = std::function<std::unique_ptr<nivlo::Stream>()>;
    // The streamed forms of the jobs above, for output too large to hold: out receives the bytes
    // ReformatFile would write, in bounded memory. False after a shown error; what out received
    // by then is to be thrown away.
    bool reformat_file_to(const std::string& path, const std::string& indent, nivlo::Stream& out);
    // Any input, such as standard input. open's later calls may return null when the input
    // cannot be read again; an input that needs it (see prescan_needed) must be readable again.
    bool reformat_input_to(const Opener& open, const std::string& indent, nivlo::Stream& out);
    // Whether the input is already exactly as the job would write it; nullopt after a shown error.
    // The input is read to its end, so that a fault anywhere in it is reported.
    std::optional<bool> is_reformatted(const std::string& path, const std::string& indent);
    std::optional<bool> input_is_reformatted(const Opener& open, const std::string& indent);
    // Whether the settings make the job read its input once before writing (keep the input's line
    // end, keep text), so that an input read only once must be kept aside first.
    bool prescan_needed() const;

    // How the jobs open a file for reading; a plain file stream unless set. Tests count opens here.
    using InputOpener = std::function<std::unique_ptr<nivlo::Stream>(const std::string& path)>;
    void set_input_opener(InputOpener opener) { m_open_input = std::move(opener); }

    // Told, on the job's thread, how far the jobs that follow have read the file: after each block
    // of a reading, its position and the file's size. A job reads a file more than once (it
    // compares its output with the file), so the position may start again from 0. What it raises
    // stops the job, leaving the file as it was, and passes through ReformatFile to its caller
    // unless it is an EOrqSimpleXMLError or a std::exception (those are reported as errors).
    using ByteProgress = std::function<void(std::int64_t position, std::int64_t size)>;
    void set_byte_progress(ByteProgress progress) { m_byte_progress = std::move(progress); }

    // Line ends of the jobs that follow; CR LF until set.
    void set_line_end(LineEnd line_end) { m_line_end = line_end; }
    LineEnd line_end() const { return m_line_end; }

    // Whether the last ReformatFile found the file already as it would write it, and left it.
    bool left_unchanged() const { return m_unchanged; }

    void set_error_handler(ErrorHandler handler) { m_show_error = std::move(handler); }
    TOrqSimpleXML& FXml() { return *m_xml; }

  private:
    // One input of a job: opened for the writer's reading, its text form, and a second reading of
    // it, opened when first needed and then used for everything else (the plan is described where it is defined).
    struct Input;

    // Opens the input and finds its text form; the one setup of every job.
    static Input open_input(const Opener& open);
    // Opens path through the input opener.
    Opener file_opener(const std::string& path) const;
    // What every tree job does between the load and the save: line end, indent, declaration.
    void prepare_save(const std::string& indent, const std::string& line_break, const nivlo::InputForm& form);
    // Loads the input into FXml; writes FXml to out in the input's form.
    void load_tree(Input& input);
    void save_tree(nivlo::Stream& out, const nivlo::InputForm& form);
    // Runs work; for UTF-16 input, a reader's error offset (in the UTF-8 it read) is raised again
    // as the offset in the file's bytes.
    static void in_file_offsets(Input& input, const std::function<void()>& work);
    // Reads the input through without writing anything, strictly when FXml says so; raises what
    // loading it raises.
    void check_loads(nivlo::Stream& in) const;
    // Whether the jobs may stream: FXml codes no values and no handler watches it.
    bool can_stream() const;
    // Writes the input, re-indented, to out (the file's bytes, in the input's form): what must be
    // known first is found in one prescan of the second reading, and only where a setting needs
    // it; then the writer's reading is streamed through once. loads_first: make sure the whole
    // input loads before the first byte reaches out (a backup is asked for).
    void write_output(Input& input, const std::string& indent, nivlo::Stream& out, bool loads_first);
    // The tree job's output, the same bytes as emit's.
    void write_through_tree(Input& input, const std::string& indent, nivlo::Stream& out);
    // The line break to write for the input: its first one when kept.
    std::string line_break_for(Input& input) const;
    void show_error(const std::string& message);
    void show_error(const EOrqSimpleXMLError& e);
    // Runs work; an error it raises is shown, and the result is false.
    template <class Work> bool guarded(Work&& work);

    std::unique_ptr<TOrqSimpleXML> m_xml;
    ErrorHandler m_show_error;
    InputOpener m_open_input;
    ByteProgress m_byte_progress;
    LineEnd m_line_end = LineEnd::crlf;
    bool m_unchanged = false;
};

// The text shown for an error message: a "." is added when the message is not empty and the
// first byte of its last character is above ".", unless that character is a Japanese full stop
// ("。"), as the system's own reasons end.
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
