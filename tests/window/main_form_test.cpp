// Drives the real main window on the offscreen platform: its layout, its enabling rules, the
// backup name, the start button's three outcomes, dropped files, the browse dialog, the
// command line, and a batch over a list of files.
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

namespace {

QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray("<unreadable>");
    return file.readAll();
}

void write_file(const QString& path, const QByteArray& bytes) {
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
void drop_urls(QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// The control, or for a control made of parts, the control that part belongs to.
QString owner_name(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (w->objectName().startsWith(u'F') && w->objectName() != QLatin1String("FQmMainForm"))
            return w->objectName();
    return widget ? widget->objectName() : QString();
}

// A file without prolog; its lines end in CR LF, and its content is nested three levels deep.
const QByteArray kInput = "<root>\r\n<a>   <b>x  y</b></a>\r\n  <c/><!-- note --></root>\r\n";

QByteArray expected_output(const QByteArray& indent) {
    return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
           "<root>\r\n" +
           indent + "<a>\r\n" + indent + indent + "<b>x y</b>\r\n" + indent + "</a>\r\n" + indent +
           "<c/>\r\n" + indent + "<!-- note -->\r\n" + "</root>\r\n";
}

} // namespace

class MainFormTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();

    void start_up_state();
    void controls_data();
    void controls();
    void layout_follows_resize();
    void controls_fit_the_font_data();
    void controls_fit_the_font();
    void focus_order();
    void japanese_font();
    void spin_field();
    void enabling_rules();
    void backup_name_data();
    void backup_name();
    void missing_file_data();
    void missing_file();
    void reformat_data();
    void reformat();
    void malformed_file_data();
    void malformed_file();
    void drop_on_window_data();
    void drop_on_window();
    void drop_on_file_field();
    void browse_dialog_data();
    void browse_dialog();
    void command_line_data();
    void command_line();
    void batch_over_a_folder();
    void cancel_in_a_large_file();
    void restart_remembers_the_settings();
    void options_reach_the_job();

  private:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

void MainFormTest::initTestCase() {
    // What start-up sets before the window exists.
    QApplication::setApplicationDisplayName(qtext(nivlo::text::kAppTitle));
    QVERIFY(m_dir.isValid());
}

void MainFormTest::start_up_state() {
    Harness h;
    QCOMPARE(h.form.windowTitle(), QStringLiteral("Nivlo"));
    QCOMPARE(h.form.size(), QSize(426, 520));
    const QPoint off_centre = h.form.geometry().center() - h.form.screen()->availableGeometry().center();
    // Placed before the frame exists, so within the frame's width of the middle.
    QVERIFY2(off_centre.manhattanLength() <= 8, "the window opens in the middle of the screen");
    QVERIFY(h.tab_item()->isChecked());
    QVERIFY(!h.space_item()->isChecked());
    QVERIFY(!h.spin()->isEnabled());
    QCOMPARE(h.spin()->value(), 2);
    QVERIFY(!h.backup_check()->isChecked());
    QVERIFY(!h.backup_edit()->isEnabled());
    QCOMPARE(h.backup_edit()->text(), QString());
    QCOMPARE(h.file_edit()->text(), QString());
    QCOMPARE(h.form.status_text(), QString());
    QVERIFY(h.form.acceptDrops());

    auto* bar = h.find<QStatusBar>("FStatusBar");
    // Along the foot, at least the design's 19 rows, more where its panels' text needs them.
    QVERIFY2(bar->height() >= 19 && bar->height() <= 24, qPrintable(QString::number(bar->height())));
    QCOMPARE(bar->geometry(), QRect(0, 520 - bar->height(), 426, bar->height()));
    QVERIFY(h.status_panel()->height() >= h.status_panel()->sizeHint().height());
    QCOMPARE(h.status_panel()->width(), 100);
    QCOMPARE(h.status_panel()->frameStyle(), QFrame::Panel | QFrame::Sunken);
    // The second panel is wider than its design's 50 pixels wherever the font needs it: the
    // outcomes and a place deep in a large file fit in it as it stands.
    QLabel* second = h.detail_panel();
    QVERIFY(h.status_panel()->x() + 100 <= second->x());
    QVERIFY(second->width() >= 50);
    const int width = second->width();
    for (const QString text : {"変更あり", "変更なし", "99999 行 9999 列"}) {
        second->setText(text);
        QVERIFY2(second->sizeHint().width() <= width, qPrintable(text));
    }
    QVERIFY(second->x() + width <= 426);
}

void MainFormTest::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");
    // Controls whose text may be wider in the installed font grow to the right and downwards;
    // a design width of 0 means as wide as the text. The place is the design's at the design's
    // font, within a few pixels: the layout takes the heights the font gives the controls.
    QTest::addColumn<bool>("grows");

    QTest::newRow("Label1") << "Label1" << QRect(16, 16, 72, 12) << "XML ファイル名"
                            << "" << true;
    QTest::newRow("FIndent_rgrp") << "FIndent_rgrp" << QRect(16, 72, 393, 73) << "インデント"
                                  << "" << false;
    // Within the box, in rows as tall as the items.
    QTest::newRow("item 0") << "FIndent_rgrp_item0" << QRect(8, 21, 0, 19) << "タブ"
                            << "" << true;
    QTest::newRow("item 1") << "FIndent_rgrp_item1" << QRect(8, 45, 0, 19) << "スペース"
                            << "" << true;
    QTest::newRow("FStart_btn") << "FStart_btn" << QRect(320, 466, 90, 25) << "開始 !!"
                                << "インデントの整形を開始します" << false;
    QTest::newRow("FFile_txt") << "FFile_txt" << QRect(16, 32, 393, 20) << ""
                               << "" << false;
    QTest::newRow("FSpace_txt") << "FSpace_txt" << QRect(96, 116, 49, 20) << ""
                                << "" << false;
    QTest::newRow("FBackup_chk") << "FBackup_chk" << QRect(16, 160, 97, 17) << "バックアップする"
                                 << "インデント整形する前にバックします" << true;
    QTest::newRow("FBackup_txt") << "FBackup_txt" << QRect(16, 179, 393, 20) << ""
                                 << "バックアップ先のファイル名" << false;
    QTest::newRow("FPattern_lbl") << "FPattern_lbl" << QRect(16, 213, 56, 12) << "パターン"
                                  << "" << true;
    QTest::newRow("FPattern_txt") << "FPattern_txt" << QRect(80, 209, 329, 20) << ""
                                  << "フォルダの中で整形するファイルの名前 (; で区切ります)" << false;
    QTest::newRow("FSubfolders_chk") << "FSubfolders_chk" << QRect(16, 235, 120, 17) << "サブフォルダも探す"
                                     << "追加するフォルダの中のフォルダからもファイルを探します" << true;
    QTest::newRow("FFiles_lst") << "FFiles_lst" << QRect(16, 306, 393, 150) << ""
                                << "" << false;
    QTest::newRow("FClear_btn") << "FClear_btn" << QRect(16, 466, 90, 25) << "リストを消去"
                                << "リストからすべてのファイルを取り除きます" << true;
    QTest::newRow("FStrict_chk")
        << "FStrict_chk" << QRect(200, 235, 200, 17) << "整形式でないファイルは整形しない"
        << "XML の規則どおりに読み、整形式でないファイルは書き換えずに異常終了にします" << true;
    QTest::newRow("FKeepText_chk")
        << "FKeepText_chk" << QRect(16, 259, 150, 17) << "テキストを変更しない"
        << "テキストを含む要素は中身を 1 バイトも変えず、要素の間の空白だけを整えます" << true;
    QTest::newRow("FAttrBreaks_chk") << "FAttrBreaks_chk" << QRect(16, 283, 150, 17) << "属性の改行を残す"
                                     << "行頭にあった属性は、要素より 1 段深くして行頭に置きます" << true;
    QTest::newRow("FLineEnd_lbl") << "FLineEnd_lbl" << QRect(200, 261, 36, 12) << "改行"
                                  << "" << true;
    QTest::newRow("FBlank_lbl") << "FBlank_lbl" << QRect(200, 285, 36, 12) << "空行を"
                                << "" << true;
    QTest::newRow("FBlank_lbl2") << "FBlank_lbl2" << QRect(294, 285, 80, 12) << "行まで残す"
                                 << "" << true;
    QTest::newRow("FBlank_txt") << "FBlank_txt" << QRect(240, 282, 49, 20) << ""
                                << "兄弟の間の空行を、この数まで残します (0: 残しません)" << false;
    QTest::newRow("FCancel_btn") << "FCancel_btn" << QRect(224, 466, 90, 25) << "中止"
                                 << "整形を中止します。処理中のファイルは元のままです" << false;
}

