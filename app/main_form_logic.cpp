#include "main_form_logic.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "error_texts.h"
#include "file_util.h"
#include "file_walk.h"
#include "messages.h"
#include "platform/platform.h"
#include "qm_f_data_module.h"
#include "texts.h"
#include "window_texts.h"

std::vector<std::string> detail_panel_samples() {
    return {std::string(nivlo::text::kDetailChanged), std::string(nivlo::text::kDetailUnchanged),
            nivlo::text::place_text(99999, 9999)};
}

MainFormLogic::MainFormLogic(MainFormView& view, TFQmFDataModule& data_module,
                             std::vector<std::string> arguments, Runner* runner)
    : m_view(view), m_data_module(data_module), m_arguments(std::move(arguments)), m_runner(runner) {
    // Called on the job's thread: the error is shown once the outcome reaches the window's.
    m_data_module.set_error_handler([this](const JobError& error) {
        m_last_error = error;
        m_has_error = true;
    });
}

MainFormLogic::~MainFormLogic() {
    // The flag goes first, so that the job stops at its next progress report instead of running to
    // its end. The handler comes off only after the join, since the job may call it until then.
    m_cancel = true;
    WaitForJob();
    // The data module lives on after the window; it must not call back into a destroyed one.
    m_data_module.set_error_handler(nullptr);
}

void MainFormLogic::FormShow() {
    // The last run's settings, each one that is missing or makes no sense at its default.
    const nivlo::settings::WindowSettings settings =
        nivlo::settings::settings_from_values(m_view.load_settings());
    if (settings.spaces)
        m_view.select_spaces(settings.space_count);
    else
        m_view.select_tab();
    m_view.set_backup_ticked(settings.backup);
    m_view.set_pattern(settings.pattern);
    m_view.set_subfolders_ticked(settings.subfolders);
    m_view.set_keep_text_ticked(settings.keep_text);
    m_view.set_line_end(settings.line_end);
    m_view.set_blank_lines(settings.blank_lines);
    m_view.set_attribute_breaks_ticked(settings.attribute_breaks);
    m_view.set_strict_ticked(settings.strict);
    if (settings.place) m_view.set_window_place(*settings.place);
    UpdateSpaceEnabled();
    UpdateBackupEnabled();
    // One file is taken as it stands: the start button tests whether it exists. Several, or a
    // folder (dropped onto the program's icon or sent to it), make a list.
    if (m_arguments.size() == 1 && !nivlo::directory_exists(m_arguments.front()))
        SetTargetFile(m_arguments.front());
    else if (!m_arguments.empty())
        AddToList(m_arguments);
}

void MainFormLogic::FIndent_rgrpClick() {
    UpdateSpaceEnabled();
}

void MainFormLogic::FStart_btnClick() {
    // A click that reached a button disabled for the job (one queued before) does nothing.
    if (m_running) return;
    StartReformat();
}

void MainFormLogic::FCancel_btnClick() {
    // Only a flag: the job stops at its next progress report or before its next file, and the
    // window is told through file_done and job_done.
    if (m_running) m_cancel = true;
}

bool MainFormLogic::FormCloseQuery() {
    if (m_running) {
        if (!m_view.ask_yes_no(std::string(nivlo::text::kCloseWhileRunning))) return false;
        m_cancel = true;
        WaitForJob();
    }
    SaveSettings();
    return true;
}

void MainFormLogic::SaveSettings() {
    nivlo::settings::WindowSettings settings = nivlo::settings::default_settings();
    settings.spaces = m_view.spaces_selected();
    settings.space_count = m_view.space_count();
    settings.backup = m_view.backup_ticked();
    settings.pattern = m_view.pattern();
    settings.subfolders = m_view.subfolders_ticked();
    settings.keep_text = m_view.keep_text_ticked();
    settings.line_end = m_view.line_end();
    settings.blank_lines = std::clamp(m_view.blank_lines(), 0, nivlo::settings::kMaxBlankLines);
    settings.attribute_breaks = m_view.attribute_breaks_ticked();
    settings.strict = m_view.strict_ticked();
    settings.place = m_view.window_place();
    m_view.save_settings(nivlo::settings::values_of(settings));
}

