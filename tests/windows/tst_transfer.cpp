/*
 * Drives importing and exporting contacts through the group window and the main window: keys and
 * context menus that open the file dialogs, drops, a new group made for an import, cancelling the
 * progress or ending the session mid-import, each export format, replacing a file, failing
 * exports, and a window that stays live during long work. Helpers build vCard and CSV files,
 * answer file dialogs by typing into them (chooseFiles) or by looking and cancelling
 * (lookAndCancel), send a file manager's drag events (drop), and pick which window a data row acts
 * on (Windows). Liveness counts timer ticks that arrive while ContactTransfer::Working() is true.
 * Before each test init clears the user settings and the first-time flag and sets the progress
 * delay to 1000; tests that want the progress dialog at once set it to 0.
 */
#include "WindowTestSupport.h"

#include "platform/SessionEnd.h"
#include "store/FirstTimeSetting.h"
#include "windows/ContactTransfer.h"
#include "windows/frmGroupBrowser.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// A vCard 3.0 card; its card in the group reads "Mobile: <phone>" and then `extra`'s lines.
QByteArray vcard(const QByteArray& name, const QByteArray& phone, const QByteArray& extra = {})
{
    // vcard("Bob", "222") gives
    // "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob\r\nTEL;TYPE=CELL:222\r\nEND:VCARD\r\n"; `extra` must
    // end in "\r\n" itself, since END follows it directly.
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\nTEL;TYPE=CELL:" + phone + "\r\n" +
           extra + "END:VCARD\r\n";
}

// friends.vcf: Jane with a photo, Bob, and a card cut short on line 12.
const QByteArray kFriends = vcard("Jane Doe", "111", "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ\r\n") +
                            vcard("Bob", "222") + "BEGIN:VCARD\r\nFN:Half\r\n";
// team.csv: Ann, as Outlook exports her.
const QByteArray kTeam = "First Name,Last Name,Mobile Phone\r\nAnn,Lee,333\r\n";

// Answers a file dialog: in `folder`, chooses `filter` if given, types the names (several in
// quotes) and accepts, from the dialog's own event loop, so that a question the dialog asks in
// turn is the script's next answer.
DialogScript::Answer chooseFiles(const QString& folder, const QStringList& names,
                                 const QString& filter = {})
{
    // Captures by value, so the folder, names and filter live on after chooseFiles returns and the
    // answer runs later.
    return [=](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        // Anything but a file dialog is closed, so it does not stay open and hold up the script.
        if (!dialog) {
            w->close();
            return;
        }
        dialog->setDirectory(folder);
        if (!filter.isEmpty()) {
            // Chosen from the keyboard, as a person chooses it.
            auto* types = Child<QComboBox>(dialog, "fileTypeCombo");
            const int wanted = types->findText(filter);
            // One key press moves one entry; the two loops step down or up until the wanted index
            // is reached. If the filter is not found, findText gives -1 and neither loop runs.
            while (wanted >= 0 && types->currentIndex() < wanted)
                QTest::keyClick(types, Qt::Key_Down);
            while (wanted >= 0 && types->currentIndex() > wanted)
                QTest::keyClick(types, Qt::Key_Up);
        }
        QString typed = names.value(0);
        // Several names are quoted and joined: {"friends.vcf", "team.csv"} is typed as
        // "friends.vcf" "team.csv" with the quotes.
        if (names.size() > 1)
            typed = u"\""_s + names.join(u"\" \""_s) + u'"';
        Child<QLineEdit>(dialog, "fileNameEdit")->setText(typed);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    };
}

// What a file dialog showed when it opened.
struct FileDialogSeen
{
    QString title;
    QString proposed; // the name in its box
    QStringList filters;
    QString filter; // the one chosen
    bool save = false;
    bool severalFiles = false;
};

DialogScript::Answer lookAndCancel(FileDialogSeen& seen)
{
    // Captures `seen` by reference, so the caller's FileDialogSeen must outlive the answer; the
    // dialog is rejected, so nothing is read or written.
    return [&seen](QWidget* w) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
            seen.title = dialog->windowTitle();
            seen.proposed = Child<QLineEdit>(dialog, "fileNameEdit")->text();
            seen.filters = dialog->nameFilters();
            seen.filter = dialog->selectedNameFilter();
            seen.save = dialog->acceptMode() == QFileDialog::AcceptSave;
            // True for the import dialog, which takes several existing files at once.
            seen.severalFiles = dialog->fileMode() == QFileDialog::ExistingFiles;
            dialog->reject();
        } else {
            w->close();
        }
    };
}

// Drops the files on the window as a file manager does; whether the window took them.
bool drop(QWidget* window, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPoint at = window->rect().center();
    // The enter event goes first; a window that refuses it is never sent the drop, as with a real
    // drag.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(window, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(window, &dropped);
    // A drop that is sent reports whether the window accepted the drop itself, not only the enter.
    return dropped.isAccepted();
}

// The window a test acts on: Friends' window over the main window, or the main window alone
// with Friends selected; the group holds `cards`.
struct Windows
{
    // Exactly one of group and main is set, chosen by the constructor.
    std::unique_ptr<GroupWindow> group;
    std::unique_ptr<MainWindow> main;

