#include "qm_file_name_edit.h"

#include <string_view>

#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QStyle>
#include <QToolButton>
#include <QUrl>

#include "window_texts.h"

namespace {

using namespace nivlo::text;

QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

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