void MainFormLogic::WaitForJob() {
    if (m_runner != nullptr)
        m_runner->wait();
    else if (m_worker.joinable())
        m_worker.join();
}

void MainFormLogic::FBackup_chkClick() {
    UpdateBackupEnabled();
}

void MainFormLogic::FFile_txtChange() {
    UpdateBackupName(m_view.file_name());
}

void MainFormLogic::WMDropFiles(const std::vector<std::string>& dropped) {
    // Results go to the list by row number, so the rows must stay as they are while a job runs.
    if (m_running) return;
    if (dropped.size() == 1 && !nivlo::directory_exists(dropped.front())) {
        // A single path that is neither folder nor file is dropped without a word. Among several,
        // a missing one is listed, and reformat_one reports it.
        if (nivlo::file_exists(dropped.front())) SetTargetFile(dropped.front());
        return;
    }
    AddToList(dropped);
}

void MainFormLogic::FilesChosen(const std::vector<std::string>& chosen) {
    if (m_running) return;
    if (chosen.size() == 1)
        m_view.set_file_name(chosen.front());
    else
        AddToList(chosen);
}

void MainFormLogic::FClear_btnClick() {
    if (m_running) return;
    // With the list empty, StartReformat takes the file named in the window again.
    m_listed.clear();
    m_view.clear_list();
    m_view.set_status(std::string());
    m_view.set_detail(std::string(), std::string());
}

void MainFormLogic::AddToList(const std::vector<std::string>& paths) {
    std::vector<std::string> found;
    std::vector<nivlo::batch::WalkFailure> failures;
    // The pattern picks files inside folders only; a file named directly is listed whatever its
    // name.
    const std::string pattern = m_view.pattern();
    for (const std::string& path : paths) {
        if (nivlo::directory_exists(path))
            nivlo::batch::walk_folder(path, pattern, m_view.subfolders_ticked(), found, failures);
        else
            found.push_back(path);
    }
    std::vector<std::string> added;
    for (std::string& path : found) {
        // A file dropped twice, or named and also found in its folder, is re-indented once.
        if (std::find(m_listed.begin(), m_listed.end(), path) != m_listed.end()) continue;
        // m_listed gets this call's paths only after the loop, so they are looked for here too.
        // The comparison is of the exact text: "a.xml" and "./a.xml" count as two.
        if (std::find(added.begin(), added.end(), path) != added.end()) continue;
        added.push_back(std::move(path));
    }
    // Both grow by the same paths in the same order, which keeps a path's index in m_listed equal
    // to its row in the view.
    if (!added.empty()) {
        m_listed.insert(m_listed.end(), added.begin(), added.end());
        m_view.add_list_rows(added);
    }
    for (const nivlo::batch::WalkFailure& failure : failures)
        m_view.show_message_box(
            nivlo::msg::format_message(nivlo::text::kFolderUnreadable, {failure.folder, failure.reason}));
}

void MainFormLogic::UpdateSpaceEnabled() {
    m_view.set_space_enabled(m_view.spaces_selected());
}

void MainFormLogic::UpdateBackupEnabled() {
    m_view.set_backup_name_enabled(m_view.backup_ticked());
}

std::string MainFormLogic::BuildIndentString() const {
    if (!m_view.spaces_selected()) return "\t";
    const int count = m_view.space_count();
    // A count of 0 or less gives no indent; cast to size_t, a negative one would ask for a huge
    // string.
    return count > 0 ? std::string(static_cast<std::size_t>(count), ' ') : std::string();
}

void MainFormLogic::SetTargetFile(const std::string& path) {
    m_view.set_file_name(path);
    UpdateBackupName(path);
}

void MainFormLogic::UpdateBackupName(const std::string& path) {
    // A backup name typed by hand is replaced when the file name changes, and the last job's
    // result is wiped with it.
    m_view.set_backup_name(default_backup_name(path));
    m_view.set_status(std::string());
    m_view.set_detail(std::string(), std::string());
}

