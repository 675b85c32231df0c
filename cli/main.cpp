// nivlo-cli: the reformat job of the window, for scripts and machines without a display.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli_streams.h"
#include "file_util.h"
#include "file_walk.h"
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

std::string failure_text(const std::string& file, std::string_view message) {
    return file + ": " + std::string(message) + "\n";
}

void print_failure(const std::string& file, std::string_view message) {
    print_text(stderr, failure_text(file, message));
}

void print_usage_error(const std::string& why) {
    print_text(stderr, std::string(kProgram) + ": " + why + "\nTry '" + kProgram + " --help' for more information.\n");
}

enum class Outcome { done, would_change, failed };

// What one FILE came to, with what it has to say on each stream: kept while other files are
// worked on at the same time, so that every file's messages come whole and in the files' order.
struct FileResult {
    Outcome outcome = Outcome::failed;
    std::string out, err;
};

// Re-indents files one after the other with one job. Its messages go straight out, or, given a
// result to fill, into that.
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

    // Works on one FILE; with capture, its messages go there instead of out.
    Outcome run_one(const std::string& file, FileResult* capture = nullptr) {
        m_file = &file;
        m_capture = capture;
        const Outcome outcome = file == kStdinName ? run_standard_input() : run_file(file);
        m_capture = nullptr;
        return outcome;
    }

  private:
    void say(std::FILE* stream, const std::string& text) {
        if (m_capture == nullptr)
            print_text(stream, text);
        else
            (stream == stdout ? m_capture->out : m_capture->err) += text;
    }

    Outcome run_file(const std::string& file) {
        if (!nivlo::file_exists(file)) {
            say(stderr, failure_text(file, nivlo::text::kXmlFileNotFound));
            return Outcome::failed;
        }
        if (m_options.check) return settle_check(m_job.is_reformatted(file, m_options.indent));
        if (m_options.to_stdout) {
            nivlo::cli::HeldOutput held;
            if (!m_job.reformat_file_to(file, m_options.indent, held)) return Outcome::failed;
            return held.copy_to(stdout) ? Outcome::done : Outcome::failed;
        }
        std::string backup_name = m_options.backup ? nivlo::batch::batch_backup_name(file) : m_options.backup_to;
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
            say(stderr, failure_text(*m_file, std::strerror(errno)));
            outcome = Outcome::failed;
        }
        m_input = nullptr;
        return outcome;
    }

    Outcome settle_check(std::optional<bool> same) {
        if (!same) return Outcome::failed;
        if (*same) return Outcome::done;
        say(stdout, *m_file + "\n");
        return Outcome::would_change;
    }

    // The job's error, as editors and terminals read it: FILE:LINE:COLUMN: for a known position.
    // When the input ended inside a construct, the message names the end; a second line says
    // what was left open at the place given.
    void report(const JobError& error) {
        // The readers counted the place as they read: nothing is read again to name it.
        if (error.line <= 0) {
            say(stderr, failure_text(*m_file, error.text));
            return;
        }
        const std::string place =
            *m_file + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": ";
        std::string text = place + error.text + "\n";
        if (error.left_open != nivlo::LeftOpen::nothing) text += place + "note: " + error.reason + "\n";
        say(stderr, text);
    }

    const CliOptions& m_options;
    TFQmFDataModule m_job;
    const std::string* m_file = nullptr;
    // Standard input, while the current FILE "-" is worked on.
    nivlo::cli::StandardInput* m_input = nullptr;
    FileResult* m_capture = nullptr;
};

// The files the command line names: a folder under -r stands for its matching files, and on
// Windows "*" and "?" are expanded here, as the shell does elsewhere. A folder that cannot be
// read is reported, and counts as a failure.
std::vector<std::string> files_named(const CliOptions& options, bool& any_failed) {
    const std::string_view pattern = options.include.empty() ? nivlo::batch::kDefaultPattern : options.include;
    std::vector<std::string> files;
    for (const std::string& argument : options.files) {
        std::vector<std::string> named{argument};
        if (nivlo::platform::kNativePathStyle == nivlo::platform::PathStyle::windows && argument != kStdinName)
            named = nivlo::batch::expand_wildcards(argument);
        for (const std::string& path : named) {
            if (!options.recursive || path == kStdinName || !nivlo::directory_exists(path)) {
                files.push_back(path);
                continue;
            }
            std::vector<nivlo::batch::WalkFailure> failures;
            nivlo::batch::walk_folder(path, pattern, true, files, failures);
            for (const nivlo::batch::WalkFailure& f : failures) {
                print_failure(f.folder, f.reason);
                any_failed = true;
            }
        }
    }
    return files;
}

// Runs every file, jobs of them at once; returns the exit status.
int run_all(const CliOptions& options) {
    bool any_failed = false;
    bool any_changed = false;
    const std::vector<std::string> files = files_named(options, any_failed);
    const auto count = [&](Outcome outcome) {
        any_failed |= outcome == Outcome::failed;
        any_changed |= outcome == Outcome::would_change;
    };
    unsigned jobs = options.jobs != 0 ? options.jobs : nivlo::platform::cpu_count();
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, files.size()));
    // Documents written to standard output, and standard input, go one after the other.
    const bool one_at_a_time = jobs <= 1 || options.to_stdout ||
                               std::find(files.begin(), files.end(), kStdinName) != files.end();
    // The runner is left for the system to reclaim at exit: taking a tree of millions of nodes
    // apart one by one would only add time after the work is done. Held by a global so that
    // leak checkers see it as still in use.
    static Runner* runner = nullptr;
    if (one_at_a_time) {
        runner = new Runner(options);
        for (const std::string& file : files)
            count(runner->run_one(file));
    } else {
        std::vector<FileResult> results(files.size());
        std::vector<char> finished(files.size(), 0);
        std::mutex lock;
        std::condition_variable done;
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> workers;
        for (unsigned j = 0; j < jobs; ++j)
            workers.emplace_back([&] {
                Runner worker(options);
                for (std::size_t i = next++; i < files.size(); i = next++) {
                    FileResult result;
                    try {
                        result.outcome = worker.run_one(files[i], &result);
                    } catch (const std::exception& e) {
                        // What the job cannot report itself (memory ran out) ends this file only.
                        result.err += failure_text(files[i], e.what());
                        result.outcome = Outcome::failed;
                    }
                    std::lock_guard<std::mutex> hold(lock);
                    results[i] = std::move(result);
                    finished[i] = 1;
                    done.notify_all();
                }
            });
        // Each file's messages go out as soon as those of the files before it are out.
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::unique_lock<std::mutex> hold(lock);
            done.wait(hold, [&] { return finished[i] != 0; });
            FileResult result = std::move(results[i]);
            hold.unlock();
            if (!result.out.empty()) print_text(stdout, result.out);
            if (!result.err.empty()) print_text(stderr, result.err);
            count(result.outcome);
        }
        for (std::thread& worker : workers)
            worker.join();
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        print_failure(kProgram, std::string("standard output: ") + std::strerror(errno));
        return kExitFailed;
    }
    return any_failed || any_changed ? kExitFailed : kExitOk;
}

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
        return run_all(parse.options);
    } catch (const std::exception& e) {
        print_failure(kProgram, e.what());
        return kExitFailed;
    }
}
