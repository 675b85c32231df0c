// The Qt window's layout on the offscreen platform: where each control lies at the design's font,
// what a resize does, that a larger font cuts no text and puts no control over another, the focus
// order and the Japanese font.
#include "window_harness.h"

using namespace window_test;

class LayoutTest : public QObject {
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
};

void LayoutTest::initTestCase() {
    // What start-up sets before the window exists.
    QApplication::setApplicationDisplayName(qtext(nivlo::text::kAppTitle));
}

void LayoutTest::start_up_state() {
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

void LayoutTest::controls_data() {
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

void LayoutTest::controls() {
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

void LayoutTest::layout_follows_resize() {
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

void LayoutTest::controls_fit_the_font_data() {
    QTest::addColumn<double>("scale");
    QTest::newRow("the design's font") << 1.0;
    QTest::newRow("half as large again") << 1.5;
    QTest::newRow("twice as large") << 2.0;
}

void LayoutTest::controls_fit_the_font() {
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

void LayoutTest::focus_order() {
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

void LayoutTest::japanese_font() {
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

QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
