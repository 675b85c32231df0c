// Drives the real main window on the offscreen platform: its enabling rules, the backup name,
// the start button's three outcomes, dropped files, the browse dialog, the command line, a batch
// over a list of files, cancel, and the settings a restart finds.
#include "window_harness.h"

using namespace window_test;

// Each test builds its own Harness, and with it a new main window, works it through simulated
// clicks, keys and drops, then compares the widgets, the message boxes the harness recorded and
// the bytes on disk. Qt Test calls initTestCase first and then the slots in declared order,
// running a slot once per row of the slot that has its name plus _data. The windows are not
// shared, but the temporary folder is, so a file written by one row is still there for the next.
// Tests that check for a missing backup or missing settings therefore delete leftovers first or
// use names of their own. A restart is played by building a second Harness on the same settings
// file after the first has been closed.
class MainFormTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();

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
    // Joins the name to the temporary folder without creating or checking anything, so a name with
    // a subfolder needs mkpath before it is written. An empty name gives the folder itself, which
    // missing_file_data uses for its folder row.
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Lives as long as the test object and deletes its folder with everything in it when
    // destroyed.
    QTemporaryDir m_dir;
};

// Qt Test runs this once before the other slots. If it fails they are not run, so none of them has
// to test whether the temporary folder exists.
void MainFormTest::initTestCase() {
    // What start-up sets before the window exists.
    QApplication::setApplicationDisplayName(qtext(nivlo::text::kAppTitle));
    QVERIFY(m_dir.isValid());
}

// Checks the range, what typing can produce, and the input method. The space item has to be chosen
// before typing, because the spin field is disabled while the tab item is chosen.
void MainFormTest::spin_field() {
    Harness h;
    QSpinBox* spin = h.spin();
    QCOMPARE(spin->minimum(), 0);
    QCOMPARE(spin->maximum(), 999);
    // Below zero cannot be typed at all; a long number stops at the maximum.
    QTest::mouseClick(h.space_item(), Qt::LeftButton);
    // Selecting everything makes the next keys replace the old number instead of adding to it. The
    // minus sign is refused because the minimum is 0, so "-3" leaves 3.
    spin->selectAll();
    QTest::keyClicks(spin, "-3");
    QCOMPARE(spin->value(), 3);
    spin->selectAll();
    QTest::keyClicks(spin, "12345");
    // Five digits cannot fit a maximum of 999. The check bounds the value but leaves open which of
    // the typed digits are kept.
    QVERIFY(spin->value() <= 999);

    // The input method is off whenever the spin field has the focus, whatever it was before.
    QApplication::setActiveWindow(&h.form);
    // Focus reaches a widget once its window is active. Without this wait focusObject() could be
    // null and the events below would have no receiver.
    QVERIFY(QTest::qWaitForWindowActive(&h.form));
    // The file field is asked first as a control: it must answer true, so the later false comes
    // from the spin field and not from a platform without input methods.
    h.file_edit()->setFocus();
    QInputMethodQueryEvent on_file(Qt::ImEnabled);
    QApplication::sendEvent(QGuiApplication::focusObject(), &on_file);
    QVERIFY(on_file.value(Qt::ImEnabled).toBool());
    spin->setFocus();
    // Confirms where the focus went before the second query, since that event is sent to whatever
    // object holds it.
    QVERIFY(spin->hasFocus());
    QInputMethodQueryEvent on_spin(Qt::ImEnabled);
    QApplication::sendEvent(QGuiApplication::focusObject(), &on_spin);
    QVERIFY(!on_spin.value(Qt::ImEnabled).toBool());
}

