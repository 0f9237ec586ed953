#include "WindowTestSupport.h"

#include "controls/ClickLabel.h"
#include "windows/frmFindContact.h"
#include "windows/frmGroupBrowser.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeView>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A book of three groups, and the find window over the main window, loaded and shown as a plain
// window, so that the test can work it while the contact windows it opens are modal.
struct FindWindow : MainWindow
{
    std::unique_ptr<frmFindContact> find;

    FindWindow() : MainWindow({u"Friends"_s, u"Work"_s, u"Plumbers"_s})
    {
        book.write(u"groups/Friends/Jane Doe"_s,
                   "Jane Doe\r\nTel +1 (555) 123-4\r\nThe plumber's sister\r\n");
        book.write(u"groups/Friends/Élodie Martin"_s, "\r\n\r\n  Rue de la Paix 3\r\n");
        // A name and a card in the 8-bit character set.
        const QByteArray cafe = QFile::encodeName(book.path(u"groups/Friends"_s)) + "/Caf\xe9";
        const int fd = ::open(cafe.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const QByteArray text = "Caf\xe9 owner, 555-12 34\r\n";
        REQUIRE_FIXTURE(fd >= 0 &&
                            ::write(fd, text.constData(), size_t(text.size())) == text.size(),
                        "cannot write the 8-bit card");
        ::close(fd);
        book.write(u"groups/Work/Bob Plumbing"_s, "Bob\r\nCall after six\r\n");
        book.write(u"groups/Work/Al"_s, "ELODIE's colleague\r\n");
        book.write(u"groups/Plumbers/Zed"_s, "Zed\r\n");
        Open();
    }
    ~FindWindow()
    {
        find.reset();
        main.close();
    }
    void Open()
    {
        find = std::make_unique<frmFindContact>(&main, book.book());
        find->Form_Load();
        find->show();
        REQUIRE_FIXTURE(QTest::qWaitForWindowExposed(find.get()), "the find window was not shown");
    }
    QLineEdit* box() { return Child<QLineEdit>(find.get(), "txtFind"); }
    QTreeView* results() { return Child<QTreeView>(find.get(), "lstResults"); }
    void type(const QString& text)
    {
        box()->selectAll();
        QTest::keyClick(box(), Qt::Key_Delete);
        // Key by key, as typed; keyClicks knows ASCII keys only.
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, box(), Qt::Key_unknown, QString(ch), {});
    }
    // The rows as the list shows them: "name | group | line".
    QStringList rows()
    {
        QStringList shown;
        const QAbstractItemModel* model = results()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column)
                cells << model->index(row, column).data().toString();
            shown << cells.join(u" | "_s);
        }
        return shown;
    }
    void doubleClickRow(int row)
    {
        const QPoint at = results()->visualRect(results()->model()->index(row, 0)).center();
        QTest::mouseClick(results()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(results()->viewport(), Qt::LeftButton, {}, at);
    }
};

// The heading of the contact window the step opens; it is closed unchanged.
QString openedBy(const std::function<void()>& step)
{
    QString heading;
    DialogScript script;
    script.then(DialogScript::with([&heading](QWidget* contact) {
        heading = Child<ClickLabel>(contact, "lblContact")->text();
        Child<QPushButton>(contact, "cmdClose")->click();
    }));
    step();
    return script.unexpected() == 0 ? heading : u"<unexpected window>"_s;
}

class tst_FindContact : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { PrepareAsStartUpDoes(); }
    void cleanup() { VerifyNoWindowLeftOpen(); }

    void ctrlFOpensTheFinder_data();
    void ctrlFOpensTheFinder();
    void resultsFollowTheTyping_data();
    void resultsFollowTheTyping();
    void keysChooseTheCardToOpen_data();
    void keysChooseTheCardToOpen();
    void resultsFollowTheContactWindow_data();
    void resultsFollowTheContactWindow();
    void comingBackBringsTheResultsUpToDate();
    void cancellingALoadKeepsTheResults();
    void unreadableCardsAreCounted();
    void theCountIsShownAndSaid_data();
    void theCountIsShownAndSaid();
    void unreadableGroupsAreCountedWithTheCards_data();
    void unreadableGroupsAreCountedWithTheCards();
    void highlightStaysOnARenamedCard_data();
    void highlightStaysOnARenamedCard();
};