void MainFormTest::controls() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(QString, hint);
    QFETCH(bool, grows);
    Harness h;
    QWidget* widget = h.form.findChild<QWidget*>(name);
    QVERIFY(widget);
    QVERIFY(widget->isVisible());
    // The items' places are the box's; every other one is the client area's.
    QWidget* design_parent = name.startsWith(QLatin1String("FIndent_rgrp_item"))
                                 ? h.find<QWidget>("FIndent_rgrp")
                                 : h.form.centralWidget();
    const QRect shown_at(widget->mapTo(design_parent, QPoint(0, 0)), widget->size());
    constexpr int kSlack = 4;
    const auto near = [](int a, int b) { return std::abs(a - b) <= kSlack; };
    QVERIFY2(near(shown_at.x(), geometry.x()) && near(shown_at.y(), geometry.y()),
             qPrintable(QStringLiteral("%1 at %2,%3").arg(name).arg(shown_at.x()).arg(shown_at.y())));
    // What grows is as large as its text, checked below.
    if (!grows) {
        QVERIFY2(
            near(widget->width(), geometry.width()) && near(widget->height(), geometry.height()),
            qPrintable(QStringLiteral("%1 is %2x%3").arg(name).arg(widget->width()).arg(widget->height())));
    }
    QCOMPARE(widget->toolTip(), hint);
    QString shown;
    if (auto* label = qobject_cast<QLabel*>(widget)) shown = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) shown = button->text();
    if (auto* box = qobject_cast<QGroupBox*>(widget)) shown = box->title();
    QCOMPARE(shown, text);
    // Nothing that shows a caption may cut it.
    if (!text.isEmpty()) {
        QVERIFY2(widget->width() >= widget->sizeHint().width(), qPrintable(name));
        QVERIFY2(widget->height() >= widget->minimumSizeHint().height(), qPrintable(name));
    }
    QCOMPARE(QFontInfo(widget->font()).pixelSize(), 12);
}

void MainFormTest::layout_follows_resize() {
    Harness h;
    const auto place = [&](const char* name) {
        QWidget* widget = h.find<QWidget>(name);
        return QRect(widget->mapTo(&h.form, QPoint(0, 0)), widget->size());
    };
    struct Row {
        const char* name;
        // What the window's 100 more pixels of width and 50 of height do to it.
        int dx, dy, dw, dh;
    };
    const Row rows[] = {
        {"FIndent_rgrp", 0, 0, 100, 0}, // the fields and the box: wider
        {"FFile_txt", 0, 0, 100, 0},    {"FBackup_txt", 0, 0, 100, 0}, {"FPattern_txt", 0, 0, 100, 0},
        {"FFiles_lst", 0, 0, 100, 50},                               // the list: all that is new
        {"FStart_btn", 100, 50, 0, 0},                               // the job's buttons: right and down
        {"FCancel_btn", 100, 50, 0, 0}, {"FClear_btn", 0, 50, 0, 0}, // the list's: down
        {"FStatusBar", 0, 50, 100, 0},  {"Label1", 0, 0, 100, 0},    // the rest: where they were
        {"FSpace_txt", 0, 0, 0, 0},     {"FBackup_chk", 0, 0, 0, 0},   {"FIndent_rgrp_item1", 0, 0, 0, 0},
        {"FStrict_chk", 0, 0, 0, 0},    {"FBlank_txt", 0, 0, 0, 0},
    };
    std::vector<QRect> before;
    for (const Row& row : rows)
        before.push_back(place(row.name));
    h.form.resize(426 + 100, 520 + 50);
    QTRY_COMPARE(h.find<QStatusBar>("FStatusBar")->width(), 526);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const QRect& b = before[i];
        QCOMPARE(place(row.name),
                 QRect(b.x() + row.dx, b.y() + row.dy, b.width() + row.dw, b.height() + row.dh));
    }
}