    Windows(bool groupWindow, const QMap<QString, QByteArray>& cards)
    {
        if (groupWindow) {
            // The group window writes its own cards, so the constructor returns early.
            group = std::make_unique<GroupWindow>(cards);
            return;
        }
        main = std::make_unique<MainWindow>(QStringList{u"Friends"_s});
        for (auto it = cards.cbegin(); it != cards.cend(); ++it)
            main->book.write(u"groups/Friends/"_s + it.key(), it.value());
        // Selected so that Ctrl+E and the menu's entries in the main window act on Friends.
        select(main->list(), u"Friends Group"_s);
    }
    ~Windows()
    {
        // Only the main window is closed here, so cleanup's check finds no window left open.
        if (main)
            main->main.close();
    }
    const TestBook& book() const { return group ? group->book : main->book; }
    // The cast gives both branches of the conditional the same type.
    QWidget* window() { return group ? static_cast<QWidget*>(group->group.get()) : &main->main; }
    FileList* list() { return group ? group->contacts() : main->list(); }
};

// A file of `count` cards of about 500 bytes, "Person 0" to "Person <count - 1>".
QByteArray manyCards(int count)
{
    // Each card carries a NOTE of 400 'n's, so a card imported into a group reads "Mobile:
    // <i>\r\n" and those 400 'n's, as the cancellation tests check.
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += vcard("Person " + QByteArray::number(i), QByteArray::number(i),
                       "NOTE:" + QByteArray(400, 'n') + "\r\n");
    return bytes;
}

// Ticks a timer on the window's thread every few milliseconds and counts the ticks that came
// while an import or export was working: proof that the event loop kept turning. The longest
// gap between two ticks is a figure for people, never a pass or a fail.
class Liveness : public QObject
{
public:
    // `once` runs at the first tick while the work runs.
    explicit Liveness(std::function<void()> once = {}) : m_once(std::move(once))
    {
        m_clock.start();
        // Each tick updates the last time, but only ticks while a transfer works are counted and
        // measured, so the first counted gap runs from the last tick before the work began.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.elapsed();
            if (ContactTransfer::Working()) {
                // The post-increment makes m_once run at the first working tick only, never again.
                if (m_ticks++ == 0 && m_once)
                    m_once();
                m_longestGap = std::max(m_longestGap, now - m_last);
            }
            m_last = now;
        });
        // A 2 ms interval: a tick that comes late shows the event loop was held up for that long.
        m_timer.start(2);
    }
    int ticks() const { return m_ticks; }
    qint64 longestGap() const { return m_longestGap; }

private:
    // Empty unless given; then it runs once from the timer, on the window's thread.
    std::function<void()> m_once;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    // In milliseconds, measured by m_clock.
    qint64 m_longestGap = 0;
    // Counts ticks that came while ContactTransfer::Working() was true; zero means the loop never
    // turned during the work.
    int m_ticks = 0;
};

// Friends holds `count` small cards, "Person 0" on.
void fill(GroupWindow& w, int count)
{
    // Files are written straight into the group's folder, so Refresh is needed for the list to
    // show them; each card reads "Mobile: <i>" with no line ending.
    for (int i = 0; i < count; ++i)
        w.book.write(u"groups/Friends/Person %1"_s.arg(i), "Mobile: " + QByteArray::number(i));
    w.contacts()->Refresh();
}

} // namespace

// Needed so the MenuBy column can be added and fetched in the data-driven test.
Q_DECLARE_METATYPE(MenuBy)

class tst_Transfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { PrepareAsStartUpDoes(); }
    void init()
    {
        // Each test starts from empty settings and a cleared first-time flag, so no test sees what
        // an earlier one chose.
        userSettings().clear();
        FirstTimeFlagClear();
        // Tests that need the progress dialog at once set the delay to 0 themselves.
        ContactTransfer::SetProgressDelay(1000);
    }
    void cleanup() { VerifyNoWindowLeftOpen(); }

    void keysAndMenuEntriesOpenTheirDialogs_data();
    void keysAndMenuEntriesOpenTheirDialogs();
    void exportingWithoutASelection();
    void importThroughTheFileDialog();
    void dropsOnEachWindow_data();
    void dropsOnEachWindow();
    void aNewGroupIsMadeAsNewGroupMakesIt_data();
    void aNewGroupIsMadeAsNewGroupMakesIt();
    void theNameProposedIsTheFirstFileRead();
    void cancellingTheProgressKeepsWholeCards();
    void sessionEndDuringAnImportKeepsWholeCards();
    void exportWritesTheChosenFormat_data();
    void exportWritesTheChosenFormat();
    void exportAsksBeforeReplacing_data();
    void exportAsksBeforeReplacing();
    void exportThatFailsIsReported();
    void exportIntoTheBookIsRefused();
    void theWindowStaysLiveDuringALongExport();
    void theWindowStaysLiveDuringALongImport();
    void aCancelledExportWritesNothing();
};

