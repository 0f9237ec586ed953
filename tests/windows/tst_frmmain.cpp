/*
 * Tests the main window and its two dialogs with Qt Test: each private slot is one case, each
 * `_data` slot feeds its case table rows, and `initTestCase`, `init` and `cleanup` bracket every
 * case. A case builds a window over a scratch book folder, either a bare `TestBook` with `frmMain`
 * or the `MainWindow` wrapper. It queues the answers the dialogs it expects should get with
 * `DialogScript`, then triggers a link, key or button. It then compares what the script saw, the
 * list entries, the notice and the files left on disk. Settings are cleared before each case and
 * cleanup checks that no window is left open, so each case closes its main window before
 * returning.
 */
#include "WindowTestSupport.h"

#include "controls/ActionLink.h"
#include "controls/FileList.h"
#include "platform/PosixFile.h"
#include "store/FirstTimeSetting.h"
#include "windows/ContactTransfer.h"
#include "windows/frmAbout.h"
#include "windows/frmMain.h"
#include "windows/frmNewGroupInfo.h"

#include <QDir>
#include <QFrame>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The Qt Test case class: `QTEST_MAIN` at the end runs every private slot in declaration order,
// and each `_data` slot runs first to fill the table its namesake fetches from.
class tst_frmMain : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first case, so every case sees the application prepared the way the
    // program's own start-up prepares it.
    void initTestCase() { PrepareAsStartUpDoes(); }
    // Runs before every case: with the user settings cleared, `Popups/ShowNewGroup` reads as
    // unset, so the first-time explanation is due again and `FirstTimeFlagRead()` starts true in
    // each case.
    void init() { userSettings().clear(); }
    // Runs after every case; a case that leaves a window open fails here, which is why each case
    // calls `main.close()` on its way out.
    void cleanup() { VerifyNoWindowLeftOpen(); }

    void layoutMatchesTheDrawing_data();
    void layoutMatchesTheDrawing();
    void windowsArePlacedOnTheScreen();
    void firstStartShowsTheNoticeAndFocusesExit();
    void listShowsPlainFilesInNaturalOrder();
    void theEntryWithTheFocusIsSelected_data();
    void theEntryWithTheFocusIsSelected();
    void focusShownWithAndWithoutASelection();
    void exitShowsTheFocusFromTheStart();
    void aNewGroupIsSelectedAndHasTheFocus();
    void creatingTheFirstGroupExplainsGroupsOnce();
    void settingsThatCannotBeReadNeverFailTheCreation();
    void failedCreationReportsThenRefreshes_data();
    void failedCreationReportsThenRefreshes();
    void deleteGroup_data();
    void deleteGroup();
    void aLongDeleteShowsItsProgress();
    void undoDeleteBringsTheGroupBack_data();
    void undoDeleteBringsTheGroupBack();
    void failedLoadLeavesTheListEmpty();
    void unreadableGroupsFolderIsReported();
    void groupEntriesActOnTheirOwnBytes_data();
    void groupEntriesActOnTheirOwnBytes();
    void renamingAContactToItsOwnNameChangesNothing();
    void newGroupInfoClosesOnlyThroughItsButton_data();
    void newGroupInfoClosesOnlyThroughItsButton();
    void storedValueOtherThanOneShowsNoExplanation();
    void aboutShowsAndClosesOnEnter();
    void exitClosesTheProgram_data();
    void exitClosesTheProgram();
};

// One row per control: the window, the control's object name and its rectangle in twips. A row
// whose control equals its window describes the window itself.
void tst_frmMain::layoutMatchesTheDrawing_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("twips");
    // Adds one row named "window.control", for example "frmMain.cmdExit", so a failure names the
    // control directly.
    const auto row = [](const char* window, const char* control, int l, int t, int w, int h) {
        QTest::addRow("%s.%s", window, control)
            << QString::fromLatin1(window) << QString::fromLatin1(control) << QRect(l, t, w, h);
    };
    // The window's own row: 5895 x 3540 twips gives 393 x 236 pixels after the division by 15 in
    // the test.
    row("frmMain", "frmMain", 0, 0, 5895, 3540);
    row("frmMain", "imgIcon", 60, 240, 480, 480);
    row("frmMain", "lblTopWelcome", 600, 75, 5220, 795);
    row("frmMain", "lblGroupList", 120, 960, 1455, 255);
    row("frmMain", "filGroups", 120, 1185, 5535, 1260);
    row("frmMain", "picNoGroups", 165, 1230, 5445, 510);
    row("frmMain", "Label1", 60, 30, 4890, 495);
    row("frmMain", "lblNewGroup", 3960, 2475, 1635, 255);
    row("frmMain", "lblDoubleClickInfo", 120, 2520, 3735, 495);
    row("frmMain", "lblOpenGroup", 3840, 2715, 1755, 255);
    row("frmMain", "lblDelGroup", 3900, 2955, 1695, 255);
    row("frmMain", "cmdExit", 120, 3120, 1215, 375);
    row("frmMain", "cmdAbout", 1440, 3120, 1215, 375);
    row("frmNewGroupInfo", "frmNewGroupInfo", 0, 0, 5985, 3435);
    row("frmNewGroupInfo", "Label1", 120, 120, 3495, 255);
    row("frmNewGroupInfo", "Label2", 3600, 120, 2295, 255);
    row("frmNewGroupInfo", "Label3", 120, 315, 4230, 255);
    row("frmNewGroupInfo", "Label4", 120, 720, 5775, 855);
    row("frmNewGroupInfo", "Label6", 120, 1680, 5775, 495);
    row("frmNewGroupInfo", "Label5", 120, 2280, 5775, 615);
    row("frmNewGroupInfo", "cmdOK", 2400, 3000, 1215, 375);
    row("frmAbout", "frmAbout", 0, 0, 4155, 3420);
    row("frmAbout", "lblName", 120, 120, 1695, 495);
    row("frmAbout", "Label1", 120, 600, 1095, 255);
    row("frmAbout", "Image1", 3240, 240, 720, 720);
    row("frmAbout", "Label3", 2160, 1320, 1935, 255);
    row("frmAbout", "Label4", 2400, 1680, 1695, 255);
    row("frmAbout", "Label5", 2040, 1920, 2055, 255);
    row("frmAbout", "Label2", 2400, 0, 1680, 195);
    row("frmAbout", "Command1", 1440, 3000, 1095, 375);
}

