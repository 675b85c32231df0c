// The main window on Windows: native controls as a view over MainFormLogic, with the same texts,
// positions, anchors, focus order and rules as the Qt window.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "main_form_logic.h"
#include "win32_layout.h"

class TFQmFDataModule;

// Shows a message box (owner, text, MB_ flags) and returns its result; tests swap it so that no
// box blocks them.
using MessageBoxRunner = std::function<int(HWND, const std::wstring&, UINT)>;

class Win32MainForm : private MainFormView {
  public:
    // Control identifiers, also what tests find the controls by.
    enum ControlId : int {
        kLabel1 = 100,
        kIndentGroup,
        kTabItem,
        kSpaceItem,
        kStartButton,
        kFileEdit,
        kBrowseButton,
        kStatusBar,
        kSpaceEdit,
        kSpaceUpDown,
        kBackupCheck,
        kBackupEdit,
        kPatternLabel,
        kPatternEdit,
        kSubfoldersCheck,
        kFileList,
        kClearButton,
        kCancelButton,
        kProgressBar,
        kKeepTextCheck,
        kLineEndLabel,
        kLineEndCombo,
        kAttributeBreaksCheck,
        kBlankLabel,
        kBlankEdit,
        kBlankUpDown,
        kBlankAfterLabel,
        kStrictCheck,
    };

    // arguments: the command line without the program name. The data module must outlive this.
    // settings_file: the INI file the settings are kept in; empty for nivlo.ini beside the program
    // when its folder may be written, else under the user's application data.
    Win32MainForm(TFQmFDataModule& data_module, std::vector<std::string> arguments,
                  std::string settings_file = std::string());
    ~Win32MainForm() override;
    Win32MainForm(const Win32MainForm&) = delete;
    Win32MainForm& operator=(const Win32MainForm&) = delete;

    // Creates the window, centred on the screen; false when the system refuses.
    bool create();
    // Shows the window; the first showing runs FormShow.
    void show(int how);
    HWND handle() const { return m_window; }
    HWND control(ControlId id) const { return ::GetDlgItem(m_window, id); }
    // The text of the status bar's first panel, in UTF-8.
    std::string status_text() const;
    // Whether a job started by the window has not yet ended.
    bool job_running() const { return m_logic.running(); }
    // The text of the status bar's second panel, in UTF-8.
    std::string detail_text() const;
    void set_message_box_runner(MessageBoxRunner runner) { m_run_box = std::move(runner); }
    // The name of the font the window uses (the first installed of the Japanese gothic choices).
    const std::wstring& font_name() const { return m_font_name; }
    // The tooltip control that shows the hints of the controls and of the second status panel.
    HWND tooltip() const { return m_tooltip; }
    // Draws the window in a font of this height at 96 dots per inch (12 by default), laid out
    // anew and sized for it.
    void set_font_pixels(int pixels);
    // The client area the window opens with at its font and resolution.
    nivlo::win32::Size natural_client_size() const { return nivlo::win32::natural_size(m_metrics); }

    // Runs the message loop until the window is closed; returns the exit code.
    static int run_message_loop(HWND window);

  private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle_message(UINT message, WPARAM w, LPARAM l);
    void create_controls();
    void create_tooltips();
    void apply_font();
    // Measures the font and the texts the layout is worked out from.
    void measure();
    void apply_layout();
    // The window's size for a client area of this size, at its resolution.
    SIZE outer_size(nivlo::win32::Size client) const;
    // Sizes the status bar's panels for the font and what the second one shows.
    void layout_status_bar();
    void on_command(int id, int code);
    void on_drop(HDROP drop);
    // Gives the list's path column what the result column leaves of its width.
    void size_list_columns();
    void browse();
    int scale(int pixels) const;

    // MainFormView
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

    // Runs what the job's thread posted, in the order it came.
    void run_posted_tasks();
    // Moves the progress bar to the value last reported.
    void show_progress();

    TFQmFDataModule& m_data_module;
    // What the job's thread posted and the window has yet to run, and whether a message to run it
    // is on its way. Before the logic, so that they outlive its thread.
    std::mutex m_posted_lock;
    std::deque<std::function<void()>> m_posted;
    bool m_wake_posted = false;
    // Read by the job's thread to post to; null once the window is gone.
    std::atomic<HWND> m_window = nullptr;
    MainFormLogic m_logic;
    MessageBoxRunner m_run_box;
    const std::string m_settings_file;
    HWND m_tooltip = nullptr;
    HFONT m_font = nullptr;
    std::wstring m_font_name;
    UINT m_dpi = 96;
    // The font's height at 96 dots per inch, in pixels.
    int m_font_pixels = 12;
    nivlo::win32::LayoutMetrics m_metrics;
    nivlo::win32::Layout m_layout;
    bool m_shown = false;
    // When the list last scrolled to a finished row, and how many rows it has (the last always shows).
    ULONGLONG m_last_scroll = 0;
    std::size_t m_scroll_rows = 0;
    // The progress last reported, when the bar last moved, and whether its timer is set.
    int m_progress = 0;
    ULONGLONG m_progress_shown_at = 0;
    bool m_progress_timer = false;
};