void tst_Transfer::keysAndMenuEntriesOpenTheirDialogs_data()
{
    // Two rows use keys for each window and three ways to open the menu are tried for five
    // entries, so 2 + 3 × 5 + 2 = 19 rows in all.
    QTest::addColumn<bool>("groupWindow");
    QTest::addColumn<int>("key"); // with Ctrl; 0: the menu's entry
    QTest::addColumn<MenuBy>("menuBy");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("entries"); // the menu's, when it is used
    QTest::addColumn<QString>("title");       // of the file dialog that opens
    QTest::addColumn<QString>("proposed");
    const QStringList groupMenu{u"Import Contacts..."_s, u"Export Group..."_s,
                                u"Export Contact..."_s, u"Undo Delete"_s, u"Print Group..."_s};
    // A group that is not connected offers to be.
    const QStringList mainMenu{u"Import Contacts into a New Group..."_s, u"Export Group..."_s,
                               u"Undo Delete"_s, u"Connect to Server..."_s};
    QTest::newRow("group, Ctrl+I") << true << int(Qt::Key_I) << MenuBy::RightButton << QString()
                                   << QStringList() << u"Import Contacts"_s << QString();
    QTest::newRow("group, Ctrl+E") << true << int(Qt::Key_E) << MenuBy::RightButton << QString()
                                   << QStringList() << u"Export Group"_s << u"Friends.vcf"_s;
    const std::pair<MenuBy, const char*> ways[] = {{MenuBy::RightButton, "right button"},
                                                   {MenuBy::MenuKey, "Menu key"},
                                                   {MenuBy::ShiftF10, "Shift+F10"}};
    for (const auto& [by, how] : ways) {
        QTest::addRow("group, %s, import", how) << true << 0 << by << u"Import Contacts..."_s
                                                << groupMenu << u"Import Contacts"_s << QString();
        QTest::addRow("group, %s, export group", how)
            << true << 0 << by << u"Export Group..."_s << groupMenu << u"Export Group"_s
            << u"Friends.vcf"_s;
        QTest::addRow("group, %s, export contact", how)
            << true << 0 << by << u"Export Contact..."_s << groupMenu << u"Export Contact"_s
            << u"Jane Doe.vcf"_s;
        QTest::addRow("main, %s, import", how)
            << false << 0 << by << u"Import Contacts into a New Group..."_s << mainMenu
            << u"Import Contacts"_s << QString();
        QTest::addRow("main, %s, export group", how)
            << false << 0 << by << u"Export Group..."_s << mainMenu << u"Export Group"_s
            << u"Friends.vcf"_s;
    }
    QTest::newRow("main, Ctrl+I") << false << int(Qt::Key_I) << MenuBy::RightButton << QString()
                                  << QStringList() << u"Import Contacts"_s << QString();
    QTest::newRow("main, Ctrl+E") << false << int(Qt::Key_E) << MenuBy::RightButton << QString()
                                  << QStringList() << u"Export Group"_s << u"Friends.vcf"_s;
}

void tst_Transfer::keysAndMenuEntriesOpenTheirDialogs()
{
    QFETCH(bool, groupWindow);
    QFETCH(int, key);
    QFETCH(MenuBy, menuBy);
    QFETCH(QString, entry);
    QFETCH(QStringList, entries);
    QFETCH(QString, title);
    QFETCH(QString, proposed);
    // Only the card's name matters here; its content is never read.
    Windows w(groupWindow, {{u"Jane Doe"_s, "card"}});
    // The contact is selected in the group window, the group in the main window.
    QWidget* window = w.window();
    FileList* list = w.list();
    if (groupWindow)
        select(list, u"Jane Doe"_s);
    list->setFocus();
    FileDialogSeen seen;
    DialogScript script;
    script.then(lookAndCancel(seen));
    MenuSeen menu;
    // Ctrl with the row's key goes to the window; a key of 0 opens the list's menu the row's way
    // and picks the entry.
    if (key != 0)
        QTest::keyClick(window, Qt::Key(key), Qt::ControlModifier);
    else
        menu = useMenu([&] { askForMenu(list, menuBy); }, entry);
    QCOMPARE(script.unexpected(), 0);
    // With a key the menu was never opened, so the expected entries are an empty list and the loop
    // below checks nothing.
    QCOMPARE(menu.entries, entries);
    // Every entry can be used, but Undo Delete: nothing was deleted.
    for (qsizetype i = 0; i < menu.entries.size(); ++i)
        QCOMPARE(menu.enabled.at(i), menu.entries.at(i) != u"Undo Delete"_s);
    QCOMPARE(script.seen().size(), 1);
    QCOMPARE(seen.title, title);
    // Export dialogs save and import dialogs open, so the title decides which checks follow.
    QCOMPARE(seen.save, title.startsWith(u"Export"_s));
    if (seen.save) {
        // The proposed name is the group's name with .vcf, or the selected contact's for Export
        // Contact.
        QCOMPARE(seen.proposed, proposed);
        QCOMPARE(seen.filters, (QStringList{u"vCard 3.0 (*.vcf)"_s, u"vCard 4.0 (*.vcf)"_s,
                                            u"CSV, as Google Contacts (*.csv)"_s}));
        QCOMPARE(seen.filter, u"vCard 3.0 (*.vcf)"_s);
    } else {
        // The import dialog takes several existing files at once and offers both vCard and CSV
        // endings, or any file.
        QVERIFY(seen.severalFiles);
        QCOMPARE(seen.filters,
                 (QStringList{u"vCard and CSV files (*.vcf *.vcard *.csv)"_s, u"All files (*)"_s}));
    }
}