void MainFormLogic::StartReformat() {
    // A list that is not empty wins: the file name in the window is then not used.
    if (!m_listed.empty()) {
        StartBatch();
        return;
    }
    const std::string file_name = m_view.file_name();
    if (!nivlo::file_exists(file_name)) {
        m_view.show_message_box(std::string(nivlo::text::kXmlFileNotFound));
        return;
    }
    // Needed for a single file only; a batch makes each backup name from the file's own path.
    m_backup_name = m_view.backup_name();
    start_job({file_name}, false);
}

void MainFormLogic::StartBatch() {
    for (std::size_t row = 0; row < m_listed.size(); ++row)
        m_view.set_list_result(row, std::string());
    start_job(m_listed, true);
}

// The reports of the logic's own thread: each posted to the window's thread.
class MainFormLogic::PostedReports final : public Reports {
  public:
    PostedReports(MainFormLogic& logic, MainFormView& view) : m_logic(logic), m_view(view) {}
    void progress(int permille) override {
        m_view.post([&logic = m_logic, permille] { logic.ShowProgress(permille); });
    }
    void file_done(std::size_t index, const FileOutcome& outcome) override {
        m_view.post([&logic = m_logic, index, outcome] { logic.FileDone(index, outcome); });
    }
    void job_done() override {
        m_view.post([&logic = m_logic] { logic.JobDone(); });
    }

  private:
    MainFormLogic& m_logic;
    MainFormView& m_view;
};

void MainFormLogic::start_job(std::vector<std::string> files, bool batch) {
    m_view.set_status(std::string(nivlo::text::kStatusBusy));
    m_view.set_detail(std::string(), std::string());
    m_view.set_progress(0);
    m_view.set_running(true);
    m_view.process_pending_events();

    m_job_files = std::move(files);
    m_batch = batch;
    m_indent = BuildIndentString();
    m_backup = m_view.backup_ticked();
    // The job's thread is not running: the data module is the window's to set up.
    m_options.keep_text = m_view.keep_text_ticked();
    m_options.line_end = m_view.line_end();
    m_options.blank_lines =
        static_cast<std::uint32_t>(std::clamp(m_view.blank_lines(), 0, nivlo::settings::kMaxBlankLines));
    m_options.attribute_breaks = m_view.attribute_breaks_ticked();
    m_options.strict = m_view.strict_ticked();
    configure(m_data_module);
    m_running = true;
    m_cancelled = false;
    m_reformatted = m_unchanged = m_failed = 0;
    m_cancel = false;
    WaitForJob();
    // The settings a job ran with are the ones to find next time, whatever becomes of the window.
    SaveSettings();
    if (m_runner != nullptr) {
        m_runner->start(*this);
        return;
    }
    m_worker = std::thread([this] {
        PostedReports reports(*this, m_view);
        RunJob(reports);
    });
}

namespace {

// Raised from the job's progress report to stop it; no error type, so that the job passes it on.
struct JobCancelled {};

// Whether two of files are one file (a link and what it names, say). Re-indented at once, both
// would rewrite it, and the second's backup could hold the first's output rather than the file as
// it was; one after the other, the second finds it done and leaves it.
bool names_a_file_twice(const std::vector<std::string>& files) {
    std::vector<std::string> real;
    real.reserve(files.size());
    for (const std::string& file : files) {
        std::string canonical = nivlo::platform::canonical_path(file);
        real.push_back(canonical.empty() ? file : std::move(canonical));
    }
    // Letter case ignored, so that names a system takes for one lie side by side.
    const auto folded = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    std::sort(real.begin(), real.end(), [&](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [&](char x, char y) { return folded(x) < folded(y); });
    });
    for (std::size_t i = 1; i < real.size(); ++i)
        if (nivlo::platform::same_path(real[i - 1], real[i])) return true;
    return false;
}

} // namespace

void MainFormLogic::configure(TFQmFDataModule& module) const {
    module.FXml().set_keep_text(m_options.keep_text);
    module.set_line_end(m_options.line_end);
    module.FXml().set_blank_lines(m_options.blank_lines);
    module.FXml().set_keep_attribute_breaks(m_options.attribute_breaks);
    module.FXml().set_strict(m_options.strict);
}

