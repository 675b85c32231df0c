// What the main window does, apart from any toolkit: the start sequence, the enabling rules, the
// backup name, drops, the command-line arguments, the list of files for a batch and the start
// button's flow. The Qt window and the
// Win32 window are views that show the controls and forward their events here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    // The list of files for a batch: rows appended at its end with an empty result, all rows
    // removed, and the result column of one row.
    virtual void add_list_rows(const std::vector<std::string>& paths) = 0;
    virtual void clear_list() = 0;
    virtual void set_list_result(std::size_t row, const std::string& text) = 0;
};

// What the status bar's second panel is made wide enough for, so that its width stays put for
// almost any file: both outcomes and the place of a fault deep in a large file.
std::vector<std::string> detail_panel_samples();

class MainFormLogic {
  public:
    // arguments: the command line without the program name. The data module must outlive this.
    // The logic shows the data module's errors while it lives.
    MainFormLogic(MainFormView& view, TFQmFDataModule& data_module, std::vector<std::string> arguments);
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

    void UpdateSpaceEnabled();
    void UpdateBackupEnabled();
    // One tab, or as many spaces as the spin field says when "スペース" is chosen.
    std::string BuildIndentString() const;
    void SetTargetFile(const std::string& path);
    // The backup field gets path with its extension replaced by ".bak"; the status texts empty.
    void UpdateBackupName(const std::string& path);
    // Runs the job on the named file. The first status panel says how it ended (正常終了 /
    // 異常終了); the second, after a success, whether the file changed (変更あり / 変更なし, with the
    // backup's name in its tooltip when one was made), and after a failure in the file, where.
    void StartReformat();
    // Adds files to the list, and the files a folder holds that match the pattern (in its
    // subfolders too when ticked); a path already listed is not listed twice. A folder that
    // cannot be read is named in a message box.
    void AddToList(const std::vector<std::string>& paths);
    // Re-indents every listed file with the window's settings, each backed up to its whole name
    // plus ".bak" when backups are asked for. A file that fails is left as it was, its result
    // and reason go into its row, and the others go on; the status bar sums up.
    void StartBatch();
    const std::vector<std::string>& listed_files() const { return m_listed; }

  private:
    MainFormView& m_view;
    TFQmFDataModule& m_data_module;
    const std::vector<std::string> m_arguments;
    // The file the running job works on, and the place of its last error (line 0: none).
    std::string m_job_file;
    std::int64_t m_error_line = 0, m_error_column = 0;
    // In a batch an error is noted for its row instead of being shown in a box that would stop it.
    bool m_in_batch = false;
    std::string m_error_reason;
    std::vector<std::string> m_listed;
};

// The result column for a file of a batch: "整形しました", "変更なし", or "異常終了" with the kind
// of fault (the message when it has none) and its place.
std::string batch_result_text(bool ok, bool changed, const std::string& reason, std::int64_t line,
                              std::int64_t column);
// "12 件整形、3 件変更なし、1 件エラー".
std::string batch_summary_text(int reformatted, int unchanged, int failed);