// Follows the two pairs of controls that depend on each other: the indent choice switches the spin
// field, the backup check box switches the backup name.
void MainFormTest::enabling_rules() {
    Harness h;
    // A file is named first so that the backup name compared at the end is a real one, "rules.bak"
    // in the temporary folder, not an empty text that would match by accident.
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

// The rows fix how the name is derived: what follows the last dot of the file's own name is
// replaced by "bak", and with no such dot ".bak" is added. "archive.tar.xml" thus becomes
// "archive.tar.bak". A leading dot counts as well, so ".profile" becomes ".bak".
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
    // In this row and the next two the last dot stands before the last separator and belongs to
    // the folder part. Cutting there would turn "/home/u.d/file" into "/home/u.bak", so slash,
    // backslash and colon each end the search for a dot.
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
    // The backup field takes keys because the check box was ticked first; unticked, it is
    // disabled.
    QTest::keyClicks(h.backup_edit(), "typed.by.hand");
    QTest::keyClicks(h.file_edit(), "x");
    QCOMPARE(h.backup_edit()->text(), QStringLiteral("x.bak"));

    // For the empty row this is the step that produces ".bak": clearing is itself a change of the
    // file name, and keyClicks then has nothing to type. The other rows are typed one character at
    // a time, so the result must depend on the final text and not on the names passed through on
    // the way.
    h.file_edit()->clear();
    QTest::keyClicks(h.file_edit(), file);
    QCOMPARE(h.file_edit()->text(), file);
    QCOMPARE(h.backup_edit()->text(), backup);
}

void MainFormTest::missing_file_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("run_first");
    QTest::newRow("empty field") << "" << false;
    // The folder does exist, so a plain test for existence would let it through. The start button
    // has to insist on a file.
    QTest::newRow("folder") << path("") << false;
    QTest::newRow("misspelt") << path("no-such-file.xml") << false;
    // The one row that starts with a finished run, so the status shows a result that the failed
    // start must leave in place.
    QTest::newRow("removed after a run") << path("removed.xml") << true;
}

// A start without a file must be turned down before the job begins: one box, the status text
// unchanged, and no busy text painted.
void MainFormTest::missing_file() {
    QFETCH(QString, file);
    QFETCH(bool, run_first);
    Harness h;
    h.form.SetTargetFile(file);
    if (run_first) {
        // The file is written after its name was given to the window, which works because the
        // start button looks for it when pressed.
        write_file(file, kInput);
        h.press_start();
        QCOMPARE(h.form.status_text(), QStringLiteral("正常終了"));
        QVERIFY(QFile::remove(file));
    }
    const QString status_before = h.form.status_text();
    // Created after the optional first run, whose own busy text would otherwise spoil the check
    // that none was painted.
    PaintLog painted(h.status_panel());

    h.press_start();

    QCOMPARE(h.boxes.size(), std::size_t{1});
    const ShownBox& box = h.boxes.front();
    QCOMPARE(box.text, QStringLiteral("XML ファイルが見つかりませんでした。"));
    QCOMPARE(box.caption, QStringLiteral("Nivlo"));
    QCOMPARE(box.button_count, 1);
    QVERIFY(box.ok_button);
    // Compares the status at the moment the box was up, which shows that the text was not changed
    // first and put back afterwards.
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
    // The count of 4 must have no effect here: the expected indent is a single tab.
    QTest::newRow("tab, whatever the spin shows") << false << 4 << true << QByteArray("\t");
    QTest::newRow("four spaces") << true << 4 << false << QByteArray("    ");
    QTest::newRow("zero spaces") << true << 0 << true << QByteArray("");
}

