// What the main window does, apart from any toolkit: the start sequence, the enabling rules, the
// backup name, drops, the command-line arguments, the list of files for a batch and the start
// button's flow. The Qt window and the
// Win32 window are views that show the controls and forward their events here.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qm_f_data_module.h"
#include "window_settings.h"

class TFQmFDataModule;

// The controls as the logic sees them. Texts are the file system's bytes (UTF-8 on Windows and
// on UTF-8 Linux systems).
class MainFormView {
  public:
    virtual ~MainFormView() = default;

    virtual std::string file_name() const = 0;
    // Sets the file-name field; the view may report the change through FFile_txtChange, as it
    // does for typing.
    virtual void set_file_name(const std::string& path) = 0;
    virtual std::string backup_name() const = 0;
    virtual void set_backup_name(const std::string& path) = 0;
    // Item 1 ("スペース") of the indent group is selected.
    virtual bool spaces_selected() const = 0;
    // Selects item 0 ("タブ"); the view reports the change through FIndent_rgrpClick.
    virtual void select_tab() = 0;
    // Selects item 1 ("スペース") with count in the spin field, reported the same way.
    virtual void select_spaces(int count) = 0;
    virtual int space_count() const = 0;
    virtual bool backup_ticked() const = 0;
    // Ticks or unticks the check box; the view may report the change through FBackup_chkClick.
    virtual void set_backup_ticked(bool ticked) = 0;
    virtual void set_space_enabled(bool enabled) = 0;
    virtual void set_backup_name_enabled(bool enabled) = 0;
    // Sets the text of the status bar's first panel.
    virtual void set_status(const std::string& text) = 0;
    // Paints what changed before a long job: pending events, but no user input.
    virtual void process_pending_events() = 0;
    // The message box with the application title as caption and a single OK button.
    virtual void show_message_box(const std::string& text) = 0;
    // The same box with the error icon, for a job that failed.
    virtual void show_error_box(const std::string& text) = 0;
    // Sets the text of the status bar's second panel, and its tooltip (none when empty). The panel
    // shows the whole text: at least as wide as detail_panel_samples() need, wider for a longer one.
    virtual void set_detail(const std::string& text, const std::string& tooltip) = 0;

    // The pattern folders are searched with (";"-separated parts) and whether their subfolders are too.
    virtual std::string pattern() const = 0;
    virtual void set_pattern(const std::string& pattern) = 0;
    virtual bool subfolders_ticked() const = 0;
    virtual void set_subfolders_ticked(bool ticked) = 0;
    // The job's options: keep text, the line end, the empty lines kept, the attribute breaks kept.
    virtual bool keep_text_ticked() const = 0;
    virtual void set_keep_text_ticked(bool ticked) = 0;
    virtual LineEnd line_end() const = 0;
    virtual void set_line_end(LineEnd line_end) = 0;
    virtual int blank_lines() const = 0;
    virtual void set_blank_lines(int count) = 0;
    virtual bool attribute_breaks_ticked() const = 0;
    virtual void set_attribute_breaks_ticked(bool ticked) = 0;
    // Whether a file that is not well-formed XML is refused rather than re-indented.
    virtual bool strict_ticked() const = 0;
    virtual void set_strict_ticked(bool ticked) = 0;
    // The list of files for a batch: rows appended at its end with an empty result, all rows
    // removed, and the result column of one row.
    virtual void add_list_rows(const std::vector<std::string>& paths) = 0;
    virtual void clear_list() = 0;
    virtual void set_list_result(std::size_t row, const std::string& text) = 0;

    // Runs task on the window's thread, after whatever waits there already. Called from the job's
    // thread; a task posted to a window that is gone is dropped.
    virtual void post(std::function<void()> task) = 0;
    // While a job runs every control that would start or change one is disabled, the cancel
    // button is enabled and the progress bar shows; afterwards the other way round.
    virtual void set_running(bool running) = 0;
    // The progress bar, in thousandths of the whole job.
    virtual void set_progress(int permille) = 0;
    // A box with the question, yes and no; true for yes.
    virtual bool ask_yes_no(const std::string& text) = 0;