void MainFormTest::controls_fit_the_font_data() {
    QTest::addColumn<double>("scale");
    QTest::newRow("the design's font") << 1.0;
    QTest::newRow("half as large again") << 1.5;
    QTest::newRow("twice as large") << 2.0;
}

void MainFormTest::controls_fit_the_font() {
    // The application's font, as a desktop's setting or a screen of more dots per inch makes it.
    QFETCH(double, scale);
    const QFont normal = QApplication::font();
    QFont larger = normal;
    larger.setPointSizeF(normal.pointSizeF() * scale);
    QApplication::setFont(larger);
    struct Restore {
        QFont font;
        ~Restore() { QApplication::setFont(font); }
    } restore{normal};
    Harness h;
    QCOMPARE(QFontInfo(h.form.font()).pixelSize(), qRound(12 * scale));

    // The named controls and the status bar's panels, each one a whole (a spin field's inner
    // edit is the field's).
    std::vector<QWidget*> controls;
    for (QWidget* widget : h.form.findChildren<QWidget*>()) {
        const QString name = widget->objectName();
        if (!widget->isVisible() || name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
        if (widget == h.form.centralWidget() || qobject_cast<QStatusBar*>(widget)) continue;
        controls.push_back(widget);
    }
    QVERIFY(controls.size() > 20);
    const auto place = [&](QWidget* widget) {
        return QRect(widget->mapTo(&h.form, QPoint(0, 0)), widget->size());
    };
    for (QWidget* widget : controls) {
        const QString name = widget->objectName();
        QVERIFY2(h.form.rect().contains(place(widget)), qPrintable(name + " lies outside the window"));
        // A caption, a choice or a number is never cut; a field is at least one line of text tall.
        const bool has_text = qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget) ||
                              qobject_cast<QComboBox*>(widget) || qobject_cast<QSpinBox*>(widget);
        const QSize needed = has_text ? widget->sizeHint() : widget->minimumSizeHint();
        QVERIFY2(
            widget->height() >= needed.height(),
            qPrintable(
                QStringLiteral("%1: %2 high for %3").arg(name).arg(widget->height()).arg(needed.height())));
        if (has_text || qobject_cast<QGroupBox*>(widget))
            QVERIFY2(
                widget->width() >= needed.width(),
                qPrintable(
                    QStringLiteral("%1: %2 wide for %3").arg(name).arg(widget->width()).arg(needed.width())));
    }
    for (QWidget* a : controls)
        for (QWidget* b : controls)
            if (a < b && !a->isAncestorOf(b) && !b->isAncestorOf(a))
                QVERIFY2(!place(a).intersects(place(b)),
                         qPrintable(a->objectName() + " overlaps " + b->objectName()));
}

void MainFormTest::focus_order() {
    Harness h;
    QApplication::setActiveWindow(&h.form);
    QVERIFY(QTest::qWaitForWindowActive(&h.form));
    QCOMPARE(owner_name(QApplication::focusWidget()), QStringLiteral("FIndent_rgrp_item0"));
    // Disabled controls take no focus; enable every one so that the whole chain shows.
    QTest::mouseClick(h.space_item(), Qt::LeftButton);
    QTest::mouseClick(h.backup_check(), Qt::LeftButton);
    h.space_item()->setFocus();
    QStringList order{owner_name(QApplication::focusWidget())};
    for (int i = 0; i < 15; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << owner_name(QApplication::focusWidget());
    }
    const QStringList expected{"FIndent_rgrp_item1", "FStart_btn",    "FFile_txt",    "FSpace_txt",
                               "FBackup_chk",        "FBackup_txt",   "FPattern_txt", "FSubfolders_chk",
                               "FStrict_chk",        "FKeepText_chk", "FLineEnd_cmb", "FAttrBreaks_chk",
                               "FBlank_txt",         "FFiles_lst",    "FClear_btn",   "FIndent_rgrp_item1"};
    QCOMPARE(order, expected);
}

void MainFormTest::japanese_font() {
    Harness h;
    const QFont font = h.form.font();
    QCOMPARE(QFontInfo(font).pixelSize(), 12);
    QCOMPARE(font.families().value(0), QStringLiteral("MS UI Gothic"));
    const QString family = QFontInfo(font).family();
    const QStringList gothics{"MS UI Gothic", "IPAPGothic", "IPAGothic", "IPAexGothic", "Noto Sans CJK JP"};
    QVERIFY2(gothics.contains(family), qPrintable("resolved to " + family));
    // The primary font itself holds the kana and kanji of the captions.
    const QFontMetrics metrics(font);
    for (const char32_t c : {U'ァ', U'イ', U'ン', U'開', U'始', U'処'})
        QVERIFY(metrics.inFontUcs4(c));
}