void tst_FindContact::ctrlFOpensTheFinder_data()
{
    QTest::addColumn<bool>("fromGroup");
    QTest::newRow("main window") << false;
    QTest::newRow("group window") << true;
}

void tst_FindContact::ctrlFOpensTheFinder()
{
    QFETCH(bool, fromGroup);
    MainWindow w({u"Friends"_s});
    w.book.write(u"groups/Friends/Jane"_s, "Jane");
    QCOMPARE(w.list()->toolTip(), u"Press Ctrl+F to find a contact in every group\nGroups "
                                  "folder: "_s +
                                      w.book.groups());
    std::unique_ptr<frmGroupBrowser> group;
    QWidget* from = &w.main;
    if (fromGroup) {
        select(w.list(), u"Friends Group"_s);
        group =
            std::make_unique<frmGroupBrowser>(&w.main, w.book.book(), w.main.SelectedGroupEntry());
        group->Form_Load();
        group->show();
        QVERIFY(QTest::qWaitForWindowExposed(group.get()));
        from = group.get();
    }
    QWidget* parent = nullptr;
    QString focus;
    QStringList rows;
    QSize size, fixed;
    DialogScript script;
    script.then(DialogScript::with([&](QWidget* find) {
        parent = find->parentWidget();
        focus = find->focusWidget() ? find->focusWidget()->objectName() : QString();
        size = find->size();
        fixed = find->maximumSize();
        QTest::keyClicks(Child<QLineEdit>(find, "txtFind"), u"jan"_s);
        rows << Child<QTreeView>(find, "lstResults")->model()->index(0, 0).data().toString();
        QTest::keyClick(find, Qt::Key_Escape);
    }));
    QTest::keyClick(from, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(script.seen().size(), 1);
    QCOMPARE(script.seen().at(0).kind, u"frmFindContact"_s);
    QCOMPARE(script.seen().at(0).title, u"Find Contact"_s);
    QCOMPARE(parent, from);
    QCOMPARE(focus, u"txtFind"_s);
    QCOMPARE(size, fixed);
    QCOMPARE(rows, QStringList{u"Jane"_s});
    if (group)
        group->close();
}

void tst_FindContact::resultsFollowTheTyping_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("rows");
    // Names first, then groups, then texts; the line is the card's first that holds what is
    // typed, or its first line that is not blank.
    QTest::newRow("name, group, text")
        << u"plumb"_s
        << QStringList{u"Bob Plumbing | Work | Bob"_s, u"Zed | Plumbers | Zed"_s,
                       u"Jane Doe | Friends | The plumber's sister"_s};
    QTest::newRow("accents and case")
        << u"ELODIE"_s
        << QStringList{u"Élodie Martin | Friends | Rue de la Paix 3"_s,
                       u"Al | Work | ELODIE's colleague"_s};
    QTest::newRow("digits between separators")
        << u"555 1234"_s
        << QStringList{u"Café | Friends | Café owner, 555-12 34"_s,
                       u"Jane Doe | Friends | Tel +1 (555) 123-4"_s};
    QTest::newRow("an 8-bit name")
        << u"café"_s << QStringList{u"Café | Friends | Café owner, 555-12 34"_s};
    QTest::newRow("nowhere") << u"electrician"_s << QStringList();
    QTest::newRow("nothing typed") << QString() << QStringList();
}

void tst_FindContact::resultsFollowTheTyping()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, rows);
    FindWindow w;
    w.type(u"e"_s);
    QCOMPARE(w.rows().size(), 6); // every card holds an "e"
    w.type(typed);
    QCOMPARE(w.rows(), rows);
}