    // The window's outer rectangle as it stands, and a remembered one to take when it lies on a
    // screen there is now (else the window stays where it opened).
    virtual nivlo::settings::WindowPlace window_place() const = 0;
    virtual void set_window_place(const nivlo::settings::WindowPlace& place) = 0;
    // The stored settings, empty when there are none or they cannot be read; and storing them,
    // which may fail without a word: the window works on with what it shows.
    virtual nivlo::settings::Values load_settings() = 0;
    virtual void save_settings(const nivlo::settings::Values& values) = 0;
};

// What the status bar's second panel is made wide enough for, so that its width stays put for
// almost any file: both outcomes and the place of a fault deep in a large file.
std::vector<std::string> detail_panel_samples();

class MainFormLogic {
  public:
    // What became of one file of a job, handed from the job's thread to the window's.
    struct FileOutcome {
        bool ok = false;
        bool changed = false;
        bool cancelled = false;
        JobError error;
    };

    // What the job's thread tells while it runs, called on that thread: progress reports and one
    // file_done for each file it got to, in the files' order, then job_done once. Each must reach
    // the window's thread, in the same order, as ShowProgress, FileDone and JobDone.
    class Reports {
      public:
        virtual ~Reports() = default;
        virtual void progress(int permille) = 0;
        virtual void file_done(std::size_t index, const FileOutcome& outcome) = 0;
        virtual void job_done() = 0;
    };

    // How a view runs the job off the window's thread, when it has a way of its own (a toolkit's
    // threads and its queued signals). Without one the logic runs it on a std::thread and its
    // reports reach the window's thread through MainFormView::post.
    class Runner {
      public:
        virtual ~Runner() = default;
        // Calls logic.RunJob(reports) on another thread, with reports that pass each call on to
        // the window's thread, and returns at once.
        virtual void start(MainFormLogic& logic) = 0;
        // Returns once the job last started has returned from RunJob; at once when none runs.
        virtual void wait() = 0;
    };

    // arguments: the command line without the program name. The data module must outlive this,
    // and so must runner when one is given (nullptr: the logic's own thread). The logic shows the
    // data module's errors while it lives.
    MainFormLogic(MainFormView& view, TFQmFDataModule& data_module, std::vector<std::string> arguments,
                  Runner* runner = nullptr);
    ~MainFormLogic();
    MainFormLogic(const MainFormLogic&) = delete;
    MainFormLogic& operator=(const MainFormLogic&) = delete;

    // Handlers, named after the control and the event that fire them.
    void FormShow();
    void FIndent_rgrpClick();
    void FStart_btnClick();
    void FBackup_chkClick();
    void FFile_txtChange();
    // Files and folders dropped onto the window, in the order the drop lists them: one existing
    // file goes into the file field, as it always did; more, or a folder, go into the list.
    void WMDropFiles(const std::vector<std::string>& dropped);
    // Files chosen in the open dialog: one goes into the file field, several into the list.
    void FilesChosen(const std::vector<std::string>& chosen);
    void FClear_btnClick();
    // Stops the running job at its next block of input: the file it is working on stays exactly as
    // it was, the files already done stay done, and the rest are not started.
    void FCancel_btnClick();
    // Whether the window may close: no job runs, or the user agreed to stop it, which is then
    // stopped and waited for. When it may, the settings are stored.
    bool FormCloseQuery();
    // Stores the window's settings and place, as they stand.
    void SaveSettings();