void tst_Transfer::exportingWithoutASelection()
{
    {
        // The group window, whose list lost its selection: the contact's entry cannot be
        // chosen. (The list selects the entry with the focus.)
        GroupWindow w({{u"Jane"_s, "card"}});
        w.group->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.group.get()));
        // The list must have the focus, since the list selects the entry with the focus.
        QTRY_COMPARE(QApplication::focusWidget(), w.contacts());
        // Both the current index and the selection are cleared; clearing only one would leave a
        // contact for the entry to act on.
        w.contacts()->selectionModel()->clearCurrentIndex();
        w.contacts()->selectionModel()->clearSelection();
        DialogScript script;
        const MenuSeen menu =
            useMenu([&] { askForMenu(w.contacts(), MenuBy::ShiftF10); }, u"Export Contact..."_s);
        QCOMPARE(menu.entries,
                 (QStringList{u"Import Contacts..."_s, u"Export Group..."_s, u"Export Contact..."_s,
                              u"Undo Delete"_s, u"Print Group..."_s}));
        // Export Contact is disabled for want of a selection, and Undo Delete since nothing was
        // deleted.
        QCOMPARE(menu.enabled, (QList<bool>{true, true, false, false, true}));
        // A disabled entry opens no dialog.
        QCOMPARE(script.seen().size(), 0);
    }
    // The main window says what it says for Open and Delete.
    MainWindow w({u"Friends"_s});
    DialogScript script;
    script.then(DialogScript::press(QMessageBox::Ok));
    QTest::keyClick(&w.main, Qt::Key_E, Qt::ControlModifier);
    // The error box is answered within the key press, so it is already seen when the window
    // closes.
    w.main.close();
    QCOMPARE(script.seen().size(), 1);
    QCOMPARE(script.seen().at(0).title, u"Quillbox Error"_s);
    QCOMPARE(script.seen().at(0).text,
             u"You do not have a group selcted. To select a group, click on its name in the "
             "list. From the keyboard, press Tab until the list has the focus, then choose the "
             "group with the arrow keys."_s);
}

void tst_Transfer::importThroughTheFileDialog()
{
    // Bob is in the group before the import, so his card in friends.vcf counts as already there.
    GroupWindow w({{u"Bob"_s, "Mobile: 222"}});
    w.book.makeFolder(u"in"_s);
    w.book.write(u"in/friends.vcf"_s, kFriends);
    w.book.write(u"in/team.csv"_s, kTeam);
    int imported = 0;
    QObject::connect(w.group.get(), &frmGroupBrowser::ContactsImported, [&] { ++imported; });
    DialogScript script;
    // Two files in one dialog, then Ok on the summary.
    script.then(chooseFiles(w.book.path(u"in"_s), {u"friends.vcf"_s, u"team.csv"_s}))
        .then(DialogScript::press(QMessageBox::Ok));
    QTest::keyClick(w.group.get(), Qt::Key_I, Qt::ControlModifier);
    QTRY_VERIFY(script.done());
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(script.seen().size(), 2);
    const DialogScript::Seen summary = script.seen().at(1);
    QCOMPARE(summary.title, u"Import Contacts"_s);
    QCOMPARE(summary.icon, QMessageBox::Warning);
    QCOMPARE(summary.text, u"2 contacts were imported into the group \"Friends\".\n"
                           "1 contact was already there.\n\n"
                           "1 skipped:\n"
                           "friends.vcf, line 12: a card without END:VCARD\n\n"
                           "1 photo was not imported."_s);
    // The lists were brought up to date before the box showed.
    QCOMPARE(entriesOf(w.contacts()), (QStringList{u"Ann Lee"_s, u"Bob"_s, u"Jane Doe"_s}));
    // One signal for the whole import, not one per file.
    QCOMPARE(imported, 1);
    // Jane's card keeps her phone without the photo.
    QCOMPARE(w.card(u"Jane Doe"_s), "Mobile: 111"_ba);
    // Bob's card has no line ending, as written at the start, so it was not rewritten by the
    // import.
    QCOMPARE(w.card(u"Bob"_s), "Mobile: 222"_ba);
}

void tst_Transfer::dropsOnEachWindow_data()
{
    QTest::addColumn<bool>("groupWindow");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QStringList>("cards"); // in the group the drop went to
    QTest::addColumn<QString>("summary");
    // Jane and Bob are new in an empty group, so unlike the file dialog's import there is no
    // "already there" line.
    const QString friends = u"2 contacts were imported into the group \"Friends\".\n\n"
                            "1 skipped:\n"
                            "friends.vcf, line 12: a card without END:VCARD\n\n"
                            "1 photo was not imported."_s;
    QTest::newRow("group, a vCard file") << true << QStringList{u"friends.vcf"_s} << true
                                         << QStringList{u"Bob"_s, u"Jane Doe"_s} << friends;
    QTest::newRow("group, a vCard and a text file")
        << true << QStringList{u"friends.vcf"_s, u"notes.txt"_s} << true
        << QStringList{u"Bob"_s, u"Jane Doe"_s}
        << u"2 contacts were imported into the group \"Friends\".\n\n"
           "2 skipped:\n"
           "friends.vcf, line 12: a card without END:VCARD\n"
           "notes.txt: not a vCard (.vcf, .vcard) or CSV (.csv) file; not imported\n\n"
           "1 photo was not imported."_s;
    // A drop of only files that cannot be imported is refused outright, so no summary is expected.
    QTest::newRow("group, only a text file")
        << true << QStringList{u"notes.txt"_s} << false << QStringList() << QString();
    // The main window makes a new group named after the file, here "team" from team.csv.
    QTest::newRow("main, a CSV file")
        << false << QStringList{u"team.csv"_s} << true << QStringList{u"Ann Lee"_s}
        << u"1 contact was imported into the group \"team\"."_s;
    QTest::newRow("main, only a text file")
        << false << QStringList{u"notes.txt"_s} << false << QStringList() << QString();
}