// Three runs on one file: the row's own settings, then one space, then one space again with
// nothing left to change.
void MainFormTest::reformat() {
    QFETCH(bool, spaces);
    QFETCH(int, count);
    QFETCH(bool, backup);
    QFETCH(QByteArray, indent);
    // A Japanese name proves the path reaches the job as the file system's own bytes.
    const QString file = path(QStringLiteral("整形 %1.xml").arg(QTest::currentDataTag()));
    const QString backup_file = path(QStringLiteral("整形 %1.bak").arg(QTest::currentDataTag()));
    write_file(file, kInput);
    // The test later compares the existence of this file with the backup setting, so a leftover
    // would give a false answer.
    QFile::remove(backup_file);

    Harness h;
    h.form.SetTargetFile(file);
    QCOMPARE(h.backup_edit()->text(), backup_file);
    if (spaces) QTest::mouseClick(h.space_item(), Qt::LeftButton);
    // Set by program, so it works even in the tab row, where the spin field is disabled.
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
    // Without a backup the expected tool tip is empty, so the same comparison serves both kinds of
    // row.
    const QString backup_tip = backup ? QStringLiteral("バックアップ: ") + backup_file : QString();
    QCOMPARE(detail->toolTip(), backup_tip);
    if (backup) {
        const QPoint at = detail->rect().center();
        // The hover event is sent straight to the panel, so the test need not move the pointer and
        // wait for the usual delay.
        QHelpEvent hover(QEvent::ToolTip, at, detail->mapToGlobal(at));
        QApplication::sendEvent(detail, &hover);
        QTRY_COMPARE(QToolTip::text(), backup_tip);
        QToolTip::hideText();
    }
    // The busy text reached the screen before the result replaced it.
    const qsizetype busy = painted.texts.indexOf(QStringLiteral("処理中.."));
    QVERIFY2(busy >= 0, qPrintable(painted.texts.join(u'|')));
    // The search starts at the busy text, so a result painted earlier does not count. If none
    // follows, indexOf gives -1, which is not above busy, and the check fails as it should.
    QVERIFY(painted.texts.indexOf(QStringLiteral("正常終了"), busy) > busy);

    // The window keeps its settings, so the same file can go again at once with another indent;
    // changing the file name clears the old result.
    QTest::mouseClick(h.space_item(), Qt::LeftButton);
    h.spin()->setValue(1);
    h.press_start();
    QCOMPARE(h.form.status_text(), QStringLiteral("正常終了"));
    // The file now holds the first run's output, not kInput, so this also shows that the old
    // indent leaves no trace in the new one.
    QCOMPARE(read_file(file), expected_output(" "));
    QCOMPARE(detail->text(), QStringLiteral("変更あり"));
    // Once more with the same settings: nothing to change, so nothing is backed up either.
    h.press_start();
    QCOMPARE(h.form.status_text(), QStringLiteral("正常終了"));
    QCOMPARE(detail->text(), QStringLiteral("変更なし"));
    // Holds in the rows with the backup ticked too: the name from the run before must be gone from
    // the tool tip.
    QCOMPARE(detail->toolTip(), QString());
    QTest::keyClicks(h.file_edit(), "x");
    QCOMPARE(h.form.status_text(), QString());
    QCOMPARE(detail->text(), QString());
}

void MainFormTest::malformed_file_data() {
    // In the Shift_JIS row the literal is split before the "2" because a hex escape takes in every
    // hex digit that follows it; "\xda2" would be read as one escape.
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

// Runs the same bytes twice, first through the data module alone to learn its message, then
// through the window, and checks that the box carries that message below its own Japanese lines.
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
    // The copy has another name, yet both messages must be equal, so the job's text cannot contain
    // the file name.
    write_file(reference, input);
    std::string expected_text;
    {
        TFQmFDataModule module;
        module.set_error_handler([&](const JobError& e) { expected_text = e.text; });
        QVERIFY(!module.ReformatFile(QFile::encodeName(reference).toStdString(), "\t", "", false));
    }
    // An empty text would let the comparison with the box pass without proving anything.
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
    // The checks below index up to lines[4], so a shorter text has to stop the test here.
    QVERIFY2(lines.size() >= 5, qPrintable(box.text));
    QCOMPARE(lines[0], QStringLiteral("ファイル: ") + file);
    // The line number is fixed by the row while the column may be any number from 1 up. The
    // captured part, "3 行 … 列" for the first row, is compared with the second panel further down.
    const QRegularExpressionMatch place =
        QRegularExpression(QStringLiteral("^場所: (%1 行 [1-9][0-9]* 列)$").arg(line)).match(lines[1]);
    QVERIFY2(place.hasMatch(), qPrintable(lines[1]));
    QCOMPARE(lines[2], QStringLiteral("内容: 終了タグが一致しません"));
    QCOMPARE(lines[3], QString());
    // The rest is joined again because the job's message may itself span several lines.
    QCOMPARE(lines.mid(4).join(u'\n'), QString::fromStdString(expected_text));
    QVERIFY2(lines[4].contains(name), qPrintable(lines[4]));
    // This character appears where bytes could not be decoded, so its absence shows that the
    // Shift_JIS names were converted.
    QVERIFY(!box.text.contains(QChar::ReplacementCharacter));
    // The message quotes tags such as "</c>", which a box that guesses its format could take for
    // markup and hide.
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
    // The label needs its full preferred width and must end inside the status bar; either check
    // alone would miss a text cut off at the other's limit.
    QVERIFY(detail->width() >= detail->sizeHint().width());
    QVERIFY(detail->geometry().right() < h.find<QStatusBar>("FStatusBar")->width());
}