void tst_FindContact::keysChooseTheCardToOpen_data()
{
    using Keys = std::function<void(FindWindow&)>;
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<QString>("opened");
    QTest::newRow("Enter in the box opens the top one")
        << Keys([](FindWindow& w) { QTest::keyClick(w.box(), Qt::Key_Return); })
        << u"Bob Plumbing"_s;
    QTest::newRow("Down goes to the list, Enter opens there") << Keys([](FindWindow& w) {
        QTest::keyClick(w.box(), Qt::Key_Down);
        QTest::keyClick(w.results(), Qt::Key_Down);
        QTest::keyClick(w.results(), Qt::Key_Return);
    }) << u"Zed"_s;
    QTest::newRow("double-click") << Keys([](FindWindow& w) { w.doubleClickRow(2); })
                                  << u"Jane Doe"_s;
}

void tst_FindContact::keysChooseTheCardToOpen()
{
    using Keys = std::function<void(FindWindow&)>;
    QFETCH(Keys, keys);
    QFETCH(QString, opened);
    FindWindow w;
    w.type(u"plumb"_s);
    QCOMPARE(openedBy([&] { keys(w); }), opened);
    QVERIFY(w.find->isVisible());
    // Up from the list's first row goes back to the box.
    QTest::keyClick(w.box(), Qt::Key_Down);
    QCOMPARE(w.find->focusWidget(), w.results());
    QTest::keyClick(w.results(), Qt::Key_Up);
    QCOMPARE(w.find->focusWidget(), w.box());
    QTest::keyClick(w.results(), Qt::Key_Escape);
    QVERIFY(!w.find->isVisible());
}

void tst_FindContact::resultsFollowTheContactWindow_data()
{
    using Action = std::function<void(QWidget*, FindWindow&)>;
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("typed"); // when the contact window has closed
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("text changed") << Action([](QWidget* contact, FindWindow&) {
        auto* text = Child<QPlainTextEdit>(contact, "txtContact");
        text->selectAll();
        QTest::keyClicks(text, u"Ring twice"_s);
    }) << u"twice"_s << QStringList{u"Jane Doe | Friends | Ring twice"_s};
    QTest::newRow("renamed from the heading") << Action([](QWidget* contact, FindWindow&) {
        DialogScript rename;
        rename.then(DialogScript::type(u"Janet Roe"_s));
        QTest::mouseDClick(Child<ClickLabel>(contact, "lblContact"), Qt::LeftButton);
        QTRY_VERIFY(rename.done());
    }) << u"jane"_s << QStringList{u"Janet Roe | Friends | Jane Doe"_s};
    QTest::newRow("deleted elsewhere while open") << Action([](QWidget*, FindWindow& w) {
        QVERIFY(QFile::remove(w.book.path(u"groups/Friends/Jane Doe"_s)));
    }) << u"jane"_s << QStringList();
}

void tst_FindContact::resultsFollowTheContactWindow()
{
    using Action = std::function<void(QWidget*, FindWindow&)>;
    QFETCH(Action, action);
    QFETCH(QString, typed);
    QFETCH(QStringList, rows);
    FindWindow w;
    w.type(u"jane"_s);
    QCOMPARE(w.rows(), QStringList{u"Jane Doe | Friends | Jane Doe"_s});
    DialogScript script;
    script.then(DialogScript::with([&](QWidget* contact) {
        action(contact, w);
        Child<QPushButton>(contact, "cmdClose")->click();
    }));
    QTest::keyClick(w.box(), Qt::Key_Return);
    QCOMPARE(script.unexpected(), 0);
    w.type(typed);
    QCOMPARE(w.rows(), rows);
}

void tst_FindContact::comingBackBringsTheResultsUpToDate()
{
    FindWindow w;
    w.type(u"coffee"_s);
    QCOMPARE(w.rows(), QStringList());
    // Another program, or a second copy, writes while the user is in its window.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    w.book.write(u"groups/Work/Al"_s, "ELODIE's colleague\r\nBrings coffee\r\n");
    elsewhere.close();
    w.find->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.find.get()));
    QCOMPARE(w.rows(), QStringList{u"Al | Work | Brings coffee"_s});
}