// Builds only the window the row names and compares one control's pixel size, and its position for
// children, with the twips converted at 15 per pixel.
void tst_frmMain::layoutMatchesTheDrawing()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QRect, twips);
    TestBook book;
    std::unique_ptr<QWidget> w;
    // Any window name other than `frmMain` and `frmNewGroupInfo` builds `frmAbout`, so a new
    // window needs its own branch here before it gets rows.
    if (window == u"frmMain"_s)
        w = std::make_unique<frmMain>(book.book());
    else if (window == u"frmNewGroupInfo"_s)
        w = std::make_unique<frmNewGroupInfo>(nullptr);
    else
        w = std::make_unique<frmAbout>(nullptr);
    // When the control is the window itself the widget is used directly; otherwise `Child` looks
    // the control up by object name.
    QWidget* c = control == window ? w.get() : Child<QWidget>(w.get(), qPrintable(control));
    // Integer division, so odd twips truncate. For example, `lblGroupList` at 120, 960, 1455, 255
    // twips becomes 8, 64, 97, 17 pixels.
    const QRect pixels(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15);
    QCOMPARE(c->size(), pixels.size());
    // Only child positions are compared here; a window's own placement is covered by
    // `windowsArePlacedOnTheScreen`. For the window row, equal minimum and maximum sizes show that
    // its size is fixed.
    if (c != w.get())
        QCOMPARE(c->pos(), pixels.topLeft());
    else
        QCOMPARE(w->minimumSize(), w->maximumSize()); // cannot be resized
}

// The main window is centred on the screen it opens on, and the About box opens at the fixed point
// (162, 170).
void tst_frmMain::windowsArePlacedOnTheScreen()
{
    TestBook book;
    frmMain main(book.book());
    const QRect screen = main.screen()->geometry();
    QCOMPARE(main.geometry().center(), screen.center());
    frmAbout about(&main);
    QCOMPARE(about.geometry().topLeft(), QPoint(162, 170));
}

// With no groups at all, the list points at the book's groups folder and is empty, and the notice
// covers it.
void tst_frmMain::firstStartShowsTheNoticeAndFocusesExit()
{
    MainWindow w;
    // `Folder()` returns bytes, so the expected path goes through `QFile::encodeName` to match the
    // list's encoding of the same folder.
    QCOMPARE(w.list()->Folder(), QFile::encodeName(w.book.groups()));
    QCOMPARE(w.list()->Count(), 0);
    QVERIFY(w.noticeShown());
    // `QTRY_COMPARE` keeps processing events until the focus lands, because the start-up focus
    // arrives only after the window is shown.
    QTRY_COMPARE(QApplication::focusWidget(), Child<QPushButton>(&w.main, "cmdExit"));
    // Keyboard order: Exit, About, the notice while shown, the list.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Child<QPushButton>(&w.main, "cmdAbout"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The notice frame takes part in the tab order while it is shown, between About and the list.
    QCOMPARE(QApplication::focusWidget(), Child<QFrame>(&w.main, "picNoGroups"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.list());
    // The list gaining the focus makes the notice update itself, but with no entries it stays
    // shown.
    QVERIFY(w.noticeShown()); // the list's focus updates the notice, still empty
    w.main.close();
}

// Each name passed to `MainWindow` becomes a group whose entry reads "<name> Group". Case does not
// split the order ("alpha" before "Beta"), and digits compare as numbers ("contact 2" before
// "Contact 10").
void tst_frmMain::listShowsPlainFilesInNaturalOrder()
{
    MainWindow w({u"Contact 10"_s, u"contact 2"_s, u"Beta"_s, u"alpha"_s});
    // A dot-file in the groups folder is written only to check that it never shows in the list.
    w.book.write(u"groups/.hidden"_s, {});
    QCOMPARE(entriesOf(w.list()), (QStringList{u"alpha Group"_s, u"Beta Group"_s,
                                               u"contact 2 Group"_s, u"Contact 10 Group"_s}));
    QVERIFY(!w.noticeShown());
    // Listing selects nothing: the index is -1 and the selected entry is empty until the list gets
    // the focus.
    QCOMPARE(w.list()->SelectedIndex(), -1);
    QCOMPARE(w.list()->SelectedEntry(), QByteArray());
    w.main.close();
}

// Each row pairs a key pressed inside the list with the entry then selected. Up on the first entry
// and Space both leave Alpha selected.
void tst_frmMain::theEntryWithTheFocusIsSelected_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("selected");
    QTest::newRow("Down") << int(Qt::Key_Down) << u"Beta Group"_s;
    QTest::newRow("Up") << int(Qt::Key_Up) << u"Alpha Group"_s;
    QTest::newRow("End") << int(Qt::Key_End) << u"Gamma Group"_s;
    QTest::newRow("Space") << int(Qt::Key_Space) << u"Alpha Group"_s;
}

// The selection follows the focus frame: entering the list selects its first entry, keys move both
// together, and a refresh keeps the same name selected.
void tst_frmMain::theEntryWithTheFocusIsSelected()
{
    QFETCH(int, key);
    QFETCH(QString, selected);
    MainWindow w({u"Alpha"_s, u"Beta"_s, u"Gamma"_s});
    QTRY_COMPARE(QApplication::focusWidget(), Child<QPushButton>(&w.main, "cmdExit"));
    // Nothing is selected while the focus is still on Exit.
    QCOMPARE(w.list()->SelectedIndex(), -1);
    // Into the list from the keyboard: Exit, About, then the list (no notice over it), whose
    // first entry, where the focus frame is, is selected.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.list());
    // Tabbing in is enough to select "Alpha Group", the entry under the focus frame; no key has
    // been pressed inside the list yet.
    QCOMPARE(w.list()->SelectedEntry(), "Alpha Group");
    // The row's key is sent to the list itself, so it acts on the selection just checked.
    QTest::keyClick(w.list(), Qt::Key(key));
    QCOMPARE(w.list()->SelectedEntry(), selected.toUtf8());
    // Ctrl+Space or Ctrl+click leaves it selected: the focus is never on nothing.
    QTest::keyClick(w.list(), Qt::Key_Space, Qt::ControlModifier);
    // Ctrl+click on the selected entry's own rectangle; with Ctrl+Space before it, these are the
    // two ways that could toggle a selection off.
    QTest::mouseClick(w.list()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      w.list()->EntryRect(w.list()->SelectedIndex()).center());
    QCOMPARE(w.list()->SelectedEntry(), selected.toUtf8());
    // A refresh keeps it on the same name, whatever comes before it.
    w.book.write(u"groups/Aardvark Group"_s, {});
    // "Aardvark Group" sorts before every other entry, shifting each index by one, so this passes
    // only if the selection is kept by name rather than by row.
    w.main.RefreshGroups();
    QCOMPARE(w.list()->SelectedEntry(), selected.toUtf8());
    w.main.close();
}

