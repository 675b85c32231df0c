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

void print_failure(const std::string& file, std::string_view message) {
    std::fprintf(stderr, "%s: %.*s\n", file.c_str(), static_cast<int>(message.size()), message.data());
}

void print_usage_error(const std::string& why) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, why.c_str(), kProgram);
}

class Runner {
  public:
    explicit Runner(const CliOptions& options) : m_options(options) {
        m_job.set_line_end(options.line_end);
        m_job.FXml().set_keep_text(options.keep_text);
        m_job.FXml().set_blank_lines(options.blank_lines);
        m_job.FXml().set_keep_attribute_breaks(options.keep_attribute_breaks);
        m_job.FXml().set_strict(options.strict);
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
            std::fprintf(stderr, "%s: standard output: %s\n", kProgram, std::strerror(errno));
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
        std::fprintf(stdout, "%s\n", m_file->c_str());
        return Outcome::would_change;
    }

    // The job's error, as editors and terminals read it: FILE:LINE:COLUMN: for a known position.
    void report(const JobError& error) {
        // The readers counted the place as they read: nothing is read again to name it.
        if (error.line > 0) {
            std::fprintf(stderr, "%s:%lld:%lld: %s\n", m_file->c_str(), static_cast<long long>(error.line),
                         static_cast<long long>(error.column), error.text.c_str());
            return;
        }
        print_failure(*m_file, error.text);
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
        std::fputs(usage_text(), stdout);
        return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
    case CliAction::version:
        std::printf("%s %s\n", kProgram, NIVLO_VERSION);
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
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
        return kExitFailed;
    }
}