void MainFormLogic::RunJob(Reports& reports) {
    const std::size_t count = m_job_files.size();
    const std::size_t jobs = m_batch ? std::min<std::size_t>(m_batch_jobs, count) : 1;
    if (jobs > 1 && !names_a_file_twice(m_job_files)) {
        run_at_once(reports, static_cast<unsigned>(jobs));
        return;
    }
    for (std::size_t index = 0; index < count; ++index) {
        if (m_cancel) {
            FileOutcome outcome;
            outcome.cancelled = true;
            reports.file_done(index, outcome);
            break;
        }
        int shown = -1;
        const FileOutcome outcome = reformat_one(
            m_data_module, m_last_error, m_has_error, index, [&](std::int64_t position, std::int64_t size) {
                const int permille = job_permille(index, count, position, size);
                if (permille == shown) return;
                shown = permille;
                reports.progress(permille);
            });
        reports.file_done(index, outcome);
        if (outcome.cancelled) break;
    }
    reports.job_done();
}

void MainFormLogic::run_at_once(Reports& reports, unsigned jobs) {
    const std::size_t count = m_job_files.size();
    // Each file's state, shared by the worker re-indenting it and this thread, which reports the
    // outcomes in the files' order as each one and all before it are known.
    struct Slot {
        bool finished = false;
        FileOutcome outcome;
        std::atomic<std::int64_t> position{0}, size{0};
    };
    std::vector<Slot> slots(count);
    std::mutex lock;
    std::condition_variable changed;
    std::atomic<std::size_t> next{0};
    unsigned working = jobs;
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < jobs; ++j)
        workers.emplace_back([&] {
            // A document of its own for each worker, set up as the window's.
            TFQmFDataModule module;
            configure(module);
            JobError error;
            bool has_error = false;
            module.set_error_handler([&](const JobError& e) {
                error = e;
                has_error = true;
            });
            // After a cancel no file is started: those not started stay as they are, unreported.
            for (std::size_t i = next++; i < count && !m_cancel; i = next++) {
                Slot& slot = slots[i];
                FileOutcome outcome = reformat_one(module, error, has_error, i,
                                                   [&slot](std::int64_t position, std::int64_t size) {
                                                       slot.position = position;
                                                       slot.size = size;
                                                   });
                std::lock_guard<std::mutex> hold(lock);
                slot.outcome = std::move(outcome);
                slot.finished = true;
                changed.notify_all();
            }
            std::lock_guard<std::mutex> hold(lock);
            --working;
            changed.notify_all();
        });
    int shown = -1;
    bool cancel_told = false;
    for (std::size_t index = 0; index < count; ++index) {
        std::unique_lock<std::mutex> hold(lock);
        Slot& slot = slots[index];
        // Meanwhile the bar follows the bytes of the first file not yet done.
        while (!changed.wait_for(hold, std::chrono::milliseconds(100),
                                 [&] { return slot.finished || working == 0; })) {
            const int permille = job_permille(index, count, slot.position, slot.size);
            if (permille > shown) reports.progress(shown = permille);
        }
        FileOutcome outcome;
        if (slot.finished) {
            outcome = slot.outcome;
        } else {
            // Not started: after a cancel that came before any file was stopped, the first such
            // says so, as the next file does one at a time.
            if (cancel_told) continue;
            outcome.cancelled = true;
        }
        cancel_told |= outcome.cancelled;
        hold.unlock();
        shown = std::max(shown, job_permille(index + 1, count, 0, 0));
        reports.file_done(index, outcome);
    }
    for (std::thread& worker : workers)
        worker.join();
    reports.job_done();
}

MainFormLogic::FileOutcome MainFormLogic::reformat_one(TFQmFDataModule& module, const JobError& last_error,
                                                       bool& has_error, std::size_t index,
                                                       const ByteProgress& progress) {
    FileOutcome outcome;
    const std::string& path = m_job_files[index];
    if (!nivlo::file_exists(path)) {
        outcome.error.reason = std::string(nivlo::text::kXmlFileNotFound);
        return outcome;
    }
    module.set_byte_progress([&](std::int64_t position, std::int64_t size) {
        if (m_cancel) throw JobCancelled{};
        progress(position, size);
    });
    has_error = false;
    try {
        outcome.ok = module.ReformatFile(
            path, m_indent, m_batch ? nivlo::batch::batch_backup_name(path) : m_backup_name, m_backup);
        outcome.changed = outcome.ok && !module.left_unchanged();
    } catch (const JobCancelled&) {
        // The job unwound before it replaced the file: the original is untouched, and the
        // temporary file is gone with the save that made it.
        outcome.cancelled = true;
    }
    module.set_byte_progress(nullptr);
    if (has_error) outcome.error = last_error;
    return outcome;
}