    void UpdateSpaceEnabled();
    void UpdateBackupEnabled();
    // One tab, or as many spaces as the spin field says when "スペース" is chosen.
    std::string BuildIndentString() const;
    void SetTargetFile(const std::string& path);
    // The backup field gets path with its extension replaced by ".bak"; the status texts empty.
    void UpdateBackupName(const std::string& path);
    // Starts the job on the named file, on a thread of its own. The first status panel says how it
    // ended (正常終了 / 異常終了); the second, after a success, whether the file changed (変更あり /
    // 変更なし, with the backup's name in its tooltip when one was made), and after a failure in
    // the file, where.
    void StartReformat();
    // Adds files to the list, and the files a folder holds that match the pattern (in its
    // subfolders too when ticked); a path already listed is not listed twice. A folder that
    // cannot be read is named in a message box.
    void AddToList(const std::vector<std::string>& paths);
    // Starts re-indenting every listed file with the window's settings, each backed up to its whole
    // name plus ".bak" when backups are asked for. A file that fails is left as it was, its result
    // and reason go into its row, and the others go on; the status bar sums up.
    void StartBatch();
    const std::vector<std::string>& listed_files() const { return m_listed; }
    // Whether a job has started and its end has not yet been shown.
    bool running() const { return m_running; }
    // Waits for the job's thread to end; what it reported is still to reach the window's thread.
    void WaitForJob();
    // How many files of a batch are re-indented at once, each on a thread of its own; 1 (one after
    // the other) unless set. The outcomes are reported in the files' order all the same; a cancel
    // stops every file in progress, each left as it was, and starts no other. A batch that names
    // one file twice (through a link) goes one file after the other.
    void SetBatchJobs(unsigned jobs) { m_batch_jobs = std::max(1u, jobs); }

    // The job itself, on the thread a Runner gave it: each file in turn, each told to reports.
    void RunJob(Reports& reports);
    // On the window's thread, the job's reports: the progress bar, a file's outcome, and the end
    // of the job (which waits for its thread).
    void ShowProgress(int permille);
    void FileDone(std::size_t index, const FileOutcome& outcome);
    void JobDone();

  private:
    // Starts the job's thread on files. batch: the list's files (results in its rows, no box).
    void start_job(std::vector<std::string> files, bool batch);
    // The job's settings, given to each document that does its work.
    struct JobOptions {
        bool keep_text = false;
        LineEnd line_end = LineEnd::crlf;
        std::uint32_t blank_lines = 0;
        bool attribute_breaks = false;
        bool strict = false;
    };
    using ByteProgress = std::function<void(std::int64_t position, std::int64_t size)>;
    void configure(TFQmFDataModule& module) const;
    // A batch jobs files at once, each worker with a document of its own.
    void run_at_once(Reports& reports, unsigned jobs);
    // One file with module, whose error handler sets last_error and has_error; progress is told
    // the bytes read, on the thread that does it.
    FileOutcome reformat_one(TFQmFDataModule& module, const JobError& last_error, bool& has_error,
                             std::size_t index, const ByteProgress& progress);
    class PostedReports;

    MainFormView& m_view;
    TFQmFDataModule& m_data_module;
    const std::vector<std::string> m_arguments;
    Runner* const m_runner;
    std::vector<std::string> m_listed;

    // The running job: set before its thread starts and read only by it until it has ended.
    std::vector<std::string> m_job_files;
    bool m_batch = false;
    std::string m_indent;
    bool m_backup = false;
    std::string m_backup_name;
    JobOptions m_options;
    unsigned m_batch_jobs = 1;
    // The last error the data module reported, on the job's thread.
    JobError m_last_error;
    bool m_has_error = false;
    std::atomic<bool> m_cancel{false};
    // The logic's own thread, when no runner was given.
    std::thread m_worker;
    // On the window's thread: whether a job runs, and its counts so far.
    bool m_running = false;
    bool m_cancelled = false;
    int m_reformatted = 0, m_unchanged = 0, m_failed = 0;
};

// The result column for a file of a batch: "整形しました", "変更なし", or "異常終了" with the kind
// of fault (the message when it has none) and its place.
std::string batch_result_text(bool ok, bool changed, const std::string& reason, std::int64_t line,
                              std::int64_t column);
// The progress bar's thousandths: file index of count, position bytes of size into it.
int job_permille(std::size_t index, std::size_t count, std::int64_t position, std::int64_t size);
// "12 件整形、3 件変更なし、1 件エラー".
std::string batch_summary_text(int reformatted, int unchanged, int failed);