void MainFormTest::drop_on_window_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("dropped");
    // Empty means that the drop does not touch the file field, which then keeps the name it had
    // before.
    QTest::addColumn<QString>("taken");
    // What the list holds afterwards: the files dropped, or those of the folder.
    QTest::addColumn<QStringList>("listed");
    const QString first = path("drop/first.xml");
    const QString second = path("drop/second.xml");
    QTest::newRow("one file") << "Label1" << QStringList{first} << first << QStringList{};
    // The list keeps the order of the drop: second stands before first here, whereas the folder
    // rows below expect the names sorted.
    QTest::newRow("two files: the list")
        << "FIndent_rgrp" << QStringList{second, first} << "" << QStringList{second, first};
    QTest::newRow("over the backup field") << "FBackup_txt" << QStringList{first} << first << QStringList{};
    QTest::newRow("folder: its XML files")
        << "Label1" << QStringList{path("drop")} << "" << QStringList{first, second};
    // The folder already brings in first.xml, so dropping it again must not add a second row.
    QTest::newRow("folder, then a file in it")
        << "Label1" << QStringList{path("drop"), first} << "" << QStringList{first, second};
    QTest::newRow("missing file") << "Label1" << QStringList{path("drop/none.xml")} << "" << QStringList{};
    QTest::newRow("nothing") << "Label1" << QStringList{} << "" << QStringList{};
}

// One file goes to the file field, while several files or a folder go to the list. Drops land on
// different child widgets to show that the window handles them wherever they fall.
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
    // A known name beforehand lets the rows with no file taken prove that the field was left
    // alone. The backup box is ticked next, so the backup field is enabled when a file is dropped
    // over it.
    h.form.SetTargetFile(QStringLiteral("/before/drop.xml"));
    QTest::mouseClick(h.backup_check(), Qt::LeftButton);
    QList<QUrl> urls;
    for (const QString& p : dropped)
        urls << QUrl::fromLocalFile(p);

    drop_urls(h.form.findChild<QWidget*>(target), urls);

    const QString expected = taken.isEmpty() ? QStringLiteral("/before/drop.xml") : taken;
    QCOMPARE(h.file_edit()->text(), expected);
    // Both possible names end in ".xml", so cutting four characters leaves the stem to which
    // ".bak" is added.
    QCOMPARE(h.backup_edit()->text(), expected.chopped(4) + ".bak");
    QCOMPARE(h.boxes.size(), std::size_t{0});
    QStringList shown;
    // A row reads "path | result"; the part before the first separator is the path.
    for (const QString& row : h.rows())
        shown << row.section(QStringLiteral(" | "), 0, 0);
    QCOMPARE(shown, listed);
}

void MainFormTest::drop_on_file_field() {
    Harness h;
    // The field takes the first path as it is; the start button tests it later.
    const QString missing = path("field-none.xml");
    // Unlike a drop elsewhere on the window, two paths here do not fill the list: the second is
    // ignored, and the first is accepted although no such file exists.
    drop_urls(h.file_edit(), {QUrl::fromLocalFile(missing), QUrl::fromLocalFile(path("other.xml"))});
    QCOMPARE(h.file_edit()->text(), missing);
    QCOMPARE(h.backup_edit()->text(), path("field-none.bak"));
}

void MainFormTest::browse_dialog_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("opens_there");
    // Neither row's file is written by this test. What differs is the folder, which exists in the
    // first row but not in the second.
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
    // The harness answers the dialog with this name, so no real dialog waits for a user.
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
    // Compares the order as well as the text, since the first entry is also the one expected to be
    // selected.
    QCOMPARE(h.browse_filters, filters);
    QCOMPARE(h.browse_selected_filter, QStringLiteral("XML ファイル (*.xml)"));
    // For a missing folder the test does not say where the dialog opens instead, just that it is
    // not there.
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
    // A single missing path stays in the field without a box; the start button reports it later. A
    // missing file dropped on the window is ignored instead.
    QTest::newRow("one missing file, kept") << QStringList{path("absent.xml")} << path("absent.xml") << 0;
    // The missing file counts here too, so the list has two rows.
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
    // With no argument the file field is never changed and the backup name stays empty, unlike the
    // ".bak" that appears after the field has been cleared.
    QCOMPARE(h.backup_edit()->text(), file.isEmpty() ? QString() : file.chopped(4) + ".bak");
    QVERIFY(!h.backup_edit()->isEnabled());
    QCOMPARE(h.form.status_text(), QString());
    QCOMPARE(h.boxes.size(), std::size_t{0});
}