void MainFormTest::spin_field() {
    Harness h;
    QSpinBox* spin = h.spin();
    QCOMPARE(spin->minimum(), 0);
    QCOMPARE(spin->maximum(), 999);
    // Below zero cannot be typed at all; a long number stops at the maximum.
    QTest::mouseClick(h.space_item(), Qt::LeftButton);
    spin->selectAll();
    QTest::keyClicks(spin, "-3");
    QCOMPARE(spin->value(), 3);
    spin->selectAll();
    QTest::keyClicks(spin, "12345");
    QVERIFY(spin->value() <= 999);

    // The input method is off whenever the spin field has the focus, whatever it was before.
    QApplication::setActiveWindow(&h.form);
    QVERIFY(QTest::qWaitForWindowActive(&h.form));
    h.file_edit()->setFocus();
    QInputMethodQueryEvent on_file(Qt::ImEnabled);
    QApplication::sendEvent(QGuiApplication::focusObject(), &on_file);
    QVERIFY(on_file.value(Qt::ImEnabled).toBool());
    spin->setFocus();
    QVERIFY(spin->hasFocus());
    QInputMethodQueryEvent on_spin(Qt::ImEnabled);
    QApplication::sendEvent(QGuiApplication::focusObject(), &on_spin);
    QVERIFY(!on_spin.value(Qt::ImEnabled).toBool());
}

void MainFormTest::enabling_rules() {
    Harness h;
    h.form.SetTargetFile(path("rules.xml"));
    const QString backup_name = h.backup_edit()->text();

    QTest::mouseClick(h.space_item(), Qt::LeftButton);
    QVERIFY(h.space_item()->isChecked());
    QVERIFY(h.spin()->isEnabled());
    QTest::mouseClick(h.tab_item(), Qt::LeftButton);
    QVERIFY(!h.spin()->isEnabled());

    QTest::mouseClick(h.backup_check(), Qt::LeftButton);
    QVERIFY(h.backup_check()->isChecked());
    QVERIFY(h.backup_edit()->isEnabled());
    QTest::mouseClick(h.backup_check(), Qt::LeftButton);
    QVERIFY(!h.backup_edit()->isEnabled());

    // Neither the check box nor the indent recomputes the backup name.
    QCOMPARE(h.backup_edit()->text(), backup_name);
}

void MainFormTest::backup_name_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("backup");
    QTest::newRow("plain") << "a.xml"
                           << "a.bak";
    QTest::newRow("in a folder") << "/home/u/a.xml"
                                 << "/home/u/a.bak";
    QTest::newRow("last dot only") << "archive.tar.xml"
                                   << "archive.tar.bak";
    QTest::newRow("no extension") << "/home/u/readme"
                                  << "/home/u/readme.bak";
    QTest::newRow("dotted folder, slash") << "/home/u.d/file"
                                          << "/home/u.d/file.bak";
    QTest::newRow("dotted folder, backslash") << "C:\\w.d\\file"
                                              << "C:\\w.d\\file.bak";
    QTest::newRow("dot before drive colon") << "x.y:file"
                                            << "x.y:file.bak";
    QTest::newRow("dot file") << "/home/u/.profile"
                              << "/home/u/.bak";
    QTest::newRow("empty") << ""
                           << ".bak";
}

void MainFormTest::backup_name() {
    QFETCH(QString, file);
    QFETCH(QString, backup);
    Harness h;
    // A name typed by hand is overwritten as soon as the file name changes.
    QTest::mouseClick(h.backup_check(), Qt::LeftButton);
    QTest::keyClicks(h.backup_edit(), "typed.by.hand");
    QTest::keyClicks(h.file_edit(), "x");
    QCOMPARE(h.backup_edit()->text(), QStringLiteral("x.bak"));

    h.file_edit()->clear();
    QTest::keyClicks(h.file_edit(), file);
    QCOMPARE(h.file_edit()->text(), file);
    QCOMPARE(h.backup_edit()->text(), backup);
}

void MainFormTest::missing_file_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("run_first");
    QTest::newRow("empty field") << "" << false;
    QTest::newRow("folder") << path("") << false;
    QTest::newRow("misspelt") << path("no-such-file.xml") << false;
    QTest::newRow("removed after a run") << path("removed.xml") << true;
}

void MainFormTest::missing_file() {
    QFETCH(QString, file);
    QFETCH(bool, run_first);
    Harness h;
    h.form.SetTargetFile(file);
    if (run_first) {
        write_file(file, kInput);
        h.press_start();
        QCOMPARE(h.form.status_text(), QStringLiteral("正常終了"));
        QVERIFY(QFile::remove(file));
    }
    const QString status_before = h.form.status_text();
    PaintLog painted(h.status_panel());

    h.press_start();

    QCOMPARE(h.boxes.size(), std::size_t{1});
    const ShownBox& box = h.boxes.front();
    QCOMPARE(box.text, QStringLiteral("XML ファイルが見つかりませんでした。"));
    QCOMPARE(box.caption, QStringLiteral("Nivlo"));
    QCOMPARE(box.button_count, 1);
    QVERIFY(box.ok_button);
    QCOMPARE(box.status_when_shown, status_before);
    QCOMPARE(h.form.status_text(), status_before);
    QVERIFY(!painted.texts.contains(QStringLiteral("処理中..")));
    QVERIFY(!QFile::exists(path("no-such-file.xml")));
}

void MainFormTest::reformat_data() {
    QTest::addColumn<bool>("spaces");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QByteArray>("indent");
    QTest::newRow("tab, whatever the spin shows") << false << 4 << true << QByteArray("\t");
    QTest::newRow("four spaces") << true << 4 << false << QByteArray("    ");
    QTest::newRow("zero spaces") << true << 0 << true << QByteArray("");
}

