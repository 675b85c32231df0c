// nivlo-cli: the reformat job of the window, for scripts and machines without a display.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli_streams.h"
#include "file_util.h"
#include "options.h"
#include "platform/platform.h"
#include "qm_f_data_module.h"
#include "stream.h"
#include "texts.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kProgram = "nivlo-cli";
constexpr std::string_view kStdinName = "-";

// Texts for people go out whole, as UTF-8, or as characters to a Windows console, where the
// console's code page would garble them.
void print_text(std::FILE* stream, const std::string& text) {
    if (nivlo::platform::write_to_console(stream, text)) return;
    std::fwrite(text.data(), 1, text.size(), stream);
}

void print_failure(const std::string& file, std::string_view message) {
    print_text(stderr, file + ": " + std::string(message) + "\n");
}

void print_usage_error(const std::string& why) {
    print_text(stderr, std::string(kProgram) + ": " + why + "\nTry '" + kProgram + " --help' for more information.\n");
}

class Runner {
  public:
    explicit Runner(const CliOptions& options) : m_options(options) {
        m_job.set_line_end(options.line_end);
        m_job.FXml().set_keep_text(options.keep_text);
        m_job.FXml().set_blank_lines(options.blank_lines);
        m_job.FXml().set_keep_attribute_breaks(options.keep_attribute_breaks);
        m_job.set_error_handler([this](const JobError& e) { report(e); });
    }

    // Runs every FILE; returns the exit status.
    int run() {
        bool any_failed = false;
        bool any_changed = false;
        for (const std::string& file : m_options.files) {
            m_file = &file;
            Outcome outcome = file == kStdinName ? run_standard_input() : run_file(file);
            any_failed |= outcome == Outcome::failed;
            any_changed |= outcome == Outcome::would_change;
        }
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            print_failure(kProgram, std::string("standard output: ") + std::strerror(errno));
            return kExitFailed;
        }
        return any_failed || any_changed ? kExitFailed : kExitOk;
    }

  private:
    enum class Outcome { done, would_change, failed };

    Outcome run_file(const std::string& file) {
        if (!nivlo::file_exists(file)) {
            print_failure(file, nivlo::text::kXmlFileNotFound);
            return Outcome::failed;
        }
        if (m_options.check) return settle_check(m_job.is_reformatted(file, m_options.indent));
        if (m_options.to_stdout) {
            nivlo::cli::HeldOutput held;
            if (!m_job.reformat_file_to(file, m_options.indent, held)) return Outcome::failed;
            return held.copy_to(stdout) ? Outcome::done : Outcome::failed;
        }
        std::string backup_name = m_options.backup ? default_backup_name(file) : m_options.backup_to;
        bool backup = m_options.backup || !m_options.backup_to.empty();
        return m_job.ReformatFile(file, m_options.indent, backup_name, backup) ? Outcome::done
                                                                               : Outcome::failed;
    }

    Outcome run_standard_input() {
        // Read as it comes, unless the job must read it twice anyway (its settings, or a check,
        // which compares the output with it).
        nivlo::cli::StandardInput input(m_job.prescan_needed() || m_options.check);
        m_input = &input;
        Outcome outcome = Outcome::failed;
        if (m_options.check) {
            outcome = settle_check(m_job.input_is_reformatted(input.opener(), m_options.indent));
        } else {
            nivlo::cli::HeldOutput held;
            if (m_job.reformat_input_to(input.opener(), m_options.indent, held))
                outcome = held.copy_to(stdout) ? Outcome::done : Outcome::failed;
        }
        if (input.failed() && outcome != Outcome::failed) {
            print_failure(*m_file, std::strerror(errno));
            outcome = Outcome::failed;
        }
        m_input = nullptr;
        return outcome;
    }

    Outcome settle_check(std::optional<bool> same) {
        if (!same) return Outcome::failed;
        if (*same) return Outcome::done;
        print_text(stdout, *m_file + "\n");
        return Outcome::would_change;
    }

    // The job's error, as editors and terminals read it: FILE:LINE:COLUMN: for a known position.
    // When the input ended inside a construct, the message names the end; a second line says
    // what was left open at the place given.
    void report(const JobError& error) {
        // The readers counted the place as they read: nothing is read again to name it.
        if (error.line <= 0) {
            print_failure(*m_file, error.text);
            return;
        }
        const std::string place =
            *m_file + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": ";
        std::string text = place + error.text + "\n";
        if (error.left_open != nivlo::LeftOpen::nothing) text += place + "note: " + error.reason + "\n";
        print_text(stderr, text);
    }

    const CliOptions& m_options;
    TFQmFDataModule m_job;
    const std::string* m_file = nullptr;
    // Standard input, while the current FILE "-" is worked on.
    nivlo::cli::StandardInput* m_input = nullptr;
};

} // namespace

int main(int argc, char** argv) {
    // Documents and their line ends pass through standard input and output byte for byte.
    nivlo::platform::set_binary_stdio();
    std::vector<std::string> args = nivlo::platform::command_line(argc, argv);
    if (!args.empty()) args.erase(args.begin());
    CliParse parse = parse_command_line(args);
    switch (parse.action) {
    case CliAction::help:
        print_text(stdout, usage_text());
        return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
    case CliAction::version:
        print_text(stdout, std::string(kProgram) + " " + NIVLO_VERSION + "\n");
        return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
    case CliAction::usage_error: print_usage_error(parse.error); return kExitUsage;
    case CliAction::run: break;
    }
    try {
        // The runner is left for the system to reclaim at exit: taking a tree of millions of
        // nodes apart one by one would only add time after the work is done.
        // Held by a global so that leak checkers see it as still in use.
        static Runner* runner = nullptr;
        runner = new Runner(parse.options);
        return runner->run();
    } catch (const std::exception& e) {
        print_failure(kProgram, e.what());
        return kExitFailed;
    }
}