// Cancel in the progress of a long load from here: no contact window, no report, the results
// and the card as they were.
void tst_FindContact::cancellingALoadKeepsTheResults()
{
    FindWindow w;
    w.type(u"jane"_s);
    const QStringList rows = w.rows();
    QCOMPARE(rows.value(0), u"Jane Doe | Friends | Jane Doe"_s);
    const QByteArray card = w.book.read(u"groups/Friends/Jane Doe"_s);
    LoadPieces pieces(1, 0);
    QWidget* over = nullptr;
    CancelAt cancel(500, [&](QProgressDialog* dialog) {
        over = dialog->parentWidget();
        dialog->findChild<QPushButton*>()->click();
    });
    DialogScript script;
    script.leave(u"OpenProgress"_s);
    QTest::keyClick(w.box(), Qt::Key_Return);
    QVERIFY(cancel.shown() && cancel.acted());
    QCOMPARE(over, static_cast<QWidget*>(w.find.get()));
    QCOMPARE(script.seen().size(), 0);
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(w.rows(), rows);
    QVERIFY(w.book.read(u"groups/Friends/Jane Doe"_s) == card);
}

void tst_FindContact::theCountIsShownAndSaid_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("said"); // empty: the line is hidden
    QTest::newRow("three") << u"plumb"_s << u"3 contacts found"_s;
    QTest::newRow("one") << u"café"_s << u"1 contact found"_s;
    QTest::newRow("none") << u"electrician"_s << u"No contact holds \"electrician\""_s;
    QTest::newRow("nothing typed") << QString() << QString();
    QTest::newRow("only spaces") << u"  "_s << QString();
}

// What a screen reader hears is the line's name; Enter with nothing found opens nothing.
void tst_FindContact::theCountIsShownAndSaid()
{
    QFETCH(QString, typed);
    QFETCH(QString, said);
    FindWindow w;
    w.type(u"e"_s);
    auto* line = Child<ClickLabel>(w.find.get(), "lblFound");
    QCOMPARE(line->text(), u"6 contacts found"_s);
    w.type(typed);
    QCOMPARE(line->isVisibleTo(w.find.get()), !said.isEmpty());
    if (!said.isEmpty()) {
        QCOMPARE(line->text(), said);
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(line);
        QVERIFY(heard);
        QCOMPARE(heard->text(QAccessible::Name), said);
    }
    QVERIFY(!Child<ClickLabel>(w.find.get(), "lblUnreadable")->isVisibleTo(w.find.get()));
    if (said.startsWith(u"No contact"_s)) {
        DialogScript script;
        QTest::keyClick(w.box(), Qt::Key_Return);
        QCOMPARE(script.seen().size(), 0);
        QCOMPARE(script.unexpected(), 0);
        QVERIFY(w.find->isVisible());
    }
}

void tst_FindContact::unreadableCardsAreCounted()
{
    FindWindow w;
    auto* line = Child<ClickLabel>(w.find.get(), "lblUnreadable");
    QCOMPARE(line->text(), QString());
    const QByteArray work = QFile::encodeName(w.book.path(u"groups/Work"_s));
    QCOMPARE(::mkfifo(work + "/Pipe", 0600), 0);
    w.Open();
    line = Child<ClickLabel>(w.find.get(), "lblUnreadable");
    QCOMPARE(line->text(), u"1 card could not be read"_s);
    QCOMPARE(QFile::link(u"Nobody"_s, w.book.path(u"groups/Work/Gone"_s)), true);
    w.Open();
    line = Child<ClickLabel>(w.find.get(), "lblUnreadable");
    QCOMPARE(line->text(), u"2 cards could not be read"_s);
    w.type(u"e"_s);
    QCOMPARE(w.rows().size(), 6);
}