// Runs once with two groups and once with none, so both the selected-entry drawing and the
// empty-list focus drawing are checked.
void tst_frmMain::focusShownWithAndWithoutASelection()
{
    for (const QStringList& groups : {QStringList{u"Alpha"_s, u"Beta"_s}, QStringList{}}) {
        MainWindow w(groups);
        QTRY_COMPARE(QApplication::focusWidget(), Child<QPushButton>(&w.main, "cmdExit"));
        // Baseline image of the list viewport while the focus is on Exit.
        const QImage unfocused = w.list()->viewport()->grab().toImage();
        w.list()->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), w.list());
        // Taking the focus selects row 0 when there are entries; an empty list keeps -1.
        QCOMPARE(w.list()->SelectedIndex(), groups.isEmpty() ? -1 : 0);
        // An empty list, too, shows that it has the focus.
        const QImage focused = w.list()->viewport()->grab().toImage();
        // Even with nothing to select, the focused drawing must differ from the unfocused one; the
        // group names label a failure.
        QVERIFY2(focused != unfocused, qPrintable(groups.join(u',')));
        if (!groups.isEmpty()) {
            QTest::keyClick(w.list(), Qt::Key_Down);
            QCOMPARE(w.list()->SelectedIndex(), 1);
            const QImage selected = w.list()->viewport()->grab().toImage();
            // A second selected row must look unlike both earlier states, so the selection itself
            // is drawn, not only the focus.
            QVERIFY(selected != unfocused && selected != focused);
        }
        // Moves the focus back to Exit to see what the list looks like afterwards.
        Child<QPushButton>(&w.main, "cmdExit")->setFocus(Qt::TabFocusReason);
        // After the focus leaves, a list with groups keeps its selected entry drawn and so differs
        // from the baseline, while an empty list returns to its unfocused look. The comparison
        // therefore equals `groups.isEmpty()`.
        QTRY_COMPARE(w.list()->viewport()->grab().toImage() == unfocused, groups.isEmpty());
        w.main.close();
    }
}

// Enter right after start ends the program: Exit shows the focus from the start, before any key.
void tst_frmMain::exitShowsTheFocusFromTheStart()
{
    MainWindow w({u"Alpha"_s});
    auto* exit = Child<QPushButton>(&w.main, "cmdExit");
    // The start-up focus is on Exit before any key is pressed.
    QTRY_COMPARE(QApplication::focusWidget(), exit);
    // Qt's flag for a focus the keyboard moved, which it clears when the window becomes active.
    QTRY_VERIFY(w.main.testAttribute(Qt::WA_KeyboardFocusChange));
    // Image of Exit while it shows the focus.
    const QImage focused = exit->grab().toImage();
    // Moving the focus to About must change Exit's drawing, which proves the earlier image showed
    // the focus frame.
    Child<QPushButton>(&w.main, "cmdAbout")->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(!exit->hasFocus());
    QVERIFY(exit->grab().toImage() != focused);
    w.main.close();
}

// After a create, the focus is on the new group, selected: Enter opens it, never Exit.
void tst_frmMain::aNewGroupIsSelectedAndHasTheFocus()
{
    // A new group created with Ctrl+N ends up selected and focused, so the next Return opens it.
    MainWindow w({u"Work"_s});
    QTRY_COMPARE(QApplication::focusWidget(), Child<QPushButton>(&w.main, "cmdExit"));
    DialogScript script;
    // Three answers in order: the name for the prompt, a click on `frmNewGroupInfo`'s OK, then
    // Escape for the group window that Return opens.
    script.then(DialogScript::type(u"Friends"_s))
        .then(DialogScript::with([](QWidget* info) { Child<QPushButton>(info, "cmdOK")->click(); }))
        .then(DialogScript::with([](QWidget* group) { QTest::keyClick(group, Qt::Key_Escape); }));
    // Ctrl+N on the main window starts the same creation that the `lblNewGroup` link starts in
    // other cases.
    QTest::keyClick(&w.main, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(w.list()->SelectedEntry(), "Friends Group");
    // The focus moves to the list only once the dialogs have gone, so this waits for it.
    QTRY_COMPARE(QApplication::focusWidget(), w.list());
    QTest::keyClick(w.list(), Qt::Key_Return);
    QCOMPARE(script.unexpected(), 0);
    // Exactly three dialogs, and the third is the group window, so Return opened the new group and
    // Exit was never pressed.
    QCOMPARE(script.seen().size(), 3);
    QCOMPARE(script.seen().at(2).kind, u"frmGroupBrowser"_s);
    // The main window stays open, which would not be the case had Return reached Exit.
    QVERIFY(w.main.isVisible());
    w.main.close();
}

// The first group created shows the explanation once. The second block checks that a later
// creation asks only for the name.
void tst_frmMain::creatingTheFirstGroupExplainsGroupsOnce()
{
    MainWindow w;
    QStringList listWhileExplaining;
    bool noticeWhileExplaining = false;
    {
        DialogScript script;
        // Runs while the explanation is open: it records the list and the notice at that moment,
        // then clicks OK.
        script.then(DialogScript::type(u"Friends"_s)).then(DialogScript::with([&](QWidget* info) {
            listWhileExplaining = entriesOf(w.list());
            noticeWhileExplaining = w.noticeShown();
            Child<QPushButton>(info, "cmdOK")->click();
        }));
        // Clicking the link starts the creation; the script answers each dialog that opens during
        // it.
        clickLink(&w.main, "lblNewGroup");
        QVERIFY(script.done());
        QCOMPARE(script.unexpected(), 0);
        QCOMPARE(script.seen().at(0).title, u"New Group"_s);
        QCOMPARE(script.seen().at(0).text,
                 u"Type in the name you want to call the new contact group below:"_s);
        // The name prompt opens empty, with no name proposed.
        QCOMPARE(script.seen().at(0).proposed, QString());
        QCOMPARE(script.seen().at(1).kind, u"frmNewGroupInfo"_s);
        // While the explanation is up, the group is already created and listed, yet the notice is
        // still shown over the list.
        QCOMPARE(listWhileExplaining, QStringList{u"Friends Group"_s});
        QVERIFY(noticeWhileExplaining);
        // After OK the notice is gone, and the group's folder exists on disk.
        QVERIFY(!w.noticeShown());
        QVERIFY(w.book.exists(u"groups/Friends/"_s));
        // OK stored the answer, so the first-time flag now reads as cleared.
        QVERIFY(!FirstTimeFlagRead());
    }

    // A second creation gets only the name prompt: one dialog seen and none unexpected.
    DialogScript second;
    second.then(DialogScript::type(u"Work"_s));
    clickLink(&w.main, "lblNewGroup");
    QCOMPARE(second.seen().size(), 1);
    QCOMPARE(second.unexpected(), 0);
    QCOMPARE(entriesOf(w.list()), (QStringList{u"Friends Group"_s, u"Work Group"_s}));
    w.main.close();
}

void tst_frmMain::settingsThatCannotBeReadNeverFailTheCreation()
{
    // A folder where the settings file belongs: it reads as unset, so the explanation shows, and
    // only its OK, which cannot store the answer, reports.
    const QString settings = userSettings().fileName();
    // Replaces the settings file with a folder of the same path, so it can be neither read nor
    // written.
    QFile::remove(settings);
    QVERIFY(QDir().mkpath(settings));
    MainWindow w;
    DialogScript script;
    // Answers in order: the name, the explanation's OK and then OK on the report that OK raises.
    script.then(DialogScript::type(u"Friends"_s))
        .then(DialogScript::with([&](QWidget* info) {
            // Clicked once this answer is done, so that the report it opens gets the next one.
            QMetaObject::invokeMethod(Child<QPushButton>(info, "cmdOK"), &QPushButton::click,
                                      Qt::QueuedConnection);
        }))
        .then(DialogScript::press(QMessageBox::Ok));
    clickLink(&w.main, "lblNewGroup");
    // The folder is removed before any check, so a failed comparison, which returns from the test
    // at once, does not leave it behind for later cases.
    QVERIFY(QDir(settings).removeRecursively());
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(script.seen().size(), 3);
    QCOMPARE(script.seen().at(1).kind, u"frmNewGroupInfo"_s);
    // The report names the settings path and says it is a folder; the creation itself has already
    // succeeded.
    QCOMPARE(script.seen().at(2).text,
             u"Quillbox could not save that the new group information has been shown:\n\nError "
             "No. 75: Path/File access error (%1 is a folder, not a regular file)"_s.arg(settings));
    // The failed save of the answer does not undo the group: it is listed and its folder exists.
    QCOMPARE(entriesOf(w.list()), QStringList{u"Friends Group"_s});
    QVERIFY(w.book.exists(u"groups/Friends/"_s));
    w.main.close();
}

void tst_frmMain::failedCreationReportsThenRefreshes_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error"); // %1: the groups folder
    QTest::addColumn<bool>("oldListed");
    // A name containing "/" is refused with error 52.
    QTest::newRow("slash") << false << u"a/b"_s
                           << u"Error No. 52: Bad file name or number (the name cannot contain "
                              "\"/\")"_s
                           << false;
    // OK pressed on an empty prompt is refused with error 52 as well.
    QTest::newRow("OK on an empty name") << false << QString()
                                         << u"Error No. 52: Bad file name or number (the name is "
                                            "empty)"_s
                                         << false;
    // The folder that lost its marker is listed again, its cards in reach.
    QTest::newRow("folder exists")
        << false << u"Old"_s << u"Error No. 58: File already exists (%1/Old: file exists)"_s
        << true;
}

