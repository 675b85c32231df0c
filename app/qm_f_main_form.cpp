#include "qm_f_main_form.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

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

#include "qm_f_data_module.h"
#include "texts.h"
#include "window_texts.h"

namespace {

using namespace nivlo::text;

// The client area the control positions are measured in; the status bar takes its bottom rows.
// Below the single file's controls lie the pattern, the list of files for a batch and its button.
constexpr int kClientWidth = 426;
constexpr int kClientHeight = 520;
constexpr int kStatusBarHeight = 19;
constexpr int kStatusPanelWidth = 100;
constexpr int kSecondPanelWidth = 50;
// The spin field accepts any useful indent; an unbounded count would let one typed number
// allocate gigabytes of spaces per line.
constexpr int kMaxSpaces = 999;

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
// that no Japanese text falls back to a font without them.
QFont window_font() {
    QFont font;
    font.setFamilies({QStringLiteral("MS UI Gothic"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("IPAGothic"), QStringLiteral("IPAexGothic"),
                      QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(12);
    return font;
}

// A control keeps its design position but never cuts its own text: where the installed font is
// wider than the one the layout was drawn for, it grows to the right and downwards.
QRect fit_text(QWidget* widget, QRect design) {
    const QSize hint = widget->sizeHint();
    design.setWidth(std::max(design.width(), hint.width()));
    design.setHeight(std::max(design.height(), hint.height()));
    return design;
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

FileNameEdit::FileNameEdit(QWidget* parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_browse(new QToolButton(this)),
      m_run_dialog([](QDialog& dialog) { return dialog.exec(); }) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_edit);
    layout->addWidget(m_browse);

    m_browse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    m_browse->setFocusPolicy(Qt::NoFocus);
    m_browse->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_browse->setFixedWidth(22);
    setFocusProxy(m_edit);

    // Drops over the text land here rather than being inserted as text by the edit.
    m_edit->setAcceptDrops(false);
    setAcceptDrops(true);

    connect(m_edit, &QLineEdit::textChanged, this, &FileNameEdit::text_changed);
    connect(m_browse, &QToolButton::clicked, this, &FileNameEdit::browse);
}

QString FileNameEdit::text() const {
    return m_edit->text();
}

void FileNameEdit::set_text(const QString& text) {
    m_edit->setText(text);
}

void FileNameEdit::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void FileNameEdit::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void FileNameEdit::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) return;
    const QString path = urls.front().toLocalFile();
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    set_text(path);
}

void FileNameEdit::browse() {
    QFileDialog dialog(this, qtext(kOpenDialogTitle));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // Here "*.*" would hide every file whose name has no dot, so the second filter shows "*".
    QStringList filters{qtext(kXmlFilter)};
    // Qt's dialog takes the patterns of one filter apart at spaces.
    for (const OpenFilter& kind : kOpenFilters)
        filters << qtext(kind.caption) + QStringLiteral(" (") + qtext(kind.patterns).replace(u';', u' ') +
                       u')';
    filters << qtext(kAllFilesQtFilter);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.front());
    const QString current = text();
    if (!current.isEmpty()) {
        const QFileInfo info(current);
        if (info.absoluteDir().exists()) dialog.setDirectory(info.absolutePath());
    }
    if (m_run_dialog(dialog) != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.size() == 1)
        set_text(chosen.front());
    else if (!chosen.isEmpty())
        emit files_chosen(chosen);
}

// ---------------------------------------------------------------------------------------------

TFQmMainForm::TFQmMainForm(TFQmFDataModule& data_module, QStringList arguments, QString settings_file,
                           QWidget* parent)
    : QMainWindow(parent), m_data_module(data_module), m_logic(*this, data_module, native_paths(arguments)),
      m_run_dialog([](QDialog& dialog) { return dialog.exec(); }), m_settings_file(std::move(settings_file)) {
    setObjectName(QStringLiteral("FQmMainForm"));
    setWindowTitle(qtext(nivlo::text::kAppTitle));
    setFont(window_font());

    create_controls();
    create_status_bar();
    create_tab_order();

    resize(kClientWidth, kClientHeight);
    if (const QScreen* screen = this->screen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    setAcceptDrops(true);
}

TFQmMainForm::~TFQmMainForm() = default;

void TFQmMainForm::create_controls() {
    m_client = new QWidget(this);
    setCentralWidget(m_client);
    m_client->installEventFilter(this);
    constexpr Qt::Edges kLeftTop = Qt::LeftEdge | Qt::TopEdge;
    constexpr Qt::Edges kLeftTopRight = Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge;

    Label1 = new QLabel(qtext(kFileLabel), m_client);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(Label1, fit_text(Label1, {16, 16, 72, 12}), kLeftTop);

    FIndent_rgrp = new QGroupBox(qtext(kIndentCaption), m_client);
    FIndent_rgrp->setObjectName(QStringLiteral("FIndent_rgrp"));
    place(FIndent_rgrp, {16, 72, 393, 73}, kLeftTopRight);
    // One item per row, each row an equal share of the box below its caption. An item is only as
    // wide as its caption: a click is taken on the caption and its mark only, and the spin field
    // beside the second item must stay clear of it.
    m_tab_item = new QRadioButton(qtext(kTabItem), FIndent_rgrp);
    m_tab_item->setObjectName(QStringLiteral("FIndent_rgrp_item0"));
    place(m_tab_item, fit_text(m_tab_item, {8, 13, 0, 28}), kLeftTop);
    m_space_item = new QRadioButton(qtext(kSpaceItem), FIndent_rgrp);
    m_space_item->setObjectName(QStringLiteral("FIndent_rgrp_item1"));
    place(m_space_item, fit_text(m_space_item, {8, 41, 0, 28}), kLeftTop);
    connect(m_tab_item, &QRadioButton::toggled, this, [this](bool on) {
        if (on) FIndent_rgrpClick();
    });
    connect(m_space_item, &QRadioButton::toggled, this, [this](bool on) {
        if (on) FIndent_rgrpClick();
    });

    FStart_btn = new QPushButton(qtext(kStartCaption), m_client);
    FStart_btn->setObjectName(QStringLiteral("FStart_btn"));
    FStart_btn->setToolTip(qtext(kStartHint));
    place(FStart_btn, {320, 466, 90, 25}, Qt::RightEdge | Qt::BottomEdge);
    connect(FStart_btn, &QPushButton::clicked, this, &TFQmMainForm::FStart_btnClick);

    FFile_txt = new FileNameEdit(m_client);
    FFile_txt->setObjectName(QStringLiteral("FFile_txt"));
    place(FFile_txt, {16, 32, 393, 20}, kLeftTopRight);
    connect(FFile_txt, &FileNameEdit::text_changed, this, &TFQmMainForm::FFile_txtChange);
    connect(FFile_txt, &FileNameEdit::files_chosen, this,
            [this](const QStringList& paths) { m_logic.FilesChosen(native_paths(paths)); });

    // Created after the radio group so that it lies on top of the row of its item.
    FSpace_txt = new SpinField(m_client);
    FSpace_txt->setObjectName(QStringLiteral("FSpace_txt"));
    FSpace_txt->setRange(0, kMaxSpaces);
    FSpace_txt->setValue(2);
    place(FSpace_txt, {96, 116, 49, 20}, kLeftTop);

    FBackup_chk = new QCheckBox(qtext(kBackupCaption), m_client);
    FBackup_chk->setObjectName(QStringLiteral("FBackup_chk"));
    FBackup_chk->setToolTip(qtext(kBackupHint));
    place(FBackup_chk, fit_text(FBackup_chk, {16, 160, 97, 17}), kLeftTop);
    connect(FBackup_chk, &QCheckBox::toggled, this, &TFQmMainForm::FBackup_chkClick);

    FBackup_txt = new QLineEdit(m_client);
    FBackup_txt->setObjectName(QStringLiteral("FBackup_txt"));
    FBackup_txt->setToolTip(qtext(kBackupNameHint));
    // Files dropped here mean the file to re-indent, as anywhere else on the window.
    FBackup_txt->setAcceptDrops(false);
    place(FBackup_txt, {16, 179, 393, 20}, kLeftTopRight);

    m_pattern_label = new QLabel(qtext(kPatternLabel), m_client);
    m_pattern_label->setObjectName(QStringLiteral("FPattern_lbl"));
    place(m_pattern_label, fit_text(m_pattern_label, {16, 213, 56, 12}), kLeftTop);

    FPattern_txt = new QLineEdit(m_client);
    FPattern_txt->setObjectName(QStringLiteral("FPattern_txt"));
    FPattern_txt->setToolTip(qtext(kPatternHint));
    FPattern_txt->setAcceptDrops(false);
    place(FPattern_txt, {80, 209, 329, 20}, kLeftTopRight);

    FSubfolders_chk = new QCheckBox(qtext(kSubfoldersCaption), m_client);
    FSubfolders_chk->setObjectName(QStringLiteral("FSubfolders_chk"));
    FSubfolders_chk->setToolTip(qtext(kSubfoldersHint));
    place(FSubfolders_chk, fit_text(FSubfolders_chk, {16, 235, 120, 17}), kLeftTop);

    FStrict_chk = new QCheckBox(qtext(kStrictCaption), m_client);
    FStrict_chk->setObjectName(QStringLiteral("FStrict_chk"));
    FStrict_chk->setToolTip(qtext(kStrictHint));
    place(FStrict_chk, fit_text(FStrict_chk, {200, 235, 200, 17}), kLeftTop);

    // The job's options, two rows of them.
    FKeepText_chk = new QCheckBox(qtext(kKeepTextCaption), m_client);
    FKeepText_chk->setObjectName(QStringLiteral("FKeepText_chk"));
    FKeepText_chk->setToolTip(qtext(kKeepTextHint));
    place(FKeepText_chk, fit_text(FKeepText_chk, {16, 259, 150, 17}), kLeftTop);
    auto* line_end_label = new QLabel(qtext(kLineEndLabel), m_client);
    line_end_label->setObjectName(QStringLiteral("FLineEnd_lbl"));
    place(line_end_label, fit_text(line_end_label, {200, 261, 36, 12}), kLeftTop);
    FLineEnd_cmb = new QComboBox(m_client);
    FLineEnd_cmb->setObjectName(QStringLiteral("FLineEnd_cmb"));
    FLineEnd_cmb->setToolTip(qtext(kLineEndHint));
    FLineEnd_cmb->addItems({qtext(kLineEndCrLf), qtext(kLineEndLf), qtext(kLineEndKeep)});
    place(FLineEnd_cmb, fit_text(FLineEnd_cmb, {240, 256, 100, 22}), kLeftTop);

    FAttrBreaks_chk = new QCheckBox(qtext(kAttributeBreaksCaption), m_client);
    FAttrBreaks_chk->setObjectName(QStringLiteral("FAttrBreaks_chk"));
    FAttrBreaks_chk->setToolTip(qtext(kAttributeBreaksHint));
    place(FAttrBreaks_chk, fit_text(FAttrBreaks_chk, {16, 283, 150, 17}), kLeftTop);
    auto* blank_before = new QLabel(qtext(kBlankLinesBefore), m_client);
    blank_before->setObjectName(QStringLiteral("FBlank_lbl"));
    place(blank_before, fit_text(blank_before, {200, 285, 36, 12}), kLeftTop);
    FBlank_txt = new SpinField(m_client);
    FBlank_txt->setObjectName(QStringLiteral("FBlank_txt"));
    FBlank_txt->setToolTip(qtext(kBlankLinesHint));
    FBlank_txt->setRange(0, nivlo::settings::kMaxBlankLines);
    place(FBlank_txt, {240, 282, 49, 20}, kLeftTop);
    auto* blank_after = new QLabel(qtext(kBlankLinesAfter), m_client);
    blank_after->setObjectName(QStringLiteral("FBlank_lbl2"));
    place(blank_after, fit_text(blank_after, {294, 285, 80, 12}), kLeftTop);

    // One row per file: its path, and what became of it in the last batch.
    FFiles_lst = new QTreeWidget(m_client);
    FFiles_lst->setObjectName(QStringLiteral("FFiles_lst"));
    FFiles_lst->setRootIsDecorated(false);
    FFiles_lst->setUniformRowHeights(true);
    FFiles_lst->setColumnCount(2);
    FFiles_lst->setHeaderLabels({qtext(kFileColumn), qtext(kResultColumn)});
    FFiles_lst->header()->setStretchLastSection(true);
    // The results are the news of a batch; a path cut short still has its whole in its tooltip.
    FFiles_lst->setColumnWidth(0, 150);
    FFiles_lst->setAcceptDrops(false);
    place(FFiles_lst, {16, 306, 393, 150}, kLeftTopRight | Qt::BottomEdge);

    FClear_btn = new QPushButton(qtext(kClearCaption), m_client);
    FClear_btn->setObjectName(QStringLiteral("FClear_btn"));
    FClear_btn->setToolTip(qtext(kClearHint));
    place(FClear_btn, fit_text(FClear_btn, {16, 466, 90, 25}), Qt::LeftEdge | Qt::BottomEdge);
    connect(FClear_btn, &QPushButton::clicked, this, &TFQmMainForm::FClear_btnClick);

    FCancel_btn = new QPushButton(qtext(kCancelCaption), m_client);
    FCancel_btn->setObjectName(QStringLiteral("FCancel_btn"));
    FCancel_btn->setToolTip(qtext(kCancelHint));
    FCancel_btn->setEnabled(false);
    place(FCancel_btn, {224, 466, 90, 25}, Qt::RightEdge | Qt::BottomEdge);
    connect(FCancel_btn, &QPushButton::clicked, this, &TFQmMainForm::FCancel_btnClick);
}

void TFQmMainForm::create_status_bar() {
    FStatusBar = new QStatusBar(this);
    FStatusBar->setObjectName(QStringLiteral("FStatusBar"));
    FStatusBar->setFixedHeight(kStatusBarHeight);
    m_status_panel = new QLabel(FStatusBar);
    m_status_panel->setObjectName(QStringLiteral("FStatusBar_panel0"));
    m_status_panel->setFixedWidth(kStatusPanelWidth);
    m_status_panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_second_panel = new QLabel(FStatusBar);
    m_second_panel->setObjectName(QStringLiteral("FStatusBar_panel1"));
    m_second_panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The design's 50 pixels hold neither a place nor an outcome at this font; measured by the
    // label itself, so that its frame and indent count too.
    m_detail_width = kSecondPanelWidth;
    for (const std::string& sample : detail_panel_samples()) {
        m_second_panel->setText(qtext(sample));
        m_detail_width = std::max(m_detail_width, m_second_panel->sizeHint().width());
    }
    m_second_panel->clear();
    m_second_panel->setFixedWidth(m_detail_width);
    FStatusBar->addWidget(m_status_panel);
    FStatusBar->addWidget(m_second_panel);
    // The bytes of the file at hand within the files of the job; shown only while one runs.
    m_progress = new QProgressBar(FStatusBar);
    m_progress->setObjectName(QStringLiteral("FProgress"));
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(kStatusBarHeight - 6);
    m_progress->hide();
    FStatusBar->addWidget(m_progress, 1);
    setStatusBar(FStatusBar);
}

void TFQmMainForm::create_tab_order() {
    QWidget* const chain[] = {m_tab_item,      m_space_item, FStart_btn,    FFile_txt->line_edit(),
                              FSpace_txt,      FBackup_chk,  FBackup_txt,   FPattern_txt,
                              FSubfolders_chk, FStrict_chk,  FKeepText_chk, FLineEnd_cmb,
                              FAttrBreaks_chk, FBlank_txt,   FFiles_lst,    FClear_btn};
    for (std::size_t i = 1; i < std::size(chain); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

void TFQmMainForm::place(QWidget* widget, QRect design, Qt::Edges edges) {
    widget->setGeometry(design);
    m_anchored.push_back({widget, design, edges});
}

void TFQmMainForm::apply_anchors() {
    const int dx = m_client->width() - kClientWidth;
    const int dy = m_client->height() - (kClientHeight - kStatusBarHeight);
    for (const Anchored& a : m_anchored) {
        QRect r = a.design;
        if (a.edges & Qt::RightEdge) {
            if (a.edges & Qt::LeftEdge)
                r.setWidth(std::max(0, r.width() + dx));
            else
                r.translate(dx, 0);
        }
        if (a.edges & Qt::BottomEdge) {
            if (a.edges & Qt::TopEdge)
                r.setHeight(std::max(0, r.height() + dy));
            else
                r.translate(0, dy);
        }
        a.widget->setGeometry(r);
    }
}

bool TFQmMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_client && event->type() == QEvent::Resize) apply_anchors();
    return QMainWindow::eventFilter(watched, event);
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
    // The row being worked on, or just finished, stays in sight during a long batch.
    if (!text.empty()) FFiles_lst->scrollToItem(item);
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