void MainFormTest::batch_over_a_folder() {
    // A folder holding files to re-indent, one already done, a broken one and one of another kind;
    // a subfolder only searched when asked.
    QVERIFY(QDir().mkpath(path("batch/sub")));
    // The text is ten characters long and its end tag closes at the tenth, which is the column 10
    // expected in the row for c.xml.
    const QByteArray broken = "<r><a></r>";
    write_file(path("batch/a.xml"), kInput);
    write_file(path("batch/b.config"), kInput);
    write_file(path("batch/c.xml"), broken);
    // Already has the tab indent a new window starts with, so the job must find nothing to change
    // and make no backup.
    write_file(path("batch/d.xml"), expected_output("\t"));
    write_file(path("batch/notes.txt"), kInput);
    write_file(path("batch/sub/e.xml"), kInput);
    Harness h;
    QTest::mouseClick(h.backup_check(), Qt::LeftButton);
    // Ticked before the drop because the folder is searched at that moment; ticked later,
    // sub/e.xml would be missing from the list.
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
    // One failed file decides the overall status, but it does not stop the batch: d.xml and
    // sub/e.xml come after c.xml and still have results. The counts add up to the five rows, 3 + 1
    // + 1.
    QCOMPARE(h.form.status_text(), QStringLiteral("異常終了"));
    QCOMPARE(h.detail_panel()->text(), QStringLiteral("3 件整形、1 件変更なし、1 件エラー"));
    // In a batch an error is written in the file's row, so a long list does not stop at a box.
    QCOMPARE(h.boxes.size(), std::size_t{0});
    QCOMPARE(read_file(path("batch/a.xml")), expected_output("\t"));
    // A batch adds ".bak" to the whole name, where a single file has its extension replaced:
    // a.xml.bak here, not a.bak. Files that differ just in extension thus get separate backups.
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
    // The folder went to the list and left the file field empty, so this start has no file and
    // shows the first box of the test.
    QCOMPARE(h.boxes.size(), std::size_t{1});
    QCOMPARE(h.boxes.front().text, qtext(nivlo::text::kXmlFileNotFound));
}

// Two runs over one large file: the first is cancelled while it reads, the second refuses a close
// and is left to finish.
void MainFormTest::cancel_in_a_large_file() {
    // Some tens of megabytes: long enough to be stopped in the middle.
    QByteArray large = "<r>";
    // A record is 21 bytes, so about two million are needed. The text has no line breaks, so a
    // completed run is sure to change it.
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
    // Notes the calling thread and then opens the real file, so the job reads the same data as
    // usual.
    h.data_module.set_input_opener([&](const std::string& name) -> std::unique_ptr<nivlo::Stream> {
        reader = QThread::currentThread();
        return std::make_unique<nivlo::FileStream>(name, nivlo::FileStream::Mode::read);
    });
    h.form.SetTargetFile(file);
    auto* cancel = h.find<QPushButton>("FCancel_btn");
    auto* progress = h.find<QProgressBar>("FProgress");
    QVERIFY(!cancel->isEnabled());

    // A plain click is used instead of press_start, because the checks below must see the window
    // while the job is still running.
    QTest::mouseClick(h.start_button(), Qt::LeftButton);
    QVERIFY(h.form.job_running());
    QVERIFY(cancel->isEnabled());
    QVERIFY(progress->isVisible());
    // The controls that would start or change a job are off until it ends.
    QVERIFY(!h.start_button()->isEnabled());
    QVERIFY(!h.file_edit()->isEnabled());
    QVERIFY(!h.backup_check()->isEnabled());
    QCOMPARE(h.form.status_text(), QStringLiteral("処理中.."));
    // Waits for some progress so that the cancel arrives in the middle of the file and not before
    // reading has begun. The next check makes sure that the job has not ended in the meantime.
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
    // The controls return to their earlier state and are not simply switched on: with the backup
    // unticked and the tab chosen, these two fields stay disabled.
    QVERIFY(!h.backup_edit()->isEnabled());
    QVERIFY(!h.spin()->isEnabled());
    QVERIFY(!cancel->isEnabled());
    QVERIFY(!progress->isVisible());

    // Closing during a job asks first; "no" keeps the window and the job.
    QTest::mouseClick(h.start_button(), Qt::LeftButton);
    QVERIFY(h.form.job_running());
    // close() gives false when the window declines to close.
    QVERIFY(!h.form.close());
    QCOMPARE(h.boxes.size(), std::size_t{1});
    QCOMPARE(h.boxes.front().text, QStringLiteral("整形の途中です。中止して閉じますか?"));
    QVERIFY(h.form.isVisible());
    // The job must run to its normal end after the refused close, and the changed file below
    // proves that it did.
    h.wait_for_job();
    QCOMPARE(h.form.status_text(), QStringLiteral("正常終了"));
    QVERIFY(read_file(file) != large);
}