void tst_Transfer::dropsOnEachWindow()
{
    QFETCH(bool, groupWindow);
    QFETCH(QStringList, files);
    QFETCH(bool, taken);
    QFETCH(QStringList, cards);
    QFETCH(QString, summary);
    // An empty group, so every card in the expected list came from the drop.
    Windows w(groupWindow, {});
    const TestBook& book = w.book();
    book.makeFolder(u"in"_s);
    book.write(u"in/friends.vcf"_s, kFriends);
    book.write(u"in/team.csv"_s, kTeam);
    book.write(u"in/notes.txt"_s, "First Name\r\nNot a contact\r\n");
    QStringList paths;
    for (const QString& file : files)
        paths << book.path(u"in/"_s + file);
    QWidget* window = w.window();
    // Kept to prove that a refused drop changes nothing in the book.
    const QStringList before = book.tree();
    DialogScript script;
    // A drop on the main window first asks the new group's name; the proposed name is accepted as
    // it stands.
    if (!groupWindow)
        script.then(DialogScript::with([](QWidget* prompt) {
            // The name proposed, as it is.
            if (auto* dialog = qobject_cast<QInputDialog*>(prompt))
                dialog->accept();
        }));
    script.then(DialogScript::press(QMessageBox::Ok));
    QCOMPARE(drop(window, paths), taken);
    if (!taken) {
        // Lets anything the refused drop might have queued run before checking that no dialog
        // came.
        QCoreApplication::processEvents();
        QCOMPARE(script.seen().size(), 0);
        QCOMPARE(book.tree(), before);
        return;
    }
    QTRY_VERIFY(script.done());
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(script.seen().constLast().text, summary);
    if (groupWindow) {
        QCOMPARE(entriesOf(w.list()), cards);
    } else {
        // Entry 0 is the name prompt, proposing the first file's base name.
        QCOMPARE(script.seen().at(0).kind, u"prompt"_s);
        QCOMPARE(script.seen().at(0).proposed, u"team"_s);
        QCOMPARE(entriesOf(w.list()), (QStringList{u"Friends Group"_s, u"team Group"_s}));
        QStringList made;
        // A missing card shows as an empty string in its place, so a failure shows which card was
        // not made.
        for (const QString& card : cards)
            made << (book.exists(u"groups/team/"_s + card) ? card : QString());
        QCOMPARE(made, cards);
    }
}

void tst_Transfer::aNewGroupIsMadeAsNewGroupMakesIt_data()
{
    // The information about new groups shows only while it is still due, which the row brings
    // about by clearing the settings.
    QTest::addColumn<bool>("firstGroup"); // the new group information is still due
    QTest::addColumn<QString>("typed");   // empty: the prompt is cancelled
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<QString>("last"); // the last box's text; %1: the groups folder
    QTest::addColumn<QStringList>("groups");
    QTest::newRow("first group: the information shows")
        << true << u"Pals"_s << QStringList{u"prompt"_s, u"frmNewGroupInfo"_s, u"message"_s}
        << u"2 contacts were imported into the group \"Pals\".\n\n1 skipped:\nfriends.vcf, "
           "line 12: a card without END:VCARD\n\n1 photo was not imported."_s
        << QStringList{u"Friends Group"_s, u"Pals Group"_s};
    // Friends already exists, so making the folder fails and the import never starts; %1 is the
    // book's groups folder.
    QTest::newRow("a group of that name is there")
        << false << u"Friends"_s << QStringList{u"prompt"_s, u"message"_s}
        << u"An error has occured when trying to create the new file for the group.\n\nError "
           "No. 58: File already exists (%1/Friends: file exists)"_s
        << QStringList{u"Friends Group"_s};
    // Nothing failed: no group, no report, no import.
    QTest::newRow("cancelled") << false << QString() << QStringList{u"prompt"_s} << QString()
                               << QStringList{u"Friends Group"_s};
}