void MainFormTest::reformat() {
    QFETCH(bool, spaces);
    QFETCH(int, count);
    QFETCH(bool, backup);
    QFETCH(QByteArray, indent);
    // A Japanese name proves the path reaches the job as the file system's own bytes.
    const QString file = path(QStringLiteral("整形 %1.xml").arg(QTest::currentDataTag()));
    const QString backup_file = path(QStringLiteral("整形 %1.bak").arg(QTest::currentDataTag()));
    write_file(file, kInput);
    QFile::remove(backup_file);

    Harness h;
    h.form.SetTargetFile(file);
    QCOMPARE(h.backup_edit()->text(), backup_file);
    if (spaces) QTest::mouseClick(h.space_item(), Qt::LeftButton);
    h.spin()->setValue(count);
    if (backup) QTest::mouseClick(h.backup_check(), Qt::LeftButton);
    PaintLog painted(h.status_panel());

    h.press_start();

    QCOMPARE(h.boxes.size(), std::size_t{0});
    QCOMPARE(h.form.status_text(), QStringLiteral("正常終了"));
    QCOMPARE(read_file(file), expected_output(indent));
    QCOMPARE(QFile::exists(backup_file), backup);
    if (backup) QCOMPARE(read_file(backup_file), kInput);
    // The second panel says the file changed; the backup's name shows when the pointer rests on it.
    QLabel* detail = h.detail_panel();
    QCOMPARE(detail->text(), QStringLiteral("変更あり"));
    const QString backup_tip = backup ? QStringLiteral("バックアップ: ") + backup_file : QString();
    QCOMPARE(detail->toolTip(), backup_tip);
    if (backup) {
        const QPoint at = detail->rect().center();
        QHelpEvent hover(QEvent::ToolTip, at, detail->mapToGlobal(at));
        QApplication::sendEvent(detail, &hover);
        QTRY_COMPARE(QToolTip::text(), backup_tip);
        QToolTip::hideText();
    }
    // The busy text reached the screen before the result replaced it.
    const qsizetype busy = painted.texts.indexOf(QStringLiteral("処理中.."));
    QVERIFY2(busy >= 0, qPrintable(painted.texts.join(u'|')));
    QVERIFY(painted.texts.indexOf(QStringLiteral("正常終了"), busy) > busy);

    // The window keeps its settings, so the same file can go again at once with another indent;
    // changing the file name clears the old result.
    QTest::mouseClick(h.space_item(), Qt::LeftButton);
    h.spin()->setValue(1);
    h.press_start();
    QCOMPARE(h.form.status_text(), QStringLiteral("正常終了"));
    QCOMPARE(read_file(file), expected_output(" "));
    QCOMPARE(detail->text(), QStringLiteral("変更あり"));
    // Once more with the same settings: nothing to change, so nothing is backed up either.
    h.press_start();
    QCOMPARE(h.form.status_text(), QStringLiteral("正常終了"));
    QCOMPARE(detail->text(), QStringLiteral("変更なし"));
    QCOMPARE(detail->toolTip(), QString());
    QTest::keyClicks(h.file_edit(), "x");
    QCOMPARE(h.form.status_text(), QString());
    QCOMPARE(detail->text(), QString());
}

void MainFormTest::malformed_file_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("line");
    // A name the message quotes, as it must read in the box.
    QTest::addColumn<QString>("name");
    // <?xml version="1.0" encoding="Shift_JIS"?> <データ> <項目></項目2> </データ>, one a line: the
    // names are double-byte, and the box must show them decoded, not as the file's bytes.
    QTest::newRow("Shift_JIS, mismatched tag")
        << QByteArray("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"
                      "<\x83\x66\x81\x5b\x83\x5e>\r\n"
                      "<\x8d\x80\x96\xda></\x8d\x80\x96\xda"
                      "2>\r\n"
                      "</\x83\x66\x81\x5b\x83\x5e>\r\n")
        << 3 << "</項目2>";
    // A place longer than any the second panel is sized for at first.
    QTest::newRow("far into a large file")
        << "<r>\r\n" + QByteArray("<a/>\r\n").repeated(123455) + QByteArray(4000, ' ') + "<b></c>\r\n</r>\r\n"
        << 123457 << "</c>";
}

void MainFormTest::malformed_file() {
    QFETCH(QByteArray, input);
    QFETCH(int, line);
    QFETCH(QString, name);
    const QString file = path("malformed.xml");
    const QString backup_file = path("malformed.bak");
    write_file(file, input);
    QFile::remove(backup_file);

    // The text the job itself reports for this file.
    const QString reference = path("malformed-reference.xml");
    write_file(reference, input);
    std::string expected_text;
    {
        TFQmFDataModule module;
        module.set_error_handler([&](const JobError& e) { expected_text = e.text; });
        QVERIFY(!module.ReformatFile(QFile::encodeName(reference).toStdString(), "\t", "", false));
    }
    QVERIFY(!expected_text.empty());

    Harness h;
    h.form.SetTargetFile(file);
    QTest::mouseClick(h.backup_check(), Qt::LeftButton);
    h.press_start();

    QCOMPARE(h.form.status_text(), QStringLiteral("異常終了"));
    QCOMPARE(h.boxes.size(), std::size_t{1});
    const ShownBox& box = h.boxes.front();
    // The file, the place and the kind of fault in Japanese, then the job's own message.
    const QStringList lines = box.text.split(u'\n');
    QVERIFY2(lines.size() >= 5, qPrintable(box.text));
    QCOMPARE(lines[0], QStringLiteral("ファイル: ") + file);
    const QRegularExpressionMatch place =
        QRegularExpression(QStringLiteral("^場所: (%1 行 [1-9][0-9]* 列)$").arg(line)).match(lines[1]);
    QVERIFY2(place.hasMatch(), qPrintable(lines[1]));
    QCOMPARE(lines[2], QStringLiteral("内容: 終了タグが一致しません"));
    QCOMPARE(lines[3], QString());
    QCOMPARE(lines.mid(4).join(u'\n'), QString::fromStdString(expected_text));
    QVERIFY2(lines[4].contains(name), qPrintable(lines[4]));
    QVERIFY(!box.text.contains(QChar::ReplacementCharacter));
    QCOMPARE(box.format, Qt::PlainText);
    QVERIFY(box.drawable);
    QCOMPARE(box.caption, QStringLiteral("Nivlo"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.button_count, 1);
    QVERIFY(box.ok_button);
    QCOMPARE(box.modality, Qt::ApplicationModal);
    // The job ran after the busy text was set, and left the file and the backup alone.
    QCOMPARE(box.status_when_shown, QStringLiteral("処理中.."));
    QCOMPARE(read_file(file), input);
    QVERIFY(!QFile::exists(backup_file));
    // The second panel keeps the place, all of it in view.
    QLabel* detail = h.detail_panel();
    QCOMPARE(detail->text(), place.captured(1));
    QCOMPARE(detail->toolTip(), QString());
    QVERIFY(detail->width() >= detail->sizeHint().width());
    QVERIFY(detail->geometry().right() < h.find<QStatusBar>("FStatusBar")->width());
}

void MainFormTest::drop_on_window_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QString>("taken");
    // What the list holds afterwards: the files dropped, or those of the folder.
    QTest::addColumn<QStringList>("listed");
    const QString first = path("drop/first.xml");
    const QString second = path("drop/second.xml");
    QTest::newRow("one file") << "Label1" << QStringList{first} << first << QStringList{};
    QTest::newRow("two files: the list")
        << "FIndent_rgrp" << QStringList{second, first} << "" << QStringList{second, first};
    QTest::newRow("over the backup field") << "FBackup_txt" << QStringList{first} << first << QStringList{};
    QTest::newRow("folder: its XML files")
        << "Label1" << QStringList{path("drop")} << "" << QStringList{first, second};
    QTest::newRow("folder, then a file in it")
        << "Label1" << QStringList{path("drop"), first} << "" << QStringList{first, second};
    QTest::newRow("missing file") << "Label1" << QStringList{path("drop/none.xml")} << "" << QStringList{};
    QTest::newRow("nothing") << "Label1" << QStringList{} << "" << QStringList{};
}