void tst_FindContact::unreadableGroupsAreCountedWithTheCards_data()
{
    QTest::addColumn<QStringList>("groups"); // whose folders cannot be read
    QTest::addColumn<int>("cards");          // pipes in Friends, which no one can read
    QTest::addColumn<QString>("line");
    QTest::newRow("a group") << QStringList{u"Work"_s} << 0 << u"1 group could not be read"_s;
    QTest::newRow("two groups") << QStringList{u"Work"_s, u"Plumbers"_s} << 0
                                << u"2 groups could not be read"_s;
    QTest::newRow("a group and two cards")
        << QStringList{u"Work"_s} << 2 << u"1 group and 2 cards could not be read"_s;
    QTest::newRow("two groups and a card")
        << QStringList{u"Work"_s, u"Plumbers"_s} << 1 << u"2 groups and 1 card could not be read"_s;
}

// Root reads every folder: run as root, the test runs again in a copy of this program as the
// user of a namespace of its own, for whom permissions hold.
void tst_FindContact::unreadableGroupsAreCountedWithTheCards()
{
    QFETCH(QStringList, groups);
    QFETCH(int, cards);
    QFETCH(QString, line);
    RUN_AS_ORDINARY_USER();
    FindWindow w;
    for (const QString& group : groups)
        QVERIFY(QFile::setPermissions(w.book.path(u"groups/"_s + group), {}));
    for (int i = 0; i < cards; ++i) {
        const QByteArray pipe = QFile::encodeName(w.book.path(u"groups/Friends/Pipe %1"_s.arg(i)));
        QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
    }
    w.Open();
    QCOMPARE(Child<ClickLabel>(w.find.get(), "lblUnreadable")->text(), line);
    // The cards of the groups that can be read are all found.
    w.type(u"jane"_s);
    QCOMPARE(w.rows(), QStringList{u"Jane Doe | Friends | Jane Doe"_s});
}

void tst_FindContact::highlightStaysOnARenamedCard_data()
{
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QString>("typed");  // before and after, the card not the first result
    QTest::addColumn<QString>("edited"); // typed into the card before closing, if anything
    QTest::newRow("renamed") << u"Janet Roe"_s << u"plumb"_s << QString();
    QTest::newRow("renamed and edited") << u"Janet Roe"_s << u"plumb"_s << u" (plumber)"_s;
    QTest::newRow("renamed to come first") << u"Aaron Plumb"_s << u"plumb"_s << QString();
}

void tst_FindContact::highlightStaysOnARenamedCard()
{
    QFETCH(QString, newName);
    QFETCH(QString, typed);
    QFETCH(QString, edited);
    FindWindow w;
    w.type(typed);
    const int row = int(w.rows().indexOf(u"Jane Doe | Friends | The plumber's sister"_s));
    QVERIFY2(row > 0, qPrintable(w.rows().join(u", "_s)));

    DialogScript script;
    script.then(DialogScript::with([&](QWidget* contact) {
        DialogScript rename;
        rename.then(DialogScript::type(newName));
        QTest::mouseDClick(Child<ClickLabel>(contact, "lblContact"), Qt::LeftButton);
        QTRY_VERIFY(rename.done());
        if (!edited.isEmpty()) {
            auto* text = Child<QPlainTextEdit>(contact, "txtContact");
            text->moveCursor(QTextCursor::End);
            QTest::keyClicks(text, edited);
        }
        Child<QPushButton>(contact, "cmdClose")->click();
    }));
    w.doubleClickRow(row);
    QTRY_VERIFY(script.done());
    QCOMPARE(script.unexpected(), 0);
    QVERIFY(w.book.exists(u"groups/Friends/"_s + newName));
    const QModelIndex current = w.results()->currentIndex();
    QVERIFY(current.isValid());
    QCOMPARE(current.siblingAtColumn(0).data().toString(), newName);
    QCOMPARE(current.siblingAtColumn(1).data().toString(), u"Friends"_s);
    QVERIFY(w.results()->selectionModel()->isSelected(current));
}

QTEST_MAIN(tst_FindContact)
#include "tst_findcontact.moc"
