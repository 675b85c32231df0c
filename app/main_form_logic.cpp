#include "main_form_logic.h"

#include <utility>

#include "error_texts.h"
#include "file_util.h"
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
    UpdateBackupEnabled();
    // Taken as it stands: the start button tests whether it exists.
    if (m_arguments.size() == 1) SetTargetFile(m_arguments.front());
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
    if (dropped.empty()) return;
    if (nivlo::file_exists(dropped.front())) SetTargetFile(dropped.front());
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
