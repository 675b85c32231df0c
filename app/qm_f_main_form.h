// The main window: names an XML file, chooses the indent and the backup, and runs the reformat job.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QMainWindow>
#include <QMessageBox>
#include <QRect>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "main_form_logic.h"
#include "qm_file_name_edit.h"
#include "qm_job_thread.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStatusBar;
class QToolButton;
class QTreeWidget;
class TFQmFDataModule;

// The application's one window, a Qt view over MainFormLogic. The job it drives belongs to the
// data module, which must outlive it.
class TFQmMainForm : public QMainWindow, private MainFormView {
    Q_OBJECT

  public:
    // arguments: the command line without the program name. settings_file: the INI file the
    // settings are kept in; empty for the user's own (nivlo.ini under the configuration folder).
    TFQmMainForm(TFQmFDataModule& data_module, QStringList arguments, QString settings_file = QString(),
                 QWidget* parent = nullptr);
    ~TFQmMainForm() override;

    // Handlers, named after the control and the event that fire them.
    void FormShow();
    void FIndent_rgrpClick();
    void FStart_btnClick();
    void FBackup_chkClick();
    void FFile_txtChange();
    void FClear_btnClick();
    void FCancel_btnClick();
    // Files and folders dropped onto the window: one existing file goes into the field, more or a
    // folder into the list.
    void WMDropFiles(const QMimeData& dropped);

    void UpdateSpaceEnabled();
    void UpdateBackupEnabled();
    // One tab, or as many spaces as the spin field says when "spaces" is chosen.
    std::string BuildIndentString() const;
    void SetTargetFile(const QString& path);
    // The backup field gets path with its extension replaced by ".bak"; the status text empties.
    void UpdateBackupName(const QString& path);
    void StartReformat();

    // The text of the status bar's first panel.
    QString status_text() const;
    // Whether a job started by the window has not yet ended.
    bool job_running() const { return m_logic.running(); }
    void set_dialog_runner(DialogRunner runner);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // MainFormView: the controls as the shared logic sees them.
    std::string file_name() const override;
    void set_file_name(const std::string& path) override;
    std::string backup_name() const override;
    void set_backup_name(const std::string& path) override;
    bool spaces_selected() const override;
    void select_tab() override;
    void select_spaces(int count) override;
    int space_count() const override;
    bool backup_ticked() const override;
    void set_backup_ticked(bool ticked) override;
    void set_space_enabled(bool enabled) override;
    void set_backup_name_enabled(bool enabled) override;
    void set_status(const std::string& text) override;
    void process_pending_events() override;
    void show_message_box(const std::string& text) override;
    void show_error_box(const std::string& text) override;
    void set_detail(const std::string& text, const std::string& tooltip) override;
    std::string pattern() const override;
    void set_pattern(const std::string& pattern) override;
    bool subfolders_ticked() const override;
    void set_subfolders_ticked(bool ticked) override;
    bool keep_text_ticked() const override;
    void set_keep_text_ticked(bool ticked) override;
    LineEnd line_end() const override;
    void set_line_end(LineEnd line_end) override;
    int blank_lines() const override;
    void set_blank_lines(int count) override;
    bool attribute_breaks_ticked() const override;
    void set_attribute_breaks_ticked(bool ticked) override;
    bool strict_ticked() const override;
    void set_strict_ticked(bool ticked) override;
    void add_list_rows(const std::vector<std::string>& paths) override;
    void clear_list() override;
    void set_list_result(std::size_t row, const std::string& text) override;
    void post(std::function<void()> task) override;
    void set_running(bool running) override;
    void set_progress(int permille) override;
    bool ask_yes_no(const std::string& text) override;
    nivlo::settings::WindowPlace window_place() const override;
    void set_window_place(const nivlo::settings::WindowPlace& place) override;
    nivlo::settings::Values load_settings() override;
    void save_settings(const nivlo::settings::Values& values) override;

    // A length of the design, drawn at a 12-pixel font, at the window's font.
    int scaled(int design_pixels) const;
    // The design's gap below a row design_height tall, less what the row is taller at this font:
    // the next row starts where the design has it, unless the rows above need the room.
    int gap_below(int height, int design_height, int design_gap) const;
    void create_controls();
    void create_indent_group();
    // The grid of the folder search's and the job's options.
    QGridLayout* create_options();
    void create_status_bar();
    void create_tab_order();
    void connect_job_thread();
    // Hands the job's reports that have come since the last time to the logic, in their order.
    void show_pending_reports();
    void set_status_text(const QString& text);
    void show_message(QMessageBox::Icon icon, const QString& text);

    TFQmFDataModule& m_data_module;
    // Before the logic, which waits for its job when it ends.
    QmJobThread m_job_thread;
    MainFormLogic m_logic;
    DialogRunner m_run_dialog;
    QString m_settings_file;
    // The job's reports not yet shown: the outcomes, the last progress after them (-1: none).
    std::vector<std::pair<std::size_t, MainFormLogic::FileOutcome>> m_pending_files;
    int m_pending_progress = -1;
    QTimer m_report_timer;
    bool m_scroll_to_results = true;

    QWidget* m_client = nullptr;
    QLabel* Label1 = nullptr;
    QGroupBox* FIndent_rgrp = nullptr;
    QRadioButton* m_tab_item = nullptr;
    QRadioButton* m_space_item = nullptr;
    QPushButton* FStart_btn = nullptr;
    FileNameEdit* FFile_txt = nullptr;
    QStatusBar* FStatusBar = nullptr;
    QLabel* m_status_panel = nullptr;
    QLabel* m_second_panel = nullptr;
    // The second panel's width for the texts it usually shows.
    int m_detail_width = 0;
    QSpinBox* FSpace_txt = nullptr;
    QCheckBox* FBackup_chk = nullptr;
    QLineEdit* FBackup_txt = nullptr;
    QLabel* m_pattern_label = nullptr;
    QLineEdit* FPattern_txt = nullptr;
    QCheckBox* FSubfolders_chk = nullptr;
    QTreeWidget* FFiles_lst = nullptr;
    QPushButton* FClear_btn = nullptr;
    QPushButton* FCancel_btn = nullptr;
    QCheckBox* FKeepText_chk = nullptr;
    QComboBox* FLineEnd_cmb = nullptr;
    QSpinBox* FBlank_txt = nullptr;
    QCheckBox* FAttrBreaks_chk = nullptr;
    QCheckBox* FStrict_chk = nullptr;
    QProgressBar* m_progress = nullptr;
};