void tst_Transfer::aNewGroupIsMadeAsNewGroupMakesIt()
{
    QFETCH(bool, firstGroup);
    QFETCH(QString, typed);
    QFETCH(QStringList, kinds);
    QFETCH(QString, last);
    QFETCH(QStringList, groups);
    MainWindow w({u"Friends"_s});
    // Cleared again after the window is made, so the new group information is due when the import
    // asks.
    if (firstGroup)
        userSettings().clear();
    w.book.write(u"friends.vcf"_s, kFriends);
    DialogScript script;
    // An empty name means the prompt is cancelled rather than answered.
    script.then(typed.isEmpty() ? DialogScript::cancel() : DialogScript::type(typed));
    if (firstGroup)
        script.then(
            DialogScript::with([](QWidget* info) { Child<QPushButton>(info, "cmdOK")->click(); }));
    if (!typed.isEmpty())
        script.then(DialogScript::press(QMessageBox::Ok));
    // Called directly with one path, as a drop or the import dialog would hand it over.
    w.main.ImportFilesIntoNewGroup({w.book.path(u"friends.vcf"_s)});
    QCOMPARE(script.unexpected(), 0);
    QStringList seenKinds;
    for (const DialogScript::Seen& seen : script.seen())
        seenKinds << seen.kind;
    QCOMPARE(seenKinds, kinds);
    QCOMPARE(script.seen().at(0).title, u"New Group"_s);
    QCOMPARE(script.seen().at(0).proposed, u"friends"_s);
    if (!last.isEmpty())
        QCOMPARE(script.seen().constLast().text, QString(last).replace(u"%1"_s, w.book.groups()));
    QCOMPARE(entriesOf(w.list()), groups);
    // Nothing went into the group that was there.
    QCOMPARE(QDir(w.book.path(u"groups/Friends"_s))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    w.main.close();
}

// A file that is not there names no group.
void tst_Transfer::theNameProposedIsTheFirstFileRead()
{
    MainWindow w({u"Friends"_s});
    w.book.write(u"friends.vcf"_s, kFriends);
    DialogScript script;
    script.then(DialogScript::cancel());
    // gone.vcf is first but cannot be read, so the name comes from friends.vcf.
    w.main.ImportFilesIntoNewGroup({w.book.path(u"gone.vcf"_s), w.book.path(u"friends.vcf"_s)});
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(script.seen().size(), 1);
    QCOMPARE(script.seen().at(0).proposed, u"friends"_s);
    // The prompt was cancelled: no group is made.
    QCOMPARE(entriesOf(w.list()), QStringList{u"Friends Group"_s});
    w.main.close();
}

void tst_Transfer::cancellingTheProgressKeepsWholeCards()
{
    // With cards of about 500 bytes, 2000 cards make a file of about a megabyte.
    constexpr int kCards = 2000; // about four pieces of the file
    GroupWindow w;
    w.book.write(u"many.vcf"_s, manyCards(kCards));
    ContactTransfer::SetProgressDelay(0);
    CancelAt cancel(500);
    DialogScript script;
    // The import progress dialog is left for the cancel helper to act on; the script answers only
    // the summary that follows.
    script.leave(u"ImportProgress"_s).then(DialogScript::press(QMessageBox::Ok));
    QVERIFY(drop(w.group.get(), {w.book.path(u"many.vcf"_s)}));
    QTRY_VERIFY(script.done());
    QVERIFY(cancel.shown() && cancel.acted());
    const QStringList cards = entriesOf(w.contacts());
    // Strictly between none and all: the import stopped partway but some cards were written.
    QVERIFY2(cards.size() > 0 && cards.size() < kCards, qPrintable(QString::number(cards.size())));
    QCOMPARE(script.seen().constLast().text,
             u"The import was cancelled. %1 contacts were imported into the group \"Friends\" "
             "before it stopped."_s.arg(cards.size()));
    for (const QString& card : cards) {
        // The entry's name after "Person ": "Person 42" gives "42", whose card must read "Mobile:
        // 42\r\n" and the 400 'n's.
        const QString number = card.mid(7);
        QCOMPARE(w.card(card), "Mobile: " + number.toUtf8() + "\r\n" + QByteArray(400, 'n'));
    }
    // Nothing hidden is left.
    QCOMPARE(QDir(w.book.path(u"groups/Friends"_s))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                 .size(),
             cards.size());
}

// The end of the session while an import runs: it stops as a cancel does, the cards written are
// in place and whole, and no box waits for an answer. Run in a process of its own, since the
// end of the session cannot be taken back.
void tst_Transfer::sessionEndDuringAnImportKeepsWholeCards()
{
    // The parent run: it starts this same test program again with the variable set, offscreen,
    // running only this test, and checks the child's exit code and totals.
    if (qEnvironmentVariableIsEmpty("QUILLBOX_SESSION_END_CHILD")) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QUILLBOX_SESSION_END_CHILD"_s, u"1"_s);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(
            QCoreApplication::applicationFilePath(),
            {u"-platform"_s, u"offscreen"_s, QString::fromLatin1(QTest::currentTestFunction())});
        // A child that takes more than 60 seconds fails the test.
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitCode() == 0 && out.contains(u"Totals: 3 passed, 0 failed"_s),
                 qPrintable(out));
        return;
    }
    constexpr int kCards = 2000;
    GroupWindow w;
    w.book.write(u"many.vcf"_s, manyCards(kCards));
    ContactTransfer::SetProgressDelay(0);
    // As start-up's handler of the end of the session does.
    CancelAt end(500, [](QProgressDialog*) {
        SessionEnd::Request(0);
        QCoreApplication::exit(0);
    });
    QVERIFY(drop(w.group.get(), {w.book.path(u"many.vcf"_s)}));
    QTRY_VERIFY(end.acted());
    // After the end of the session no modal box may stay open waiting for an answer.
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    const QStringList names =
        QDir(w.book.path(u"groups/Friends"_s))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Every card file in the folder is whole, checked the same way as after a cancel.
    QVERIFY2(names.size() > 0 && names.size() < kCards, qPrintable(QString::number(names.size())));
    for (const QString& card : names)
        QCOMPARE(w.card(card), "Mobile: " + card.mid(7).toUtf8() + "\r\n" + QByteArray(400, 'n'));
}

void tst_Transfer::exportWritesTheChosenFormat_data()
{
    QTest::addColumn<bool>("groupWindow");
    QTest::addColumn<bool>("oneContact");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written"); // the file's name
    QTest::addColumn<QByteArray>("begins");
    QTest::addColumn<int>("cards");
    const QString v3 = u"vCard 3.0 (*.vcf)"_s, v4 = u"vCard 4.0 (*.vcf)"_s,
                  csv = u"CSV, as Google Contacts (*.csv)"_s;
    const QByteArray begin3 = "BEGIN:VCARD\r\nVERSION:3.0\r\n",
                     begin4 = "BEGIN:VCARD\r\nVERSION:4.0\r\n";
    QTest::newRow("group window, group, 3.0")
        << true << false << v3 << u"all.vcf"_s << u"all.vcf"_s << begin3 << 2;
    // No ending typed: the chosen filter supplies it, so "all" with vCard 4.0 is written as
    // all.vcf.
    QTest::newRow("group window, group, 4.0, no ending typed")
        << true << false << v4 << u"all"_s << u"all.vcf"_s << begin4 << 2;
    // With the CSV filter "all" becomes all.csv, which begins with its header row.
    QTest::newRow("group window, group, CSV, no ending typed")
        << true << false << csv << u"all"_s << u"all.csv"_s << "First Name"_ba << 2;
    QTest::newRow("group window, contact, 3.0")
        << true << true << v3 << u"jane.vcf"_s << u"jane.vcf"_s << begin3 << 1;
    QTest::newRow("group window, contact, CSV")
        << true << true << csv << u"jane.csv"_s << u"jane.csv"_s << "First Name"_ba << 1;
    QTest::newRow("main window, group, 4.0")
        << false << false << v4 << u"all.vcf"_s << u"all.vcf"_s << begin4 << 2;
}

