#include "qm_f_main_form.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string_view>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "qm_f_data_module.h"
#include "texts.h"
#include "window_texts.h"

namespace {

using namespace nivlo::text;

// The design the window was drawn at: a 12-pixel font, a client area of 426 by 520 with the status
// bar's 19 rows at its bottom. Distances between controls are these pixels scaled to the font the
// window has, so that a larger font or a screen of more dots per inch keeps the proportions.
constexpr int kDesignFontPixels = 12;
constexpr int kClientWidth = 426;
constexpr int kClientHeight = 520;
constexpr int kStatusBarHeight = 19;
constexpr int kStatusPanelWidth = 100;
constexpr int kSecondPanelWidth = 50;
using nivlo::settings::kMaxSpaces;
// How long the job's reports wait to be shown together: the list and the bar still move some
// twenty times a second.
constexpr std::chrono::milliseconds kReportInterval{50};

QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The file system's own bytes for a path, so that the job opens exactly the file shown.
std::string native_path(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString from_native_path(const std::string& path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

// The arguments as the file system's bytes.
std::vector<std::string> native_paths(const QStringList& arguments) {
    std::vector<std::string> out;
    for (const QString& argument : arguments)
        out.push_back(native_path(argument));
    return out;
}

// The settings in file, or in the user's own nivlo.ini under the configuration folder.
std::unique_ptr<QSettings> open_settings(const QString& file) {
    if (file.isEmpty())
        return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                           QStringLiteral("Nivlo"), QStringLiteral("nivlo"));
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

// The Japanese gothic the window was drawn for, else an installed one with the same glyphs, so
// that no Japanese text falls back to a font without them; at the application's size (9 points,
// 12 pixels at 96 dots per inch, unless the desktop or the user asks for another).
QFont window_font() {
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("MS UI Gothic"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("IPAGothic"), QStringLiteral("IPAexGothic"),
                      QStringLiteral("Noto Sans CJK JP")});
    return font;
}

// The spin field. Only digits belong in it; with the Japanese input method open they would
// arrive as full-width characters that the field rejects, so the input method is reported off to
// the platform whenever the field has the focus.
class SpinField : public QSpinBox {
  public:
    explicit SpinField(QWidget* parent) : QSpinBox(parent) {
        setAttribute(Qt::WA_InputMethodEnabled, false);
        setInputMethodHints(Qt::ImhDigitsOnly);
    }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override {
        // The inner line edit would answer for itself and switch the input method back on.
        if (query == Qt::ImEnabled) return false;
        return QSpinBox::inputMethodQuery(query);
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------

TFQmMainForm::TFQmMainForm(TFQmFDataModule& data_module, QStringList arguments, QString settings_file,
                           QWidget* parent)
    : QMainWindow(parent), m_data_module(data_module),
      m_logic(*this, data_module, native_paths(arguments), &m_job_thread),
      m_run_dialog([](QDialog& dialog) { return dialog.exec(); }), m_settings_file(std::move(settings_file)) {
    setObjectName(QStringLiteral("FQmMainForm"));
    setWindowTitle(qtext(nivlo::text::kAppTitle));
    setFont(window_font());

    create_controls();
    create_status_bar();
    create_tab_order();
    connect_job_thread();
    // A batch of many small files takes as long as its waits for the disk: several at once, one a
    // processor, as the command line does.
    m_logic.SetBatchJobs(static_cast<unsigned>(std::max(1, QThread::idealThreadCount())));

    // The design's size at the design's font, larger for a larger one, never less than the
    // controls need, and no larger than the screen where it allows.
    QSize size(scaled(kClientWidth), scaled(kClientHeight));
    if (const QScreen* screen = this->screen()) size = size.boundedTo(screen->availableGeometry().size());
    resize(size.expandedTo(minimumSizeHint()));
    if (const QScreen* screen = this->screen()) {
        QRect frame(QPoint(0, 0), this->size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    setAcceptDrops(true);
}

TFQmMainForm::~TFQmMainForm() = default;

int TFQmMainForm::gap_below(int height, int design_height, int design_gap) const {
    return std::max(0, scaled(design_gap) - std::max(0, height - scaled(design_height)));
}

int TFQmMainForm::scaled(int design_pixels) const {
    const int font_pixels = QFontInfo(font()).pixelSize();
    return (design_pixels * font_pixels + kDesignFontPixels / 2) / kDesignFontPixels;
}

void TFQmMainForm::connect_job_thread() {
    // Queued: each report reaches this window's thread in the order the job made it. Outcomes
    // and progress wait there a moment and are shown together: a thousand small files finish in
    // about a second, and a list drawn once a file would cost the window more than the job.
    const QmJobWorker* worker = m_job_thread.worker();
    connect(
        worker, &QmJobWorker::progressed, this,
        [this](int permille) {
            m_pending_progress = permille;
            if (!m_report_timer.isActive()) m_report_timer.start();
        },
        Qt::QueuedConnection);
    connect(
        worker, &QmJobWorker::file_finished, this,
        [this](quint64 index, const MainFormLogic::FileOutcome& outcome) {
            m_pending_files.emplace_back(static_cast<std::size_t>(index), outcome);
            // The file's outcome moves the bar on by itself; a report before it is behind.
            m_pending_progress = -1;
            if (!m_report_timer.isActive()) m_report_timer.start();
        },
        Qt::QueuedConnection);
    connect(
        worker, &QmJobWorker::finished, this,
        [this] {
            show_pending_reports();
            m_logic.JobDone();
        },
        Qt::QueuedConnection);
    m_report_timer.setSingleShot(true);
    m_report_timer.setInterval(kReportInterval);
    connect(&m_report_timer, &QTimer::timeout, this, &TFQmMainForm::show_pending_reports);
}

void TFQmMainForm::show_pending_reports() {
    m_report_timer.stop();
    // Taken first: a box a file's outcome opens runs events, and reports may come meanwhile.
    std::vector<std::pair<std::size_t, MainFormLogic::FileOutcome>> files;
    files.swap(m_pending_files);
    const int progress = std::exchange(m_pending_progress, -1);
    m_scroll_to_results = false;
    for (const auto& [index, outcome] : files)
        m_logic.FileDone(index, outcome);
    m_scroll_to_results = true;
    // The row just finished stays in sight during a long batch.
    if (!files.empty())
        if (QTreeWidgetItem* item = FFiles_lst->topLevelItem(static_cast<int>(files.back().first)))
            FFiles_lst->scrollToItem(item);
    if (progress >= 0) m_logic.ShowProgress(progress);
}

void TFQmMainForm::create_controls() {
    m_client = new QWidget(this);
    setCentralWidget(m_client);
    // Every distance is the design's, scaled to the font; the controls take the sizes their texts
    // need, at least the design's.
    auto* column = new QVBoxLayout(m_client);
    column->setContentsMargins(scaled(16), scaled(16), scaled(17), scaled(10));
    column->setSpacing(0);
    // Made in the order of the focus chain's start, so that the focus starts on the indent's
    // items and comes back to them after the last control.
    create_indent_group();
    FStart_btn = new QPushButton(qtext(kStartCaption), m_client);
    FStart_btn->setObjectName(QStringLiteral("FStart_btn"));
    FStart_btn->setToolTip(qtext(kStartHint));
    connect(FStart_btn, &QPushButton::clicked, this, &TFQmMainForm::FStart_btnClick);

    Label1 = new QLabel(qtext(kFileLabel), m_client);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(Label1);
    column->addSpacing(gap_below(Label1->sizeHint().height(), 12, 4));

    FFile_txt = new FileNameEdit(m_client);
    FFile_txt->setObjectName(QStringLiteral("FFile_txt"));
    FFile_txt->browse_button()->setFixedWidth(scaled(22));
    column->addWidget(FFile_txt);
    connect(FFile_txt, &FileNameEdit::text_changed, this, &TFQmMainForm::FFile_txtChange);
    connect(FFile_txt, &FileNameEdit::files_chosen, this,
            [this](const QStringList& paths) { m_logic.FilesChosen(native_paths(paths)); });
    column->addSpacing(gap_below(FFile_txt->sizeHint().height(), 20, 20));

    FSpace_txt = new SpinField(FIndent_rgrp);
    FSpace_txt->setObjectName(QStringLiteral("FSpace_txt"));
    FSpace_txt->setRange(0, kMaxSpaces);
    FSpace_txt->setValue(2);
    FSpace_txt->setMinimumWidth(scaled(49));
    static_cast<QGridLayout*>(FIndent_rgrp->layout())->addWidget(FSpace_txt, 1, 1, Qt::AlignVCenter);

    column->addWidget(FIndent_rgrp);
    column->addSpacing(gap_below(FIndent_rgrp->sizeHint().height(), 73, 15));

    FBackup_chk = new QCheckBox(qtext(kBackupCaption), m_client);
    FBackup_chk->setObjectName(QStringLiteral("FBackup_chk"));
    FBackup_chk->setToolTip(qtext(kBackupHint));
    column->addWidget(FBackup_chk, 0, Qt::AlignLeft);
    connect(FBackup_chk, &QCheckBox::toggled, this, &TFQmMainForm::FBackup_chkClick);
    column->addSpacing(gap_below(FBackup_chk->sizeHint().height(), 17, 2));

    FBackup_txt = new QLineEdit(m_client);
    FBackup_txt->setObjectName(QStringLiteral("FBackup_txt"));
    FBackup_txt->setToolTip(qtext(kBackupNameHint));
    // Files dropped here mean the file to re-indent, as anywhere else on the window.
    FBackup_txt->setAcceptDrops(false);
    column->addWidget(FBackup_txt);
    column->addSpacing(gap_below(FBackup_txt->sizeHint().height(), 20, 10));

    auto* pattern_row = new QHBoxLayout;
    pattern_row->setSpacing(scaled(8));
    m_pattern_label = new QLabel(qtext(kPatternLabel), m_client);
    m_pattern_label->setObjectName(QStringLiteral("FPattern_lbl"));
    m_pattern_label->setMinimumWidth(scaled(56));
    FPattern_txt = new QLineEdit(m_client);
    FPattern_txt->setObjectName(QStringLiteral("FPattern_txt"));
    FPattern_txt->setToolTip(qtext(kPatternHint));
    FPattern_txt->setAcceptDrops(false);
    pattern_row->addWidget(m_pattern_label);
    pattern_row->addWidget(FPattern_txt, 1);
    column->addLayout(pattern_row);
    column->addSpacing(gap_below(pattern_row->sizeHint().height(), 20, 6));

    QGridLayout* options = create_options();
    column->addLayout(options);
    // From the first row's top to the spin field's foot in the last.
    column->addSpacing(gap_below(options->sizeHint().height(), 302 - 235, 4));

    // One row per file: its path, and what became of it in the last batch. It takes whatever
    // height the window has beyond the other controls.
    FFiles_lst = new QTreeWidget(m_client);
    FFiles_lst->setObjectName(QStringLiteral("FFiles_lst"));
    FFiles_lst->setRootIsDecorated(false);
    FFiles_lst->setUniformRowHeights(true);
    FFiles_lst->setColumnCount(2);
    FFiles_lst->setHeaderLabels({qtext(kFileColumn), qtext(kResultColumn)});
    FFiles_lst->header()->setStretchLastSection(true);
    // The results are the news of a batch; a path cut short still has its whole in its tooltip.
    FFiles_lst->setColumnWidth(0, scaled(150));
    FFiles_lst->setAcceptDrops(false);
    FFiles_lst->setMinimumHeight(scaled(60));
    column->addWidget(FFiles_lst, 1);
    column->addSpacing(scaled(10));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(scaled(6));
    const QSize button_size(scaled(90), scaled(25));
    FClear_btn = new QPushButton(qtext(kClearCaption), m_client);
    FClear_btn->setObjectName(QStringLiteral("FClear_btn"));
    FClear_btn->setToolTip(qtext(kClearHint));
    connect(FClear_btn, &QPushButton::clicked, this, &TFQmMainForm::FClear_btnClick);
    FCancel_btn = new QPushButton(qtext(kCancelCaption), m_client);
    FCancel_btn->setObjectName(QStringLiteral("FCancel_btn"));
    FCancel_btn->setToolTip(qtext(kCancelHint));
    FCancel_btn->setEnabled(false);
    connect(FCancel_btn, &QPushButton::clicked, this, &TFQmMainForm::FCancel_btnClick);
    for (QPushButton* button : {FClear_btn, FCancel_btn, FStart_btn})
        button->setMinimumSize(button_size);
    buttons->addWidget(FClear_btn);
    buttons->addStretch(1);
    buttons->addWidget(FCancel_btn);
    buttons->addWidget(FStart_btn);
    column->addLayout(buttons);
}

void TFQmMainForm::create_indent_group() {
    FIndent_rgrp = new QGroupBox(qtext(kIndentCaption), m_client);
    FIndent_rgrp->setObjectName(QStringLiteral("FIndent_rgrp"));
    // One item per row. An item is only as wide as its caption: a click is taken on the caption
    // and its mark only, and the spin field beside the second item must stay clear of it. The
    // box's own frame and caption come on top of these margins.
    auto* indent = new QGridLayout(FIndent_rgrp);
    indent->setContentsMargins(scaled(5), 0, scaled(8), scaled(3));
    indent->setHorizontalSpacing(0);
    indent->setVerticalSpacing(0);
    m_tab_item = new QRadioButton(qtext(kTabItem), FIndent_rgrp);
    m_tab_item->setObjectName(QStringLiteral("FIndent_rgrp_item0"));
    m_space_item = new QRadioButton(qtext(kSpaceItem), FIndent_rgrp);
    m_space_item->setObjectName(QStringLiteral("FIndent_rgrp_item1"));
    indent->addWidget(m_tab_item, 0, 0, Qt::AlignLeft);
    indent->addWidget(m_space_item, 1, 0, Qt::AlignLeft);
    indent->setRowMinimumHeight(0, scaled(24));
    indent->setRowMinimumHeight(1, scaled(24));
    // The spin field starts where the design has it, or beside a longer caption.
    indent->setColumnMinimumWidth(0, scaled(80 - 8));
    indent->setColumnStretch(2, 1);
    connect(m_tab_item, &QRadioButton::toggled, this, [this](bool on) {
        if (on) FIndent_rgrpClick();
    });
    connect(m_space_item, &QRadioButton::toggled, this, [this](bool on) {
        if (on) FIndent_rgrpClick();
    });
}

QGridLayout* TFQmMainForm::create_options() {
    // Two columns: the ticks on the left; on the right the strict reading, the line end and the
    // empty lines, starting where the design has them or beside the widest tick.
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->setColumnMinimumWidth(0, scaled(200 - 16));
    grid->setColumnMinimumWidth(1, scaled(240 - 200));
    grid->setColumnStretch(3, 1);
    // Rows the design's 24 pixels apart while their controls fit.
    grid->setRowMinimumHeight(0, scaled(24));
    grid->setRowMinimumHeight(1, scaled(24));

    FSubfolders_chk = new QCheckBox(qtext(kSubfoldersCaption), m_client);
    FSubfolders_chk->setObjectName(QStringLiteral("FSubfolders_chk"));
    FSubfolders_chk->setToolTip(qtext(kSubfoldersHint));
    grid->addWidget(FSubfolders_chk, 0, 0, Qt::AlignLeft | Qt::AlignTop);

    FStrict_chk = new QCheckBox(qtext(kStrictCaption), m_client);
    FStrict_chk->setObjectName(QStringLiteral("FStrict_chk"));
    FStrict_chk->setToolTip(qtext(kStrictHint));
    grid->addWidget(FStrict_chk, 0, 1, 1, 3, Qt::AlignLeft | Qt::AlignTop);

    FKeepText_chk = new QCheckBox(qtext(kKeepTextCaption), m_client);
    FKeepText_chk->setObjectName(QStringLiteral("FKeepText_chk"));
    FKeepText_chk->setToolTip(qtext(kKeepTextHint));
    grid->addWidget(FKeepText_chk, 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto* line_end_label = new QLabel(qtext(kLineEndLabel), m_client);
    line_end_label->setObjectName(QStringLiteral("FLineEnd_lbl"));
    grid->addWidget(line_end_label, 1, 1, Qt::AlignLeft | Qt::AlignVCenter);
    FLineEnd_cmb = new QComboBox(m_client);
    FLineEnd_cmb->setObjectName(QStringLiteral("FLineEnd_cmb"));
    FLineEnd_cmb->setToolTip(qtext(kLineEndHint));
    FLineEnd_cmb->addItems({qtext(kLineEndCrLf), qtext(kLineEndLf), qtext(kLineEndKeep)});
    FLineEnd_cmb->setMinimumWidth(scaled(100));
    grid->addWidget(FLineEnd_cmb, 1, 2, Qt::AlignLeft | Qt::AlignVCenter);

    FAttrBreaks_chk = new QCheckBox(qtext(kAttributeBreaksCaption), m_client);
    FAttrBreaks_chk->setObjectName(QStringLiteral("FAttrBreaks_chk"));
    FAttrBreaks_chk->setToolTip(qtext(kAttributeBreaksHint));
    grid->addWidget(FAttrBreaks_chk, 2, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto* blank_before = new QLabel(qtext(kBlankLinesBefore), m_client);
    blank_before->setObjectName(QStringLiteral("FBlank_lbl"));
    grid->addWidget(blank_before, 2, 1, Qt::AlignLeft | Qt::AlignVCenter);
    FBlank_txt = new SpinField(m_client);
    FBlank_txt->setObjectName(QStringLiteral("FBlank_txt"));
    FBlank_txt->setToolTip(qtext(kBlankLinesHint));
    FBlank_txt->setRange(0, nivlo::settings::kMaxBlankLines);
    FBlank_txt->setMinimumWidth(scaled(49));
    auto* blank_after = new QLabel(qtext(kBlankLinesAfter), m_client);
    blank_after->setObjectName(QStringLiteral("FBlank_lbl2"));
    auto* blank = new QHBoxLayout;
    blank->setSpacing(scaled(5));
    blank->addWidget(FBlank_txt);
    blank->addWidget(blank_after);
    grid->addLayout(blank, 2, 2, 1, 2, Qt::AlignLeft | Qt::AlignVCenter);
    return grid;
}

void TFQmMainForm::create_status_bar() {
    FStatusBar = new QStatusBar(this);
    FStatusBar->setObjectName(QStringLiteral("FStatusBar"));
    m_status_panel = new QLabel(FStatusBar);
    m_status_panel->setObjectName(QStringLiteral("FStatusBar_panel0"));
    m_status_panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_second_panel = new QLabel(FStatusBar);
    m_second_panel->setObjectName(QStringLiteral("FStatusBar_panel1"));
    m_second_panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Each panel as wide as the design has it, or as its usual texts need at this font; measured
    // by the label itself, so that its frame and indent count too.
    const auto widest = [](QLabel* panel, int width, const std::vector<std::string>& samples) {
        for (const std::string& sample : samples) {
            panel->setText(qtext(sample));
            width = std::max(width, panel->sizeHint().width());
        }
        panel->clear();
        return width;
    };
    m_status_panel->setFixedWidth(widest(m_status_panel, scaled(kStatusPanelWidth),
                                         {std::string(kStatusBusy), std::string(kStatusDone),
                                          std::string(kStatusFailed), std::string(kStatusCancelled)}));
    m_detail_width = widest(m_second_panel, scaled(kSecondPanelWidth), detail_panel_samples());
    m_second_panel->setFixedWidth(m_detail_width);
    FStatusBar->addWidget(m_status_panel);
    FStatusBar->addWidget(m_second_panel);
    // The design's rows, or what the panels' text needs with the bar's own margins.
    FStatusBar->setFixedHeight(std::max(scaled(kStatusBarHeight), FStatusBar->sizeHint().height()));
    // The bytes of the file at hand within the files of the job; shown only while one runs.
    m_progress = new QProgressBar(FStatusBar);
    m_progress->setObjectName(QStringLiteral("FProgress"));
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(FStatusBar->height() - scaled(6));
    m_progress->hide();
    FStatusBar->addWidget(m_progress, 1);
    setStatusBar(FStatusBar);
}

void TFQmMainForm::create_tab_order() {
    QWidget* const chain[] = {m_tab_item,      m_space_item, FStart_btn,    FFile_txt->line_edit(),
                              FSpace_txt,      FBackup_chk,  FBackup_txt,   FPattern_txt,
                              FSubfolders_chk, FStrict_chk,  FKeepText_chk, FLineEnd_cmb,
                              FAttrBreaks_chk, FBlank_txt,   FFiles_lst,    FClear_btn,
                              FCancel_btn};
    for (std::size_t i = 1; i < std::size(chain); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

void TFQmMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Restoring a minimised window is not a new showing.
    if (!event->spontaneous()) FormShow();
}

void TFQmMainForm::select_spaces(int count) {
    FSpace_txt->setValue(count);
    m_space_item->setChecked(true);
}

nivlo::settings::WindowPlace TFQmMainForm::window_place() const {
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

void TFQmMainForm::set_window_place(const nivlo::settings::WindowPlace& place) {
    const QRect wanted(place.left, place.top, place.width, place.height);
    // Only onto a screen there is now: a screen unplugged since must not take the window with it.
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(wanted)) {
            setGeometry(wanted);
            return;
        }
    }
}

nivlo::settings::Values TFQmMainForm::load_settings() {
    const std::unique_ptr<QSettings> settings = open_settings(m_settings_file);
    nivlo::settings::Values values;
    // A file that does not parse gives what could be read of it, or nothing.
    for (const QString& key : settings->allKeys())
        if (!key.isEmpty()) values[key.toStdString()] = settings->value(key).toString().toStdString();
    return values;
}

void TFQmMainForm::save_settings(const nivlo::settings::Values& values) {
    const std::unique_ptr<QSettings> settings = open_settings(m_settings_file);
    for (const auto& [key, value] : values)
        settings->setValue(QString::fromStdString(key), QString::fromStdString(value));
    // A folder that may not be written keeps the old settings; nothing else depends on them.
    settings->sync();
}

void TFQmMainForm::closeEvent(QCloseEvent* event) {
    if (m_logic.FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

void TFQmMainForm::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TFQmMainForm::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TFQmMainForm::dropEvent(QDropEvent* event) {
    event->acceptProposedAction();
    WMDropFiles(*event->mimeData());
}

void TFQmMainForm::set_dialog_runner(DialogRunner runner) {
    FFile_txt->set_dialog_runner(runner);
    m_run_dialog = std::move(runner);
}

QString TFQmMainForm::status_text() const {
    return m_status_panel->text();
}

void TFQmMainForm::set_status_text(const QString& text) {
    m_status_panel->setText(text);
}

void TFQmMainForm::show_message(QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok, this);
    // Paths and messages may hold "<" (a message quotes tags): never take them for markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setFont(font());
    m_run_dialog(box);
}

// ---------------------------------------------------------------------------------------------

void TFQmMainForm::FormShow() {
    m_logic.FormShow();
}

void TFQmMainForm::FIndent_rgrpClick() {
    m_logic.FIndent_rgrpClick();
}

void TFQmMainForm::FStart_btnClick() {
    m_logic.FStart_btnClick();
}

void TFQmMainForm::FBackup_chkClick() {
    m_logic.FBackup_chkClick();
}

void TFQmMainForm::FFile_txtChange() {
    m_logic.FFile_txtChange();
}

void TFQmMainForm::FClear_btnClick() {
    m_logic.FClear_btnClick();
}

void TFQmMainForm::FCancel_btnClick() {
    m_logic.FCancel_btnClick();
}

void TFQmMainForm::WMDropFiles(const QMimeData& dropped) {
    std::vector<std::string> paths;
    for (const QUrl& url : dropped.urls())
        paths.push_back(native_path(url.toLocalFile()));
    m_logic.WMDropFiles(paths);
}

void TFQmMainForm::UpdateSpaceEnabled() {
    m_logic.UpdateSpaceEnabled();
}

void TFQmMainForm::UpdateBackupEnabled() {
    m_logic.UpdateBackupEnabled();
}

std::string TFQmMainForm::BuildIndentString() const {
    return m_logic.BuildIndentString();
}

void TFQmMainForm::SetTargetFile(const QString& path) {
    m_logic.SetTargetFile(native_path(path));
}

void TFQmMainForm::UpdateBackupName(const QString& path) {
    m_logic.UpdateBackupName(native_path(path));
}

void TFQmMainForm::StartReformat() {
    m_logic.StartReformat();
}

// ---------------------------------------------------------------------------------------------
// The controls as the shared logic sees them.

std::string TFQmMainForm::file_name() const {
    return native_path(FFile_txt->text());
}

void TFQmMainForm::set_file_name(const std::string& path) {
    FFile_txt->set_text(from_native_path(path));
}

std::string TFQmMainForm::backup_name() const {
    return native_path(FBackup_txt->text());
}

void TFQmMainForm::set_backup_name(const std::string& path) {
    FBackup_txt->setText(from_native_path(path));
}

bool TFQmMainForm::spaces_selected() const {
    return m_space_item->isChecked();
}

void TFQmMainForm::select_tab() {
    m_tab_item->setChecked(true);
}

int TFQmMainForm::space_count() const {
    return FSpace_txt->value();
}

bool TFQmMainForm::backup_ticked() const {
    return FBackup_chk->isChecked();
}

void TFQmMainForm::set_backup_ticked(bool ticked) {
    FBackup_chk->setChecked(ticked);
}

void TFQmMainForm::set_space_enabled(bool enabled) {
    FSpace_txt->setEnabled(enabled);
}

void TFQmMainForm::set_backup_name_enabled(bool enabled) {
    FBackup_txt->setEnabled(enabled);
}

void TFQmMainForm::set_status(const std::string& text) {
    set_status_text(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    m_status_panel->repaint();
}

void TFQmMainForm::process_pending_events() {
    // Input stays queued meanwhile: a second press must not start a job inside this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TFQmMainForm::show_message_box(const std::string& text) {
    show_message(QMessageBox::NoIcon, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void TFQmMainForm::show_error_box(const std::string& text) {
    show_message(QMessageBox::Critical, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void TFQmMainForm::set_detail(const std::string& text, const std::string& tooltip) {
    m_second_panel->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    m_second_panel->setToolTip(QString::fromUtf8(tooltip.data(), static_cast<qsizetype>(tooltip.size())));
    // A place beyond the samples (a line past 99999) widens the panel rather than being cut.
    m_second_panel->setFixedWidth(std::max(m_detail_width, m_second_panel->sizeHint().width()));
    m_second_panel->repaint();
}

std::string TFQmMainForm::pattern() const {
    return FPattern_txt->text().toStdString();
}

void TFQmMainForm::set_pattern(const std::string& pattern) {
    FPattern_txt->setText(QString::fromStdString(pattern));
    // Its start, where the kinds most used come, is what shows.
    FPattern_txt->setCursorPosition(0);
}

bool TFQmMainForm::subfolders_ticked() const {
    return FSubfolders_chk->isChecked();
}

void TFQmMainForm::set_subfolders_ticked(bool ticked) {
    FSubfolders_chk->setChecked(ticked);
}

void TFQmMainForm::add_list_rows(const std::vector<std::string>& paths) {
    QList<QTreeWidgetItem*> items;
    for (const std::string& path : paths) {
        auto* item = new QTreeWidgetItem({QDir::toNativeSeparators(from_native_path(path)), QString()});
        item->setToolTip(0, item->text(0));
        items.push_back(item);
    }
    FFiles_lst->addTopLevelItems(items);
}

void TFQmMainForm::clear_list() {
    FFiles_lst->clear();
}

void TFQmMainForm::set_list_result(std::size_t row, const std::string& text) {
    QTreeWidgetItem* item = FFiles_lst->topLevelItem(static_cast<int>(row));
    if (item == nullptr) return;
    const QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    item->setText(1, shown);
    item->setToolTip(1, shown);
    // The row just finished stays in sight, unless the outcomes come in a bunch (then the last).
    if (!text.empty() && m_scroll_to_results) FFiles_lst->scrollToItem(item);
}

void TFQmMainForm::post(std::function<void()> task) {
    // Queued to this window's thread; dropped with the window should it be gone by then.
    QMetaObject::invokeMethod(
        this, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

void TFQmMainForm::set_running(bool running) {
    QWidget* const controls[] = {FIndent_rgrp, m_tab_item,      m_space_item,    FStart_btn,
                                 FFile_txt,    FSpace_txt,      FBackup_chk,     FBackup_txt,
                                 FPattern_txt, FSubfolders_chk, FClear_btn,      FKeepText_chk,
                                 FLineEnd_cmb, FBlank_txt,      FAttrBreaks_chk, FStrict_chk};
    for (QWidget* control : controls)
        control->setEnabled(!running);
    FCancel_btn->setEnabled(running);
    setAcceptDrops(!running);
    m_progress->setVisible(running);
    if (running) FCancel_btn->setFocus();
}

void TFQmMainForm::set_progress(int permille) {
    m_progress->setValue(permille);
}

bool TFQmMainForm::ask_yes_no(const std::string& text) {
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(),
                    QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    box.setFont(font());
    return m_run_dialog(box) == QMessageBox::Yes;
}

bool TFQmMainForm::keep_text_ticked() const {
    return FKeepText_chk->isChecked();
}

void TFQmMainForm::set_keep_text_ticked(bool ticked) {
    FKeepText_chk->setChecked(ticked);
}

LineEnd TFQmMainForm::line_end() const {
    const int index = FLineEnd_cmb->currentIndex();
    return index == 1 ? LineEnd::lf : index == 2 ? LineEnd::keep : LineEnd::crlf;
}

void TFQmMainForm::set_line_end(LineEnd line_end) {
    FLineEnd_cmb->setCurrentIndex(line_end == LineEnd::lf ? 1 : line_end == LineEnd::keep ? 2 : 0);
}

int TFQmMainForm::blank_lines() const {
    return FBlank_txt->value();
}

void TFQmMainForm::set_blank_lines(int count) {
    FBlank_txt->setValue(count);
}

bool TFQmMainForm::attribute_breaks_ticked() const {
    return FAttrBreaks_chk->isChecked();
}

void TFQmMainForm::set_attribute_breaks_ticked(bool ticked) {
    FAttrBreaks_chk->setChecked(ticked);
}

bool TFQmMainForm::strict_ticked() const {
    return FStrict_chk->isChecked();
}

void TFQmMainForm::set_strict_ticked(bool ticked) {
    FStrict_chk->setChecked(ticked);
}