// A creation that fails shows the error box, then refreshes the list from disk, so groups changed
// from outside also appear.
void tst_frmMain::failedCreationReportsThenRefreshes()
{
    QFETCH(bool, cancel);
    QFETCH(QString, name);
    QFETCH(QString, error);
    MainWindow w;
    // A folder named "Old" with no "Old Group" marker, so creating "Old" collides with it.
    w.book.makeFolder(u"groups/Old"_s);
    w.book.write(u"groups/Other Group"_s, {}); // appears behind the program's back
    DialogScript script;
    // The first answer is the name, or a cancel when the row asks for one; the second closes the
    // error report.
    script.then(cancel ? DialogScript::cancel() : DialogScript::type(name))
        .then(DialogScript::press(QMessageBox::Ok));
    clickLink(&w.main, "lblNewGroup");
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(script.seen().size(), 2);
    // The second dialog seen is the report, checked here for title, icon and text.
    const DialogScript::Seen report = script.seen().at(1);
    QCOMPARE(report.title, u"Quillbox Error"_s);
    QCOMPARE(report.icon, QMessageBox::Warning);
    // The row's error text, with "%1" replaced by this book's groups path, follows the fixed
    // opening sentence.
    QCOMPARE(report.text,
             u"An error has occured when trying to create the new file for the group.\n\n"_s +
                 QString(error).replace(u"%1"_s, w.book.groups()));
    QVERIFY(entriesOf(w.list()).contains(u"Other Group"_s)); // the list was refreshed
    // `QTEST` compares against the row's `oldListed` column: only the "folder exists" row expects
    // "Old Group" to be listed again.
    QTEST(entriesOf(w.list()).contains(u"Old Group"_s), "oldListed");
    QVERIFY(!w.noticeShown());
    w.main.close();
}