void tst_Transfer::exportWritesTheChosenFormat()
{
    QFETCH(bool, groupWindow);
    QFETCH(bool, oneContact);
    QFETCH(QString, filter);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QByteArray, begins);
    QFETCH(int, cards);
    Windows w(groupWindow, {{u"Jane"_s, "Mobile: 111"}, {u"Bob"_s, "Mobile: 222"}});
    const TestBook& book = w.book();
    book.makeFolder(u"out"_s);
    DialogScript script;
    // The filter is chosen in the dialog before the name is typed.
    script.then(chooseFiles(book.path(u"out"_s), {typed}, filter));
    // One contact goes through the list's menu with Jane selected; the whole group goes through
    // Ctrl+E.
    if (oneContact) {
        select(w.list(), u"Jane"_s);
        useMenu([&] { askForMenu(w.list(), MenuBy::ShiftF10); }, u"Export Contact..."_s);
    } else {
        QTest::keyClick(w.window(), Qt::Key_E, Qt::ControlModifier);
    }
    QTRY_VERIFY(script.done());
    QCOMPARE(script.unexpected(), 0);
    // Exactly one file, hidden ones included, so no temporary file is left beside it.
    QCOMPARE(QDir(book.path(u"out"_s)).entryList(QDir::Files | QDir::Hidden), QStringList{written});
    const QByteArray bytes = book.read(u"out/"_s + written);
    QVERIFY2(bytes.startsWith(begins), bytes.constData());
    // A vCard file has one BEGIN line per card; a CSV file has a header row and one row per card,
    // so two cards give three line endings.
    if (begins.startsWith("BEGIN"))
        QCOMPARE(bytes.count("BEGIN:VCARD"), cards);
    else
        QCOMPARE(bytes.count("\r\n"), cards + 1); // the header and a row each
    // Bob's number is there only when the whole group was exported.
    QCOMPARE(bytes.contains("222"), !oneContact);
    QVERIFY(bytes.contains("111"));
}

void tst_Transfer::exportAsksBeforeReplacing_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("replace") << true;
    QTest::newRow("keep") << false;
}