void MainFormTest::drop_on_window() {
    QFETCH(QString, target);
    QFETCH(QStringList, dropped);
    QFETCH(QString, taken);
    QFETCH(QStringList, listed);
    QVERIFY(QDir().mkpath(path("drop")));
    write_file(path("drop/first.xml"), kInput);
    write_file(path("drop/second.xml"), kInput);
    write_file(path("drop/notes.txt"), kInput);

    Harness h;
    h.form.SetTargetFile(QStringLiteral("/before/drop.xml"));
    QTest::mouseClick(h.backup_check(), Qt::LeftButton);
    QList<QUrl> urls;
    for (const QString& p : dropped)
        urls << QUrl::fromLocalFile(p);

    drop_urls(h.form.findChild<QWidget*>(target), urls);

    const QString expected = taken.isEmpty() ? QStringLiteral("/before/drop.xml") : taken;
    QCOMPARE(h.file_edit()->text(), expected);
    QCOMPARE(h.backup_edit()->text(), expected.chopped(4) + ".bak");
    QCOMPARE(h.boxes.size(), std::size_t{0});
    QStringList shown;
    for (const QString& row : h.rows())
        shown << row.section(QStringLiteral(" | "), 0, 0);
    QCOMPARE(shown, listed);
}

void MainFormTest::drop_on_file_field() {
    Harness h;
    // The field takes the first path as it is; the start button tests it later.
    const QString missing = path("field-none.xml");
    drop_urls(h.file_edit(), {QUrl::fromLocalFile(missing), QUrl::fromLocalFile(path("other.xml"))});
    QCOMPARE(h.file_edit()->text(), missing);
    QCOMPARE(h.backup_edit()->text(), path("field-none.bak"));
}

void MainFormTest::browse_dialog_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("opens_there");
    QTest::newRow("folder of the current file") << path("current.xml") << true;
    QTest::newRow("folder that does not exist") << path("gone/current.xml") << false;
}

void MainFormTest::browse_dialog() {
    QFETCH(QString, current);
    QFETCH(bool, opens_there);
    const QString chosen = path("chosen.xml");
    write_file(chosen, kInput);
    Harness h;
    h.form.SetTargetFile(current);
    h.browse_choice = chosen;

    QTest::mouseClick(h.find<FileNameEdit>("FFile_txt")->browse_button(), Qt::LeftButton);

    QCOMPARE(h.browse_title, QStringLiteral("XMLファイルを開きます"));
    const QStringList filters{
        "XML ファイル (*.xml)",
        "XML 形式のファイル (*.xml *.config *.xaml *.csproj *.vbproj *.vcxproj *.props *.targets *.resx "
        "*.svg "
        "*.xsd *.xsl *.xslt *.plist *.manifest)",
        "設定ファイル (*.config)",
        "XAML ファイル (*.xaml)",
        "プロジェクト ファイル (*.csproj *.vbproj *.vcxproj *.props *.targets)",
        "リソース ファイル (*.resx)",
        "SVG ファイル (*.svg)",
        "スキーマとスタイルシート (*.xsd *.xsl *.xslt)",
        "プロパティ リスト (*.plist)",
        "マニフェスト (*.manifest)",
        "全てのファイル (*)",
    };
    QCOMPARE(h.browse_filters, filters);
    QCOMPARE(h.browse_selected_filter, QStringLiteral("XML ファイル (*.xml)"));
    if (opens_there)
        QCOMPARE(h.browse_directory, QDir(m_dir.path()).absolutePath());
    else
        QVERIFY(!h.browse_directory.endsWith(QLatin1String("/gone")));
    QCOMPARE(h.file_edit()->text(), chosen);
    QCOMPARE(h.backup_edit()->text(), path("chosen.bak"));

    // Cancelling leaves the field alone.
    h.browse_choice.reset();
    QTest::mouseClick(h.find<FileNameEdit>("FFile_txt")->browse_button(), Qt::LeftButton);
    QCOMPARE(h.file_edit()->text(), chosen);
}