// Each row sets whether the group is selected, what changes on disk behind the window's back, and
// the answer to the question. It then gives the boxes expected and the state afterwards: the list,
// the notice, and whether the card remains.
void tst_frmMain::deleteGroup_data()
{
    QTest::addColumn<bool>("selectFirst");
    QTest::addColumn<QString>("change"); // made behind the program's back after selecting
    QTest::addColumn<int>("answer");     // a button, or -1: the box ends without one
    // The boxes shown, in order: title, icon, text ("%1" stands for the groups folder).
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QList<int>>("icons");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("entriesAfter");
    QTest::addColumn<bool>("noticeAfter");
    QTest::addColumn<bool>("cardAfter");
    // The list that holds only "Friends Group", expected whenever the group survives.
    const QStringList both{u"Friends Group"_s};
    const QString confirmTitle = u"Quillbox: Delete Contact Group?"_s;
    const QString confirm = u"Are you sure you want to delete the selected contact group? "
                            "Deleting it will delete all contacts inside it."_s;
    const QString failed = u"An error has occurued trying to delete the file that contains "
                           "information for that group:\n\n"_s;
    // Icon of the confirmation box; rows with a failure add a Warning report after it.
    const int question = QMessageBox::Question;
    // With nothing selected no question is asked: a Critical box explains how to select, and
    // nothing changes.
    QTest::newRow("nothing selected")
        << false << QString() << int(QMessageBox::Ok) << QStringList{u"Quillbox Error"_s}
        << QList<int>{QMessageBox::Critical}
        << QStringList{u"You do not have a group selcted. To select a group, click on its name "
                       "in the list. From the keyboard, press Tab until the list has the focus, "
                       "then choose the group with the arrow keys."_s}
        << both << false << true;
    QTest::newRow("answered No") << true << QString() << int(QMessageBox::No)
                                 << QStringList{confirmTitle} << QList<int>{question}
                                 << QStringList{confirm} << both << false << true;
    // Ending the box without a button, -1 in `answer`, keeps the group just as No does.
    QTest::newRow("box ended without a button")
        << true << QString() << -1 << QStringList{confirmTitle} << QList<int>{question}
        << QStringList{confirm} << both << false << true;
    // Yes removes the group and its card, and the empty list brings the notice back.
    QTest::newRow("answered Yes") << true << QString() << int(QMessageBox::Yes)
                                  << QStringList{confirmTitle} << QList<int>{question}
                                  << QStringList{confirm} << QStringList() << true << false;
    // Nothing is deleted; the list is refreshed all the same and no longer shows the group.
    QTest::newRow("marker removed")
        << true << u"marker removed"_s << int(QMessageBox::Yes)
        << QStringList{confirmTitle, u"Quillbox Error"_s}
        << QList<int>{question, QMessageBox::Warning}
        << QStringList{confirm, failed +
                                    u"Error No. 53: File not found (%1/Friends Group: no such file "
                                    "or directory)\nMake sure you have a contact group selected in "
                                    "the list."_s}
        << QStringList() << true << true;
    // The card goes, the sub-folder stays, and so does the group, listed with what remains.
    QTest::newRow("sub-folder left")
        << true << u"sub-folder"_s << int(QMessageBox::Yes)
        << QStringList{confirmTitle, u"Quillbox Error"_s}
        << QList<int>{question, QMessageBox::Warning}
        << QStringList{confirm, failed + u"Error No. 75: Path/File access error (the group's "
                                         "folder %1/Friends is not empty)"_s}
        << both << false << false;
    // Another program added a group meanwhile: the list shows it after the failure too.
    QTest::newRow("sub-folder left, a group added")
        << true << u"sub-folder, group added"_s << int(QMessageBox::Yes)
        << QStringList{confirmTitle, u"Quillbox Error"_s}
        << QList<int>{question, QMessageBox::Warning}
        << QStringList{confirm, failed + u"Error No. 75: Path/File access error (the group's "
                                         "folder %1/Friends is not empty)"_s}
        << QStringList{u"Friends Group"_s, u"Work Group"_s} << false << false;
    // Another copy fills the group: nothing is deleted, and the report says why.
    QTest::newRow("an import running")
        << true << u"importing"_s << int(QMessageBox::Yes)
        << QStringList{confirmTitle, u"Quillbox Error"_s}
        << QList<int>{question, QMessageBox::Warning}
        << QStringList{confirm,
                       failed + u"Error No. 75: Path/File access error (another copy of Quillbox "
                                "is importing contacts into the group \"Friends\"; nothing was "
                                "deleted, try again once the import has ended)"_s}
        << both << false << true;
}