// The first window changes the settings and closes, the second must show them, and then two
// unusable settings files must give the defaults.
void MainFormTest::restart_remembers_the_settings() {
    const QString ini = path(QStringLiteral("settings/nivlo.ini"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("settings"))));
    QRect place;
    {
        Harness h({}, ini);
        QTest::mouseClick(h.space_item(), Qt::LeftButton);
        h.spin()->setValue(3);
        QTest::mouseClick(h.backup_check(), Qt::LeftButton);
        // The Japanese extension checks that text beyond ASCII survives being written to the
        // settings file and read back.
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
        // This state follows from the check box, so restoring the tick has to enable the field as
        // a click would.
        QVERIFY(h.backup_edit()->isEnabled());
        QCOMPARE(h.find<QLineEdit>("FPattern_txt")->text(), QStringLiteral("*.xml;*.資料"));
        QVERIFY(h.find<QCheckBox>("FSubfolders_chk")->isChecked());
        // Waits for the size because a window may reach it after being shown. The position is
        // saved in place but not compared.
        QTRY_COMPARE(h.form.size(), place.size());
    }

    // A corrupt file, or one that cannot be read, gives the defaults.
    for (const QByteArray& bytes : {QByteArray("\x01\xff[Settings\nIndent=\n=\n"), QByteArray()}) {
        write_file(ini, bytes);
        // The second round has no bytes, and Permissions() without flags takes away all access.
        // The file is empty as well, so even an account that permissions do not hold back finds no
        // settings in it.
        QFile::setPermissions(ini, bytes.isEmpty() ? QFileDevice::Permissions() : QFile::permissions(ini));
        Harness h({}, ini);
        QVERIFY(h.tab_item()->isChecked());
        QVERIFY(!h.backup_check()->isChecked());
        QCOMPARE(h.find<QLineEdit>("FPattern_txt")->text(), qtext(nivlo::batch::kDefaultPattern));
        QCOMPARE(h.form.size(), QSize(426, 520));
        QVERIFY(h.form.close());
        // Gives the owner access again, so that the file does not hinder later writes or the
        // removal of the temporary folder.
        QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner);
    }
}

void MainFormTest::options_reach_the_job() {
    const QString file = path(QStringLiteral("options.xml"));
    // One small input serves four options: a double blank in text, an attribute on a line of its
    // own, CR LF line ends, and an empty line between two elements.
    write_file(file, "<r>\r\n<a   b=\"1\"\r\n   c=\"2\">x  y</a>\r\n\r\n<d/></r>");
    const QString ini = path(QStringLiteral("options.ini"));
    // Without a settings file the first window starts from the defaults, which the next checks
    // depend on.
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
        // Index 1 is the choice between "CR LF" and "元のまま"; the output below shows that it writes
        // LF alone.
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
    // The three blanks before c in the input are replaced: the element a stands one tab deep
    // inside r, and its continued attribute goes one tab deeper.
    QVERIFY2(written.contains("\n\t\tc=\"2\""), written.constData()); // the attribute's break kept
    // A new window on the same settings file must show the four options as they were left when the
    // first one closed.
    Harness h({}, ini);
    QVERIFY(h.find<QCheckBox>("FKeepText_chk")->isChecked());
    QVERIFY(h.find<QCheckBox>("FAttrBreaks_chk")->isChecked());
    QCOMPARE(h.find<QComboBox>("FLineEnd_cmb")->currentIndex(), 1);
    QCOMPARE(h.find<QSpinBox>("FBlank_txt")->value(), 1);
}

// Supplies main() with the QApplication that widgets need. The .moc file is included below because
// a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(MainFormTest)
#include "main_form_test.moc"