void MainFormTest::command_line_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("listed");
    QTest::newRow("none") << QStringList{} << "" << 0;
    QTest::newRow("one existing file") << QStringList{path("argument.xml")} << path("argument.xml") << 0;
    QTest::newRow("one missing file, kept") << QStringList{path("absent.xml")} << path("absent.xml") << 0;
    QTest::newRow("two: the list") << QStringList{path("argument.xml"), path("absent.xml")} << "" << 2;
}

void MainFormTest::command_line() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QFETCH(int, listed);
    write_file(path("argument.xml"), kInput);
    Harness h(arguments);
    QCOMPARE(h.file_edit()->text(), file);
    QCOMPARE(h.list()->topLevelItemCount(), listed);
    QCOMPARE(h.backup_edit()->text(), file.isEmpty() ? QString() : file.chopped(4) + ".bak");
    QVERIFY(!h.backup_edit()->isEnabled());
    QCOMPARE(h.form.status_text(), QString());
    QCOMPARE(h.boxes.size(), std::size_t{0});
}

void MainFormTest::batch_over_a_folder() {
    // A folder holding files to re-indent, one already done, a broken one and one of another kind;
    // a subfolder only searched when asked.
    QVERIFY(QDir().mkpath(path("batch/sub")));
    const QByteArray broken = "<r><a></r>";
    write_file(path("batch/a.xml"), kInput);
    write_file(path("batch/b.config"), kInput);
    write_file(path("batch/c.xml"), broken);
    write_file(path("batch/d.xml"), expected_output("\t"));
    write_file(path("batch/notes.txt"), kInput);
    write_file(path("batch/sub/e.xml"), kInput);
    Harness h;
    QTest::mouseClick(h.backup_check(), Qt::LeftButton);
    QTest::mouseClick(h.find<QCheckBox>("FSubfolders_chk"), Qt::LeftButton);
    drop_urls(h.find<QWidget>("Label1"), {QUrl::fromLocalFile(path("batch"))});

    h.press_start();

    const QStringList rows{
        path("batch/a.xml") + " | 整形しました",
        path("batch/b.config") + " | 整形しました",
        path("batch/c.xml") + " | 異常終了  終了タグが一致しません (1 行 10 列)",
        path("batch/d.xml") + " | 変更なし",
        path("batch/sub/e.xml") + " | 整形しました",
    };
    QCOMPARE(h.rows(), rows);
    QCOMPARE(h.form.status_text(), QStringLiteral("異常終了"));
    QCOMPARE(h.detail_panel()->text(), QStringLiteral("3 件整形、1 件変更なし、1 件エラー"));
    QCOMPARE(h.boxes.size(), std::size_t{0});
    QCOMPARE(read_file(path("batch/a.xml")), expected_output("\t"));
    QCOMPARE(read_file(path("batch/a.xml.bak")), kInput);
    QCOMPARE(read_file(path("batch/c.xml")), broken);
    QVERIFY(!QFile::exists(path("batch/c.xml.bak")));
    QVERIFY(!QFile::exists(path("batch/d.xml.bak")));
    QCOMPARE(read_file(path("batch/notes.txt")), kInput);

    // The clear button empties the list; the start button is then back to the field's one file.
    QTest::mouseClick(h.find<QPushButton>("FClear_btn"), Qt::LeftButton);
    QCOMPARE(h.list()->topLevelItemCount(), 0);
    QCOMPARE(h.form.status_text(), QString());
    h.press_start();
    QCOMPARE(h.boxes.size(), std::size_t{1});
    QCOMPARE(h.boxes.front().text, qtext(nivlo::text::kXmlFileNotFound));
}

void MainFormTest::cancel_in_a_large_file() {
    // Some tens of megabytes: long enough to be stopped in the middle.
    QByteArray large = "<r>";
    const QByteArray record = "<a><b>x</b>  <c/></a>";
    while (large.size() < 40 * 1024 * 1024)
        large += record;
    large += "</r>";
    QVERIFY(QDir().mkpath(path("cancel")));
    const QString file = path("cancel/large.xml");
    write_file(file, large);
    Harness h;
    // The thread that reads the file: the window's own job thread, not the window's.
    std::atomic<QThread*> reader{nullptr};
    h.data_module.set_input_opener([&](const std::string& name) -> std::unique_ptr<nivlo::Stream> {
        reader = QThread::currentThread();
        return std::make_unique<nivlo::FileStream>(name, nivlo::FileStream::Mode::read);
    });
    h.form.SetTargetFile(file);
    auto* cancel = h.find<QPushButton>("FCancel_btn");
    auto* progress = h.find<QProgressBar>("FProgress");
    QVERIFY(!cancel->isEnabled());

    QTest::mouseClick(h.start_button(), Qt::LeftButton);
    QVERIFY(h.form.job_running());
    QVERIFY(cancel->isEnabled());
    QVERIFY(progress->isVisible());
    // The controls that would start or change a job are off until it ends.
    QVERIFY(!h.start_button()->isEnabled());
    QVERIFY(!h.file_edit()->isEnabled());
    QVERIFY(!h.backup_check()->isEnabled());
    QCOMPARE(h.form.status_text(), QStringLiteral("処理中.."));
    QTRY_VERIFY_WITH_TIMEOUT(progress->value() > 0, 60000);
    QVERIFY(h.form.job_running());
    QVERIFY(reader != nullptr && reader != QApplication::instance()->thread());
    QCOMPARE(reader.load()->objectName(), QStringLiteral("nivlo job"));

    QElapsedTimer stopping;
    stopping.start();
    QTest::mouseClick(cancel, Qt::LeftButton);
    h.wait_for_job();
    qInfo("the job ended %lld ms after the cancel", static_cast<long long>(stopping.elapsed()));
    QVERIFY(stopping.elapsed() < 5000);

    QCOMPARE(h.form.status_text(), QStringLiteral("中止しました"));
    QCOMPARE(h.boxes.size(), std::size_t{0});
    QVERIFY(read_file(file) == large);
    // Neither a backup nor a temporary file is left beside it.
    QCOMPARE(QDir(path("cancel")).entryList(QDir::Files | QDir::Hidden), QStringList{"large.xml"});
    QVERIFY(h.start_button()->isEnabled());
    QVERIFY(h.backup_check()->isEnabled());
    QVERIFY(!h.backup_edit()->isEnabled());
    QVERIFY(!h.spin()->isEnabled());
    QVERIFY(!cancel->isEnabled());
    QVERIFY(!progress->isVisible());

    // Closing during a job asks first; "no" keeps the window and the job.
    QTest::mouseClick(h.start_button(), Qt::LeftButton);
    QVERIFY(h.form.job_running());
    QVERIFY(!h.form.close());
    QCOMPARE(h.boxes.size(), std::size_t{1});
    QCOMPARE(h.boxes.front().text, QStringLiteral("整形の途中です。中止して閉じますか?"));
    QVERIFY(h.form.isVisible());
    h.wait_for_job();
    QCOMPARE(h.form.status_text(), QStringLiteral("正常終了"));
    QVERIFY(read_file(file) != large);
}

