// The Qt window's file-name field.
#pragma once

#include <functional>
#include <utility>

#include <QString>
#include <QStringList>
#include <QWidget>

class QDialog;
class QLineEdit;
class QToolButton;

// Runs a configured modal dialog and returns its result; tests swap it to inspect the dialog
// instead of blocking on it.
using DialogRunner = std::function<int(QDialog&)>;

// The file-name field: a text field with a browse button that opens the file-open dialog. Files
// dropped onto it put the first dropped path into the text, existing or not. Several files chosen
// in the dialog are reported through files_chosen instead.
class FileNameEdit : public QWidget {
    Q_OBJECT

  public:
    explicit FileNameEdit(QWidget* parent);

    QString text() const;
    void set_text(const QString& text);
    QLineEdit* line_edit() const { return m_edit; }
    QToolButton* browse_button() const { return m_browse; }
    void set_dialog_runner(DialogRunner runner) { m_run_dialog = std::move(runner); }

  signals:
    void text_changed(const QString& text);
    void files_chosen(const QStringList& paths);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void browse();

    QLineEdit* m_edit;
    QToolButton* m_browse;
    DialogRunner m_run_dialog;
};
