#include "main_form_logic.h"

#include <algorithm>
#include <utility>

#include "error_texts.h"
#include "file_util.h"
#include "file_walk.h"
#include "messages.h"
#include "qm_f_data_module.h"
#include "texts.h"
#include "window_texts.h"

std::vector<std::string> detail_panel_samples() {
    return {std::string(nivlo::text::kDetailChanged), std::string(nivlo::text::kDetailUnchanged),
            nivlo::text::place_text(99999, 9999)};
}

MainFormLogic::MainFormLogic(MainFormView& view, TFQmFDataModule& data_module,
                             std::vector<std::string> arguments)
    : m_view(view), m_data_module(data_module), m_arguments(std::move(arguments)) {
    m_data_module.set_error_handler([this](const JobError& error) {
        m_error_line = error.line;
        m_error_column = error.column;
        if (m_in_batch)
            m_error_reason = error.reason.empty() ? error.text : error.reason;
        else
            m_view.show_error_box(nivlo::text::error_box_text(m_job_file, error));
    });
}

MainFormLogic::~MainFormLogic() {
    // The data module lives on after the window; it must not call back into a destroyed one.
    m_data_module.set_error_handler(nullptr);
}

void MainFormLogic::FormShow() {
    m_view.select_tab();
    m_view.set_backup_ticked(false);
    m_view.set_pattern(std::string(nivlo::batch::kDefaultPattern));
    m_view.set_subfolders_ticked(false);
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
    StartReformat();
}

void MainFormLogic::FBackup_chkClick() {
    UpdateBackupEnabled();
}

void MainFormLogic::FFile_txtChange() {
    UpdateBackupName(m_view.file_name());
}

void MainFormLogic::WMDropFiles(const std::vector<std::string>& dropped) {
    if (dropped.size() == 1 && !nivlo::directory_exists(dropped.front())) {
        if (nivlo::file_exists(dropped.front())) SetTargetFile(dropped.front());
        return;
    }
    AddToList(dropped);
}

void MainFormLogic::FilesChosen(const std::vector<std::string>& chosen) {
    if (chosen.size() == 1)
        m_view.set_file_name(chosen.front());
    else
        AddToList(chosen);
}

void MainFormLogic::FClear_btnClick() {
    m_listed.clear();
    m_view.clear_list();
    m_view.set_status(std::string());
    m_view.set_detail(std::string(), std::string());
}

void MainFormLogic::AddToList(const std::vector<std::string>& paths) {
    std::vector<std::string> found;
    std::vector<nivlo::batch::WalkFailure> failures;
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
        if (std::find(added.begin(), added.end(), path) != added.end()) continue;
        added.push_back(std::move(path));
    }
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
    return count > 0 ? std::string(static_cast<std::size_t>(count), ' ') : std::string();
}

void MainFormLogic::SetTargetFile(const std::string& path) {
    m_view.set_file_name(path);
    UpdateBackupName(path);
}

void MainFormLogic::UpdateBackupName(const std::string& path) {
    m_view.set_backup_name(default_backup_name(path));
    m_view.set_status(std::string());
    m_view.set_detail(std::string(), std::string());
}

void MainFormLogic::StartReformat() {
    if (!m_listed.empty()) {
        StartBatch();
        return;
    }
    const std::string file_name = m_view.file_name();
    if (!nivlo::file_exists(file_name)) {
        m_view.show_message_box(std::string(nivlo::text::kXmlFileNotFound));
        return;
    }

    // The job blocks the window, so the busy text has to be painted now or never.
    m_view.set_status(std::string(nivlo::text::kStatusBusy));
    m_view.set_detail(std::string(), std::string());
    m_view.process_pending_events();

    const std::string backup_name = m_view.backup_name();
    const bool backup = m_view.backup_ticked();
    const std::string indent = BuildIndentString();

    m_job_file = file_name;
    m_error_line = m_error_column = 0;
    const bool ok = m_data_module.ReformatFile(file_name, indent, backup_name, backup);

    m_view.set_status(std::string(ok ? nivlo::text::kStatusDone : nivlo::text::kStatusFailed));
    if (ok) {
        const bool changed = !m_data_module.left_unchanged();
        // A file left as it was is not backed up either.
        const std::string tooltip =
            changed && backup ? nivlo::msg::format_message(nivlo::text::kBackupMadeHint, {backup_name})
                              : std::string();
        m_view.set_detail(std::string(changed ? nivlo::text::kDetailChanged : nivlo::text::kDetailUnchanged),
                          tooltip);
    } else {
        m_view.set_detail(nivlo::text::place_text(m_error_line, m_error_column), std::string());
    }
    m_view.process_pending_events();
}

void MainFormLogic::StartBatch() {
    m_view.set_status(std::string(nivlo::text::kStatusBusy));
    m_view.set_detail(std::string(), std::string());
    for (std::size_t row = 0; row < m_listed.size(); ++row)
        m_view.set_list_result(row, std::string());
    m_view.process_pending_events();

    const bool backup = m_view.backup_ticked();
    const std::string indent = BuildIndentString();
    int reformatted = 0, unchanged = 0, failed = 0;
    m_in_batch = true;
    for (std::size_t row = 0; row < m_listed.size(); ++row) {
        const std::string& path = m_listed[row];
        m_job_file = path;
        m_error_line = m_error_column = 0;
        m_error_reason.clear();
        bool ok = false;
        if (nivlo::file_exists(path))
            ok = m_data_module.ReformatFile(path, indent, nivlo::batch::batch_backup_name(path), backup);
        else
            m_error_reason = std::string(nivlo::text::kXmlFileNotFound);
        const bool changed = ok && !m_data_module.left_unchanged();
        if (!ok)
            ++failed;
        else if (changed)
            ++reformatted;
        else
            ++unchanged;
        m_view.set_list_result(row,
                               batch_result_text(ok, changed, m_error_reason, m_error_line, m_error_column));
        m_view.process_pending_events();
    }
    m_in_batch = false;

    m_view.set_status(std::string(failed == 0 ? nivlo::text::kStatusDone : nivlo::text::kStatusFailed));
    m_view.set_detail(batch_summary_text(reformatted, unchanged, failed), std::string());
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

std::string batch_summary_text(int reformatted, int unchanged, int failed) {
    return nivlo::msg::format_message(
        nivlo::text::kBatchSummary,
        {std::to_string(reformatted), std::to_string(unchanged), std::to_string(failed)});
}