void MainFormTest::restart_remembers_the_settings() {
    const QString ini = path(QStringLiteral("settings/nivlo.ini"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("settings"))));
    QRect place;
    {
        Harness h({}, ini);
        QTest::mouseClick(h.space_item(), Qt::LeftButton);
        h.spin()->setValue(3);
        QTest::mouseClick(h.backup_check(), Qt::LeftButton);
        h.find<QLineEdit>("FPattern_txt")->setText(QStringLiteral("*.xml;*.資料"));
        QTest::mouseClick(h.find<QCheckBox>("FSubfolders_chk"), Qt::LeftButton);
        h.form.resize(600, 560);
        QTRY_COMPARE(h.form.size(), QSize(600, 560));
        place = h.form.geometry();
        QVERIFY(h.form.close());
    }
    QVERIFY(QFile::exists(ini));
    {
        Harness h({}, ini);
        QVERIFY(h.space_item()->isChecked());
        QVERIFY(h.spin()->isEnabled());
        QCOMPARE(h.spin()->value(), 3);
        QVERIFY(h.backup_check()->isChecked());
        QVERIFY(h.backup_edit()->isEnabled());
        QCOMPARE(h.find<QLineEdit>("FPattern_txt")->text(), QStringLiteral("*.xml;*.資料"));
        QVERIFY(h.find<QCheckBox>("FSubfolders_chk")->isChecked());
        QTRY_COMPARE(h.form.size(), place.size());
    }

    // A corrupt file, or one that cannot be read, gives the defaults.
    for (const QByteArray& bytes : {QByteArray("\x01\xff[Settings\nIndent=\n=\n"), QByteArray()}) {
        write_file(ini, bytes);
        QFile::setPermissions(ini, bytes.isEmpty() ? QFileDevice::Permissions() : QFile::permissions(ini));
        Harness h({}, ini);
        QVERIFY(h.tab_item()->isChecked());
        QVERIFY(!h.backup_check()->isChecked());
        QCOMPARE(h.find<QLineEdit>("FPattern_txt")->text(), qtext(nivlo::batch::kDefaultPattern));
        QCOMPARE(h.form.size(), QSize(426, 520));
        QVERIFY(h.form.close());
        QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner);
    }
}

void MainFormTest::options_reach_the_job() {
    const QString file = path(QStringLiteral("options.xml"));
    write_file(file, "<r>\r\n<a   b=\"1\"\r\n   c=\"2\">x  y</a>\r\n\r\n<d/></r>");
    const QString ini = path(QStringLiteral("options.ini"));
    QFile::remove(ini);
    {
        Harness h({}, ini);
        QVERIFY(!h.find<QCheckBox>("FKeepText_chk")->isChecked());
        QCOMPARE(h.find<QComboBox>("FLineEnd_cmb")->currentText(), QStringLiteral("CR LF"));
        QCOMPARE(h.find<QSpinBox>("FBlank_txt")->value(), 0);
        QCOMPARE(h.find<QComboBox>("FLineEnd_cmb")->count(), 3);
        QCOMPARE(h.find<QComboBox>("FLineEnd_cmb")->itemText(2), QStringLiteral("元のまま"));
        h.form.SetTargetFile(file);
        QTest::mouseClick(h.find<QCheckBox>("FKeepText_chk"), Qt::LeftButton);
        QTest::mouseClick(h.find<QCheckBox>("FAttrBreaks_chk"), Qt::LeftButton);
        h.find<QComboBox>("FLineEnd_cmb")->setCurrentIndex(1);
        h.find<QSpinBox>("FBlank_txt")->setValue(1);
        h.press_start();
        QCOMPARE(h.form.status_text(), QStringLiteral("正常終了"));
        QVERIFY(h.form.close());
    }
    const QByteArray written = read_file(file);
    QVERIFY2(!written.contains('\r'), written.constData());           // LF
    QVERIFY2(written.contains("x  y"), written.constData());          // the text kept
    QVERIFY2(written.contains("\n\n"), written.constData());          // one empty line kept
    QVERIFY2(written.contains("\n\t\tc=\"2\""), written.constData()); // the attribute's break kept
    Harness h({}, ini);
    QVERIFY(h.find<QCheckBox>("FKeepText_chk")->isChecked());
    QVERIFY(h.find<QCheckBox>("FAttrBreaks_chk")->isChecked());
    QCOMPARE(h.find<QComboBox>("FLineEnd_cmb")->currentIndex(), 1);
    QCOMPARE(h.find<QSpinBox>("FBlank_txt")->value(), 1);
}

QTEST_MAIN(MainFormTest)
#include "main_form_test.moc"