void MainFormLogic::ShowProgress(int permille) {
    m_view.set_progress(permille);
}

void MainFormLogic::FileDone(std::size_t index, const FileOutcome& outcome) {
    if (outcome.cancelled)
        m_cancelled = true;
    else if (!outcome.ok)
        ++m_failed;
    else if (outcome.changed)
        ++m_reformatted;
    else
        ++m_unchanged;
    m_view.set_progress(job_permille(index + 1, m_job_files.size(), 0, 0));

    if (m_batch) {
        const JobError& e = outcome.error;
        m_view.set_list_result(index, outcome.cancelled
                                          ? std::string(nivlo::text::kResultCancelled)
                                          : batch_result_text(outcome.ok, outcome.changed,
                                                              e.reason.empty() ? e.text : e.reason, e.line,
                                                              e.column));
        return;
    }
    // One file: the box for a failure first, then the status bar, as the window always did.
    if (outcome.cancelled) return;
    if (!outcome.ok) {
        m_view.show_error_box(nivlo::text::error_box_text(m_job_files[index], outcome.error));
        m_view.set_status(std::string(nivlo::text::kStatusFailed));
        m_view.set_detail(nivlo::text::place_text(outcome.error.line, outcome.error.column), std::string());
        return;
    }
    m_view.set_status(std::string(nivlo::text::kStatusDone));
    // A file left as it was is not backed up either.
    const std::string tooltip =
        outcome.changed && m_backup
            ? nivlo::msg::format_message(nivlo::text::kBackupMadeHint, {m_backup_name})
            : std::string();
    m_view.set_detail(
        std::string(outcome.changed ? nivlo::text::kDetailChanged : nivlo::text::kDetailUnchanged), tooltip);
}

void MainFormLogic::JobDone() {
    WaitForJob();
    m_running = false;
    m_view.set_running(false);
    UpdateSpaceEnabled();
    UpdateBackupEnabled();
    if (m_cancelled) m_view.set_status(std::string(nivlo::text::kStatusCancelled));
    if (m_batch) {
        if (!m_cancelled)
            m_view.set_status(
                std::string(m_failed == 0 ? nivlo::text::kStatusDone : nivlo::text::kStatusFailed));
        m_view.set_detail(batch_summary_text(m_reformatted, m_unchanged, m_failed), std::string());
    }
    m_view.process_pending_events();
}

std::string batch_result_text(bool ok, bool changed, const std::string& reason, std::int64_t line,
                              std::int64_t column) {
    if (ok) return std::string(changed ? nivlo::text::kResultReformatted : nivlo::text::kResultUnchanged);
    std::string text(nivlo::text::kResultFailed);
    if (!reason.empty()) text += "  " + reason;
    const std::string place = nivlo::text::place_text(line, column);
    if (!place.empty()) text += " (" + place + ")";
    return text;
}

int job_permille(std::size_t index, std::size_t count, std::int64_t position, std::int64_t size) {
    if (count == 0) return 0;
    // Clamped so that a position past size cannot reach into the next file's share. A size of 0 or
    // less counts as the file's start.
    const double in_file =
        size > 0 ? static_cast<double>(std::clamp<std::int64_t>(position, 0, size)) / size : 0.0;
    // Each file has an equal share whatever its size: halfway through index 1 of 4 is 1.5 * 1000 /
    // 4 = 375. Fractions are cut off, so 1 of 3 gives 333, and 3 of 3 the full 1000.
    return static_cast<int>((static_cast<double>(index) + in_file) * 1000.0 / static_cast<double>(count));
}

std::string batch_summary_text(int reformatted, int unchanged, int failed) {
    return nivlo::msg::format_message(
        nivlo::text::kBatchSummary,
        {std::to_string(reformatted), std::to_string(unchanged), std::to_string(failed)});
}
