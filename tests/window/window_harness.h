// What the tests of the Qt window share: one data module and one shown window with every dialog
// intercepted, and small helpers for files, drops and the focus.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QInputMethodQueryEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>

#include "file_walk.h"
#include "qm_f_data_module.h"
#include "qm_f_main_form.h"
#include "stream.h"
#include "texts.h"

namespace window_test {

inline QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray("<unreadable>");
    return file.readAll();
}

inline void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// What a dialog looked like when the window asked to run it.
struct ShownBox {
    QString caption;
    QString text;
    Qt::TextFormat format;
    // Every character of the text has a glyph in the box's font: no boxes in place of kana.
    bool drawable;
    QMessageBox::Icon icon;
    QList<QAbstractButton*>::size_type button_count;
    bool ok_button;
    Qt::WindowModality modality;
    QString status_when_shown;
};

// Records the texts the status panel had each time it was painted.
class PaintLog : public QObject {
  public:
    explicit PaintLog(QLabel* panel) : m_panel(panel) { panel->installEventFilter(this); }
    QStringList texts;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_panel && event->type() == QEvent::Paint) texts << m_panel->text();
        return false;
    }

  private:
    QLabel* m_panel;
};

// One data module and one shown window, with every dialog intercepted instead of run.
struct Harness {
    // settings_file: where the window keeps its settings; a fresh file of its own when empty.
    explicit Harness(QStringList arguments = {}, const QString& settings_file = QString())
        : form(data_module, std::move(arguments),
               settings_file.isEmpty() ? settings_dir.filePath(QStringLiteral("nivlo.ini")) : settings_file) {
        form.set_dialog_runner([this](QDialog& dialog) { return run_dialog(dialog); });
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) qWarning("window not exposed");
    }

    template <class T> T* find(const char* name) {
        T* widget = form.findChild<T*>(QString::fromLatin1(name));
        if (!widget) qFatal("no control %s", name);
        return widget;
    }
    QLineEdit* file_edit() { return find<FileNameEdit>("FFile_txt")->line_edit(); }
    QLineEdit* backup_edit() { return find<QLineEdit>("FBackup_txt"); }
    QCheckBox* backup_check() { return find<QCheckBox>("FBackup_chk"); }
    QSpinBox* spin() { return find<QSpinBox>("FSpace_txt"); }
    QRadioButton* tab_item() { return find<QRadioButton>("FIndent_rgrp_item0"); }
    QRadioButton* space_item() { return find<QRadioButton>("FIndent_rgrp_item1"); }
    QPushButton* start_button() { return find<QPushButton>("FStart_btn"); }
    QLabel* status_panel() { return find<QLabel>("FStatusBar_panel0"); }
    QLabel* detail_panel() { return find<QLabel>("FStatusBar_panel1"); }
    QTreeWidget* list() { return find<QTreeWidget>("FFiles_lst"); }
    // The list's rows as "path | result".
    QStringList rows() {
        QStringList out;
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            out << list()->topLevelItem(i)->text(0) + " | " + list()->topLevelItem(i)->text(1);
        return out;
    }

    // Presses the start button and waits for the job to end, its outcome shown.
    void press_start() {
        QTest::mouseClick(start_button(), Qt::LeftButton);
        wait_for_job();
    }
    void wait_for_job() {
        QElapsedTimer waited;
        waited.start();
        while (form.job_running() && waited.elapsed() < 120000)
            QTest::qWait(1);
    }

    int run_dialog(QDialog& dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            const auto buttons = box->buttons();
            const QFontMetrics metrics(box->font());
            const QList<uint> characters = box->text().remove(u'\n').toUcs4();
            const bool drawable = std::all_of(characters.begin(), characters.end(),
                                              [&](uint c) { return metrics.inFontUcs4(c); });
            boxes.push_back({box->windowTitle(), box->text(), box->textFormat(), drawable, box->icon(),
                             buttons.size(), box->button(QMessageBox::Ok) != nullptr, box->windowModality(),
                             form.status_text()});
            return QMessageBox::Ok;
        }
        if (auto* file_dialog = qobject_cast<QFileDialog*>(&dialog)) {
            browse_title = file_dialog->windowTitle();
            browse_filters = file_dialog->nameFilters();
            browse_selected_filter = file_dialog->selectedNameFilter();
            browse_directory = file_dialog->directory().absolutePath();
            if (!browse_choice) return QDialog::Rejected;
            file_dialog->selectFile(*browse_choice);
            return QDialog::Accepted;
        }
        qFatal("unexpected dialog");
    }

    QTemporaryDir settings_dir;
    TFQmFDataModule data_module;
    TFQmMainForm form;
    std::vector<ShownBox> boxes;
    std::optional<QString> browse_choice;
    QString browse_title, browse_directory, browse_selected_filter;
    QStringList browse_filters;
};

// Delivers a drag and drop of urls onto target the way the platform does: the enter event finds
// the widget that takes drops (target or an ancestor), and the drop goes to that widget.
inline void drop_urls(QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// The control, or for a control made of parts, the control that part belongs to.
inline QString owner_name(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (w->objectName().startsWith(u'F') && w->objectName() != QLatin1String("FQmMainForm"))
            return w->objectName();
    return widget ? widget->objectName() : QString();
}

// A file without prolog; its lines end in CR LF, and its content is nested three levels deep.
inline const QByteArray kInput = "<root>\r\n<a>   <b>x  y</b></a>\r\n  <c/><!-- note --></root>\r\n";

inline QByteArray expected_output(const QByteArray& indent) {
    return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
           "<root>\r\n" +
           indent + "<a>\r\n" + indent + indent + "<b>x y</b>\r\n" + indent + "</a>\r\n" + indent +
           "<c/>\r\n" + indent + "<!-- note -->\r\n" + "</root>\r\n";
}

} // namespace window_test