void tst_Transfer::exportAsksBeforeReplacing()
{
    QFETCH(bool, replace);
    GroupWindow w({{u"Jane"_s, "Mobile: 111"}});
    w.book.makeFolder(u"out"_s);
    // The name the export proposes already exists, so the export must ask before replacing it.
    w.book.write(u"out/Friends.vcf"_s, "old file");
    DialogScript script;
    script.then(chooseFiles(w.book.path(u"out"_s), {u"Friends.vcf"_s}))
        .then(DialogScript::press(replace ? QMessageBox::Yes : QMessageBox::No));
    // No takes the user back to the file dialog, which is then cancelled.
    if (!replace)
        script.then(DialogScript::cancel()); // back in the file dialog
    QTest::keyClick(w.group.get(), Qt::Key_E, Qt::ControlModifier);
    QTRY_VERIFY(script.done());
    QCOMPARE(script.unexpected(), 0);
    // Entry 1 is the question, naming the file.
    QCOMPARE(script.seen().at(1).kind, u"message"_s);
    QVERIFY2(script.seen().at(1).text.contains(u"Friends.vcf"_s),
             qPrintable(script.seen().at(1).text));
    const QByteArray bytes = w.book.read(u"out/Friends.vcf"_s);
    QCOMPARE(bytes.startsWith("BEGIN:VCARD"), replace);
    QCOMPARE(bytes == "old file", !replace);
    // Either way the folder holds only Friends.vcf: nothing is left beside it.
    QCOMPARE(QDir(w.book.path(u"out"_s)).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A name that is no file the export may replace: the program's report, naming the group.
void tst_Transfer::exportThatFailsIsReported()
{
    GroupWindow w({{u"Jane"_s, "Mobile: 111"}});
    w.book.makeFolder(u"out"_s);
    const QString pipe = w.book.path(u"out/pipe.vcf"_s);
    // A named pipe exists under the chosen name, so the export first asks to replace it and then
    // reports it cannot write there.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    DialogScript script;
    script.then(chooseFiles(w.book.path(u"out"_s), {u"pipe.vcf"_s}))
        .then(DialogScript::press(QMessageBox::Yes))
        .then(DialogScript::press(QMessageBox::Ok));
    QTest::keyClick(w.group.get(), Qt::Key_E, Qt::ControlModifier);
    QTRY_VERIFY(script.done());
    QCOMPARE(script.unexpected(), 0);
    const DialogScript::Seen report = script.seen().constLast();
    QCOMPARE(report.title, u"Quillbox Error"_s);
    QCOMPARE(report.icon, QMessageBox::Warning);
    QCOMPARE(report.text,
             u"The contact group \"Friends\" could not be exported.\n\nError No. 75: "
             "Path/File access error (%1 is a named pipe, not a regular file)"_s.arg(pipe));
}

// A file written in a group's folder would come back as a contact of its own.
void tst_Transfer::exportIntoTheBookIsRefused()
{
    GroupWindow w({{u"Jane"_s, "Mobile: 111"}});
    const QStringList before = w.book.tree();
    DialogScript script;
    // A file in groups/Friends would be read back as a contact, so the export is refused before
    // anything is written.
    script.then(chooseFiles(w.book.path(u"groups/Friends"_s), {u"All.vcf"_s}))
        .then(DialogScript::press(QMessageBox::Ok));
    QTest::keyClick(w.group.get(), Qt::Key_E, Qt::ControlModifier);
    QTRY_VERIFY(script.done());
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(
        script.seen().constLast().text,
        u"The contact group \"Friends\" could not be exported.\n\nError No. 75: "
        "Path/File access error (%1 lies in the groups folder %2, where every file is a "
        "group or a contact)"_s.arg(w.book.path(u"groups/Friends/All.vcf"_s), w.book.groups()));
    // The book's tree is unchanged: nothing was written into it.
    QCOMPARE(w.book.tree(), before);
}

QTEST_MAIN(tst_Transfer)
#include "tst_transfer.moc"

void tst_Transfer::theWindowStaysLiveDuringALongExport()
{
    // 20000 cards make an export long enough for the timer to tick while it works.
    constexpr int kCards = 20000;
    GroupWindow w;
    fill(w, kCards);
    w.book.makeFolder(u"out"_s);
    DialogScript script;
    // The export progress dialog is left alone; the file dialog is answered.
    script.leave(u"ExportProgress"_s).then(chooseFiles(w.book.path(u"out"_s), {u"all.vcf"_s}));
    // Files dropped meanwhile are refused: their import would start inside this export.
    w.book.write(u"team.csv"_s, kTeam);
    bool dropTaken = true;
    // At the first tick while the export works, a CSV file is dropped on the same window; the
    // drop's result is kept for the check below.
    const Liveness live([&] { dropTaken = drop(w.group.get(), {w.book.path(u"team.csv"_s)}); });
    QTest::keyClick(w.group.get(), Qt::Key_E, Qt::ControlModifier);
    QTRY_VERIFY(script.done());
    QCOMPARE(script.unexpected(), 0);
    // Checked after the script is done, so the export had ended before the test looks.
    QVERIFY(!ContactTransfer::Working());
    qInfo("export of %d cards: %d ticks while it ran, the longest gap %lld ms", kCards,
          live.ticks(), live.longestGap());
    QVERIFY(live.ticks() > 0);
    // The work ran aside rather than on the window's thread, which is how the ticks could come.
    QVERIFY(ContactTransfer::LastWorkRanAside());
    // The drop during the export was refused.
    QVERIFY(!dropTaken);
    // Every card reached the file despite the drop.
    QCOMPARE(w.book.read(u"out/all.vcf"_s).count("BEGIN:VCARD"), kCards);
}

void tst_Transfer::theWindowStaysLiveDuringALongImport()
{
    constexpr int kRows = 5000;
    GroupWindow w;
    QByteArray csv = "First Name,Last Name,Mobile Phone\r\n";
    for (int i = 0; i < kRows; ++i)
        csv += "Person," + QByteArray::number(i) + ',' + QByteArray::number(i) + "\r\n";
    w.book.write(u"many.csv"_s, csv);
    DialogScript script;
    script.leave(u"ImportProgress"_s).then(DialogScript::press(QMessageBox::Ok));
    // Without a function: it only counts ticks during the import.
    const Liveness live;
    QVERIFY(drop(w.group.get(), {w.book.path(u"many.csv"_s)}));
    // A longer timeout than the default, for an import of 5000 rows.
    QTRY_VERIFY_WITH_TIMEOUT(script.done(), 60000);
    QCOMPARE(script.unexpected(), 0);
    qInfo("import of %d rows: %d ticks while it ran, the longest gap %lld ms", kRows, live.ticks(),
          live.longestGap());
    QVERIFY(live.ticks() > 0);
    QVERIFY(ContactTransfer::LastWorkRanAside());
    QCOMPARE(script.seen().constLast().text,
             u"%1 contacts were imported into the group \"Friends\"."_s.arg(kRows));
    QCOMPARE(entriesOf(w.contacts()).size(), kRows);
}

void tst_Transfer::aCancelledExportWritesNothing()
{
    GroupWindow w;
    fill(w, 20000);
    w.book.makeFolder(u"out"_s);
    // An old file the cancelled export must leave whole.
    w.book.write(u"out/all.vcf"_s, "the old file");
    ContactTransfer::SetProgressDelay(0);
    CancelAt cancel(300);
    DialogScript script;
    script.leave(u"ExportProgress"_s)
        .then(chooseFiles(w.book.path(u"out"_s), {u"all.vcf"_s}))
        .then(DialogScript::press(QMessageBox::Yes)); // replace it
    QTest::keyClick(w.group.get(), Qt::Key_E, Qt::ControlModifier);
    QTRY_VERIFY(script.done());
    // The dialogs may be done before the export has stopped working, so the test waits for that
    // too.
    QTRY_VERIFY(!ContactTransfer::Working());
    QCOMPARE(script.unexpected(), 0);
    QVERIFY(cancel.shown() && cancel.acted());
    // The old file stays whole, and nothing is left beside it.
    QCOMPARE(QDir(w.book.path(u"out"_s)).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"all.vcf"_s});
    QCOMPARE(w.book.read(u"out/all.vcf"_s), "the old file");
}