// The window starts with group "Friends" holding card "Jane". Each row then applies its change and
// answers the boxes, and the test compares every box and the state left behind.
void tst_frmMain::deleteGroup()
{
    QFETCH(bool, selectFirst);
    QFETCH(QString, change);
    QFETCH(int, answer);
    QFETCH(QStringList, titles);
    QFETCH(QList<int>, icons);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, entriesAfter);
    QFETCH(bool, noticeAfter);
    QFETCH(bool, cardAfter);
    MainWindow w({u"Friends"_s});
    w.book.write(u"groups/Friends/Jane"_s, "card");
    // Selection happens before the row's change, so the delete acts on a selection made while
    // everything was still on disk.
    if (selectFirst)
        select(w.list(), u"Friends Group"_s);
    if (change == u"marker removed"_s)
        QVERIFY(QFile::remove(w.book.path(u"groups/Friends Group"_s)));
    if (change.startsWith(u"sub-folder"_s)) {
        // Deleted for good where no trash takes it: a sub-folder then stops the delete.
        w.trashHome.block();
        w.book.makeFolder(u"groups/Friends/sub"_s);
    }
    if (change.endsWith(u"group added"_s))
        w.book.write(u"groups/Work Group"_s, {});
    // The hidden folder of an import, locked as its owner keeps it.
    PosixFile::Descriptor importing;
    if (change == u"importing"_s) {
        w.book.makeFolder(u"groups/Friends/.qbx-new-1"_s);
        // Exclusive `flock` on the import's hidden folder. The descriptor lives until the test
        // ends, so the lock is held through the whole delete.
        importing.Reset(::open(QFile::encodeName(w.book.path(u"groups/Friends/.qbx-new-1"_s)),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(importing.IsOpen() && ::flock(importing.Get(), LOCK_EX) == 0);
    }

    DialogScript script;
    // The first answer either ends the box with `done(Rejected)` when `answer` is -1, or presses
    // the row's button. The second, OK, is there for the error report that only the failing rows
    // raise.
    script
        .then(answer < 0 ? DialogScript::with([](QWidget* box) {
            static_cast<QDialog*>(box)->done(QDialog::Rejected);
        })
                         : DialogScript::press(QMessageBox::StandardButton(answer)))
        .then(DialogScript::press(QMessageBox::Ok));
    // Starts the delete through its link.
    clickLink(&w.main, "lblDelGroup");
    QStringList seenTitles, seenTexts;
    QList<int> seenIcons;
    // Flattens what the script saw into three lists, so each column is compared in one step and
    // the failure message shows every box.
    for (const DialogScript::Seen& seen : script.seen()) {
        seenTitles << seen.title;
        seenIcons << int(seen.icon);
        seenTexts << seen.text;
    }
    QCOMPARE(seenTitles, titles);
    QCOMPARE(seenIcons, icons);
    // `replaceInStrings` puts the groups path in place of "%1" in every expected text.
    QCOMPARE(seenTexts, texts.replaceInStrings(u"%1"_s, w.book.groups()));
    QCOMPARE(entriesOf(w.list()), entriesAfter);
    QCOMPARE(w.noticeShown(), noticeAfter);
    // `cardAfter` is false both when the group is gone and when only the sub-folder kept the group
    // alive.
    QCOMPARE(w.book.exists(u"groups/Friends/Jane"_s), cardAfter);
    w.main.close();
}

// A group of many cards: the delete shows its progress, events go on being handled while it
// runs, and it still deletes everything.
void tst_frmMain::aLongDeleteShowsItsProgress()
{
    // With the trash blocked, each of the 3000 cards is deleted one by one, enough for the
    // progress dialog to show.
    MainWindow w({u"Friends"_s});
    // Deleted for good, a file at a time, where no trash takes it.
    w.trashHome.block();
    constexpr int kCards = 3000;
    for (int i = 0; i < kCards; ++i)
        w.book.write(u"groups/Friends/Person %1"_s.arg(i), "card");
    select(w.list(), u"Friends Group"_s);
    // A delay of 0 shows the progress at once; it is set back to 1000 after the delete.
    ContactTransfer::SetProgressDelay(0);
    // What the progress showed, seen from a timer: it fires only while events are handled.
    struct Shown
    {
        QString title, label;
        int value = 0;
        bool cancellable = true;
    };
    // Stays empty unless the progress dialog was seen active and visible at least once.
    std::optional<Shown> shown;
    QTimer watch;
    watch.setInterval(0);
    // A 0 ms timer fires only while events are being processed, so any snapshot proves that the
    // delete kept handling events.
    QObject::connect(&watch, &QTimer::timeout, [&shown] {
        // Ticks when another modal dialog, or none, is active are ignored.
        auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!progress || progress->objectName() != u"DeleteProgress"_s || !progress->isVisible())
            return;
        // The value kept is the largest seen across ticks. A dialog with no push button counts as
        // not cancellable.
        shown = Shown{progress->windowTitle(), progress->labelText(),
                      std::max(shown ? shown->value : 0, progress->value()),
                      !progress->findChildren<QPushButton*>().isEmpty()};
        // Neither Escape nor closing the window ends it.
        QTest::keyClick(progress, Qt::Key_Escape);
        progress->close();
    });
    watch.start();
    DialogScript script;
    // The progress dialog is named so the script leaves it alone, and the only scripted answer,
    // Yes, goes to the question.
    script.leave(u"DeleteProgress"_s).then(DialogScript::press(QMessageBox::Yes));
    clickLink(&w.main, "lblDelGroup");
    watch.stop();
    ContactTransfer::SetProgressDelay(1000);
    // Only the question was scripted and seen; the progress dialog did not count as a dialog to
    // answer.
    QCOMPARE(script.seen().size(), 1);
    QVERIFY(shown.has_value());
    QCOMPARE(shown->title, u"Deleting Contact Group"_s);
    QCOMPARE(shown->label, u"Deleting the contacts of the group \"Friends\"..."_s);
    // The progress got past 0; the message shows the value on failure.
    QVERIFY2(shown->value > 0, qPrintable(QString::number(shown->value)));
    QVERIFY(!shown->cancellable);
    // The groups folder is left completely empty, hidden entries included.
    QCOMPARE(
        QDir(w.book.groups()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
    QCOMPARE(entriesOf(w.list()), QStringList());
    w.main.close();
}

void tst_frmMain::undoDeleteBringsTheGroupBack_data()
{
    // `restoredFolder` is where the group's files are expected after the undo.
    QTest::addColumn<bool>("takenMeanwhile"); // a new Friends made while the old one is trashed
    QTest::addColumn<QStringList>("entriesAfter");
    QTest::addColumn<QString>("restoredFolder");
    QTest::newRow("its name free")
        << false << QStringList{u"Friends Group"_s, u"Work Group"_s} << u"groups/Friends"_s;
    // When "Friends" is taken again, the group comes back as "Friends (2)", which sorts first in
    // the list.
    QTest::newRow("its name taken")
        << true << QStringList{u"Friends (2) Group"_s, u"Friends Group"_s, u"Work Group"_s}
        << u"groups/Friends (2)"_s;
}

// The delete goes to the trash; Ctrl+Z brings the group back whole, once.
void tst_frmMain::undoDeleteBringsTheGroupBack()
{
    QFETCH(bool, takenMeanwhile);
    QFETCH(QStringList, entriesAfter);
    QFETCH(QString, restoredFolder);
    MainWindow w({u"Friends"_s, u"Work"_s});
    w.book.write(u"groups/Friends/Jane"_s, "Mobile: 1\r\n");
    w.book.write(u"groups/Friends/.hidden note"_s, "kept");
    // The undo action is found among the window's actions by its text.
    QAction* undo = nullptr;
    for (QAction* action : w.main.actions())
        if (action->text() == u"Undo Delete"_s)
            undo = action;
    QVERIFY(undo);
    // Bound to Ctrl+Z, and disabled until there is a delete to undo.
    QCOMPARE(undo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    QVERIFY(!undo->isEnabled());

    select(w.list(), u"Friends Group"_s);
    DialogScript script;
    script.then(DialogScript::press(QMessageBox::Yes));
    clickLink(&w.main, "lblDelGroup");
    QCOMPARE(script.seen().size(), 1);
    QCOMPARE(entriesOf(w.list()), QStringList{u"Work Group"_s});
    // The group's folder is gone after the delete, and undo is now enabled.
    QVERIFY(!w.book.exists(u"groups/Friends"_s));
    QVERIFY(undo->isEnabled());
    // A new marker and folder named "Friends" take the old name before the undo.
    if (takenMeanwhile) {
        w.book.write(u"groups/Friends Group"_s, {});
        w.book.makeFolder(u"groups/Friends"_s);
    }

    // The key acts in the active window, as the question's box leaves it.
    w.main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.main));
    // Ctrl+Z is sent to the list, inside the active main window.
    QTest::keyClick(w.list(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(entriesOf(w.list()), entriesAfter);
    // The restored group is the first entry in both rows and is the one selected.
    QCOMPARE(w.list()->SelectedEntry(), entriesAfter.first().toUtf8()); // what came back
    // The card and the hidden note come back with their exact bytes.
    QCOMPARE(w.book.read(restoredFolder + u"/Jane"_s), QByteArray("Mobile: 1\r\n"));
    QCOMPARE(w.book.read(restoredFolder + u"/.hidden note"_s), QByteArray("kept"));
    // Both the trash's files and info folders end up empty, so the restore took the group's files
    // and its record out of the trash.
    QCOMPARE(
        QDir(w.trashHome.trash() + u"/files"_s).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
        QStringList());
    QCOMPARE(
        QDir(w.trashHome.trash() + u"/info"_s).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
        QStringList());
    // Nothing more to bring back.
    QVERIFY(!undo->isEnabled());
    // A second Ctrl+Z changes nothing: the list stays as it was after the first.
    QTest::keyClick(w.list(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(entriesOf(w.list()), entriesAfter);
    w.main.close();
}

// Not a book without groups: the load report says why nothing is listed. Run as an ordinary user,
// whom a folder without permissions stops; root is stopped by nothing.
void tst_frmMain::unreadableGroupsFolderIsReported()
{
    // The case needs an ordinary user; the comment above the case explains that root is not
    // stopped by permissions.
    RUN_AS_ORDINARY_USER();
    TestBook book;
    book.makeFolder(u"groups/Friends"_s);
    book.write(u"groups/Friends Group"_s, {});
    // Takes away every permission on the groups folder, so the load cannot read it.
    QVERIFY(QFile::setPermissions(book.groups(), {}));
    frmMain main(book.book());
    DialogScript script;
    script.then(DialogScript::press(QMessageBox::Ok));
    // `Form_Load` is called directly on a window that is not shown; `QTRY_VERIFY` waits for the
    // error box to be answered.
    main.Form_Load();
    QTRY_VERIFY(script.done());
    // Permissions come back before any comparison, because a failed `QCOMPARE` returns from the
    // test at once and would leave an unreadable folder behind.
    QVERIFY(QFile::setPermissions(book.groups(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(script.seen().size(), 1);
    QCOMPARE(script.seen().at(0).text,
             u"An error has occured loading the Quillbox groups list:\n\nError No. 70: Permission "
             "denied (%1: permission denied)"_s.arg(book.groups()));
    // After the failure the list holds no entries, and the notice stays hidden too.
    QCOMPARE(Child<FileList>(&main, "filGroups")->Count(), 0);
    QVERIFY(!Child<QFrame>(&main, "picNoGroups")->isVisibleTo(&main));
}

void tst_frmMain::failedLoadLeavesTheListEmpty()
{
    TestBook book;
    // A file sits where the groups folder belongs, so the load reports error 76.
    book.write(u"groups"_s, "a file where the folder belongs");
    frmMain main(book.book());
    DialogScript script;
    script.then(DialogScript::press(QMessageBox::Ok));
    main.Form_Load();
    QTRY_VERIFY(script.done());
    QCOMPARE(script.seen().size(), 1);
    QCOMPARE(script.seen().at(0).title, u"Quillbox Error"_s);
    QCOMPARE(script.seen().at(0).text,
             u"An error has occured loading the Quillbox groups list:\n\nError No. 76: Path not "
             "found (%1 is a file, not a folder)"_s.arg(book.groups()));
    // Shown after the failed load, the window keeps an empty list with no folder, and no notice.
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QCOMPARE(Child<FileList>(&main, "filGroups")->Folder(), QByteArray());
    QCOMPARE(Child<FileList>(&main, "filGroups")->Count(), 0);
    QVERIFY(!Child<QFrame>(&main, "picNoGroups")->isVisibleTo(&main));

    DialogScript del;
    del.then(DialogScript::press(QMessageBox::Ok));
    // Delete with nothing loaded gives the Critical box and leaves the file in place of the folder
    // untouched.
    clickLink(&main, "lblDelGroup");
    QCOMPARE(del.seen().size(), 1);
    QCOMPARE(del.seen().at(0).icon, QMessageBox::Critical);
    QCOMPARE(book.read(u"groups"_s), QByteArray("a file where the folder belongs"));
    main.close();
}

void tst_frmMain::newGroupInfoClosesOnlyThroughItsButton_data()
{
    // 0 clicks OK, 1 presses Enter, 2 closes the window and any other value presses Escape.
    QTest::addColumn<int>("how");
    QTest::newRow("OK clicked") << 0;
    QTest::newRow("Enter") << 1;
    QTest::newRow("window manager close") << 2;
    QTest::newRow("Esc") << 3;
}

void tst_frmMain::newGroupInfoClosesOnlyThroughItsButton()
{
    QFETCH(int, how);
    TestBook book;
    // The dialog is built with no parent and run modally, with no main window involved.
    frmNewGroupInfo info(nullptr);
    DialogScript script;
    script.then(DialogScript::with([how](QWidget* w) {
        switch (how) {
        case 0:
            Child<QPushButton>(w, "cmdOK")->click();
            break;
        case 1:
            QTest::keyClick(w, Qt::Key_Return);
            break;
        case 2:
            w->close();
            break;
        default:
            QTest::keyClick(w, Qt::Key_Escape);
            break;
        }
    }));
    // Settings were cleared in `init`, so the flag reads as set before the dialog runs.
    QVERIFY(FirstTimeFlagRead());
    // `exec` blocks until the dialog ends; the script's single answer acts on the dialog in the
    // way the row chose.
    info.exec();
    QCOMPARE(script.unexpected(), 0);
    // Whichever way the row used, the dialog ends and the answer is stored as the string "0".
    QVERIFY(!FirstTimeFlagRead());
    QCOMPARE(userSettings().value(u"Popups/ShowNewGroup"_s).toString(), u"0"_s);
}

void tst_frmMain::storedValueOtherThanOneShowsNoExplanation()
{
    // "yes" is not "1", so no explanation follows; only the name prompt is seen.
    userSettings().setValue(u"Popups/ShowNewGroup"_s, u"yes"_s);
    MainWindow w;
    DialogScript script;
    script.then(DialogScript::type(u"Friends"_s));
    clickLink(&w.main, "lblNewGroup");
    QCOMPARE(script.seen().size(), 1);
    QCOMPARE(script.unexpected(), 0);
    w.main.close();
}

void tst_frmMain::aboutShowsAndClosesOnEnter()
{
    MainWindow w;
    QString version;
    QSize picture;
    DialogScript script;
    script.then(DialogScript::with([&](QWidget* about) {
        // The version label and the picture's size are read while the About box is open, then
        // Enter closes it.
        version = Child<QLabel>(about, "Label1")->text();
        picture = Child<QLabel>(about, "Image1")->size();
        QTest::keyClick(about, Qt::Key_Return);
    }));
    // A real mouse click on About, rather than `click()`, so the path through mouse events is
    // covered.
    QTest::mouseClick(Child<QPushButton>(&w.main, "cmdAbout"), Qt::LeftButton);
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(script.seen().at(0).kind, u"frmAbout"_s);
    QCOMPARE(script.seen().at(0).title, u"About Quillbox"_s);
    QCOMPARE(version, u"Version 1.0"_s);
    // The picture is 48 by 48 pixels.
    QCOMPARE(picture, QSize(48, 48));
    w.main.close();
}

void tst_frmMain::exitClosesTheProgram_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter right after start") << int(Qt::Key_Return);
    QTest::newRow("Space right after start") << int(Qt::Key_Space);
}

// Exit pressed with Enter or Space right after start hides the window and writes nothing.
void tst_frmMain::exitClosesTheProgram()
{
    QFETCH(int, key);
    MainWindow w({u"Friends"_s});
    // Snapshot of the book's files, taken before the key and compared afterwards.
    const QStringList before = w.book.tree();
    QTRY_COMPARE(QApplication::focusWidget(), Child<QPushButton>(&w.main, "cmdExit"));
    QTest::keyClick(Child<QPushButton>(&w.main, "cmdExit"), Qt::Key(key));
    QVERIFY(!w.main.isVisible());
    QCOMPARE(w.book.tree(), before);
}

void tst_frmMain::groupEntriesActOnTheirOwnBytes_data()
{
    // `name` is the group under test and `lookAlike` is a second name placed beside it. `shown` is
    // the text expected in the list for `name`.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("lookAlike");
    QTest::addColumn<QString>("shown");
    QTest::newRow("8-bit byte") << "Jos\xE9"_ba
                                << "Jos\xEF\xBF\xBD"_ba << u"Jos\u00E9 Group"_s;
    QTest::newRow("leading byte order mark") << "\xEF\xBB\xBF"
                                                "Work"_ba
                                             << "Work"_ba << u"\uFEFFWork Group"_s;
    QTest::newRow("leading space and control character") << " Pa\x01l"_ba
                                                         << "Pal"_ba << u" Pa\u0001l Group"_s;
}

// Each group is made from raw bytes next to its look-alike. Opening and deleting the selected one
// must act on its own folder only.
void tst_frmMain::groupEntriesActOnTheirOwnBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, lookAlike);
    QFETCH(QString, shown);
    MainWindow w;
    // The groups path as bytes, so byte names can be appended to it.
    const QByteArray groups = QFile::encodeName(w.book.groups());
    for (const QByteArray& group : {name, lookAlike}) {
        // Folders and files are created with POSIX calls on the raw bytes, so each name reaches
        // the disk exactly as the row gives it.
        QCOMPARE(::mkdir((groups + '/' + group).constData(), 0755), 0);
        // Each group gets its "<name> Group" marker and, inside its folder, an empty card with the
        // group's own name.
        for (const QByteArray& file :
             {groups + '/' + group + " Group", groups + '/' + group + "/" + group})
            QVERIFY(::close(::open(file.constData(), O_WRONLY | O_CREAT, 0644)) == 0);
    }
    // Refreshed by hand because the files appeared after the window loaded.
    w.list()->Refresh();
    int row = 0;
    // Walks the rows until the selected entry's bytes equal the marker's, so the row is found by
    // bytes rather than by shown text.
    for (w.list()->SelectEntry(row); w.list()->SelectedEntry() != name + " Group";)
        w.list()->SelectEntry(++row);
    // The same row shows the text the table expects.
    QCOMPARE(entriesOf(w.list()).at(row), shown);

    // Opened: the group window lists this group's own folder.
    QByteArray listed;
    DialogScript open;
    open.then(DialogScript::with([&](QWidget* group) {
        // The group window's list folder is recorded, and it must hold exactly one card.
        listed = Child<FileList>(group, "filContacts")->Folder();
        QCOMPARE(Child<FileList>(group, "filContacts")->Count(), 1);
        QTest::keyClick(group, Qt::Key_Escape);
    }));
    clickLink(&w.main, "lblOpenGroup");
    QCOMPARE(open.unexpected(), 0);
    // The folder opened is the byte name's own, not the look-alike's.
    QCOMPARE(listed, groups + '/' + name);

    // Deleted: its marker, card and folder go; the look-alike stays whole.
    DialogScript remove;
    remove.then(DialogScript::press(QMessageBox::Yes));
    clickLink(&w.main, "lblDelGroup");
    QCOMPARE(remove.unexpected(), 0);
    // Only the selected group's folder is gone; the look-alike's folder and empty card remain.
    QVERIFY(!PosixFile::IsFolder(groups + '/' + name));
    QVERIFY(PosixFile::IsFolder(groups + '/' + lookAlike));
    QCOMPARE(PosixFile::ReadWholeFile(groups + '/' + lookAlike + '/' + lookAlike), QByteArray());
    QCOMPARE(w.list()->Count(), 1);
    // The one entry left is the look-alike's marker, shown the way `FileName::Shown` displays it.
    QCOMPARE(w.list()->model()->index(0, 0).data().toString(),
             FileName::Shown(lookAlike + " Group"));
    w.main.close();
}

// The group window opened from here: the name the card already bears is no rename to refuse.
void tst_frmMain::renamingAContactToItsOwnNameChangesNothing()
{
    MainWindow w({u"Friends"_s});
    w.book.write(u"groups/Friends/Jane"_s, "card");
    w.book.write(u"groups/Friends/Bob"_s, "bob");
    select(w.list(), u"Friends Group"_s);
    // Snapshot of all files before the group window opens.
    const QStringList before = w.book.tree();

    QList<DialogScript::Seen> seen;
    QStringList listed;
    DialogScript open;
    open.then(DialogScript::with([&](QWidget* group) {
        auto* contacts = Child<FileList>(group, "filContacts");
        // Inside the group window, "Jane" is selected and the rename through the `Label5` link is
        // answered with "Jane" itself.
        select(contacts, u"Jane"_s);
        DialogScript rename;
        rename.then(DialogScript::type(u"Jane"_s));
        clickLink(group, "Label5");
        // The inner script's record and the contact list are kept before Escape closes the group
        // window.
        seen = rename.seen();
        listed = entriesOf(contacts);
        QTest::keyClick(group, Qt::Key_Escape);
    }));
    clickLink(&w.main, "lblOpenGroup");
    QCOMPARE(open.unexpected(), 0);
    // Only the prompt appeared, with "Jane" proposed; no error box followed.
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.at(0).kind, u"prompt"_s);
    QCOMPARE(seen.at(0).proposed, u"Jane"_s);
    QCOMPARE(listed, (QStringList{u"Bob"_s, u"Jane"_s}));
    // The files, and Jane's card contents, are exactly as before.
    QCOMPARE(w.book.tree(), before);
    QCOMPARE(w.book.read(u"groups/Friends/Jane"_s), QByteArray("card"));
    w.main.close();
}

// `QTEST_MAIN` generates a `main` that creates the application and runs every slot. The moc
// include is needed because `Q_OBJECT` is declared in this `.cpp` file.
QTEST_MAIN(tst_frmMain)
#include "tst_frmmain.moc"
