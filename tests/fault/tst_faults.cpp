#include "TestBook.h"
#include "platform/PosixFile.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kJane = "Jane Doe\r\n555-1234";
const QByteArray kBob = "Bob\r\nno changes here";

// Gives each storage operation a book to work on: the group Friends with two cards.
void makeBook(const TestBook& book)
{
    book.makeFolder(u"groups/Friends"_s);
    book.write(u"groups/Friends Group"_s, {});
    book.write(u"groups/Friends/Jane"_s, kJane);
    book.write(u"groups/Friends/Bob"_s, kBob);
}

QString helperRun(const QStringList& args, const QProcessEnvironment& env = {},
                  QByteArray* output = nullptr)
{
    QProcess process;
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.start(QStringLiteral(FAULT_HELPER), args);
    if (!process.waitForFinished(60000))
        return u"<helper hung>"_s;
    const QByteArray out = process.readAllStandardOutput();
    if (output)
        *output = out;
    return QString::fromUtf8(out).trimmed().split(u'\n').last();
}

// Three contacts to import into Friends, and the cards they become.
const QByteArray kImport =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nTEL;TYPE=CELL:111\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Carl\r\nEMAIL:c@x.org\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Dora\r\nNOTE:two\\nlines\r\nEND:VCARD\r\n";
const QMap<QString, QByteArray> kImported{{u"groups/Friends/Ann"_s, "Mobile: 111"},
                                          {u"groups/Friends/Carl"_s, "E-mail: c@x.org"},
                                          {u"groups/Friends/Dora"_s, "two\r\nlines"}};

struct ImportOutcome
{
    int imported = -1;
    int already = -1;
    int failed = -1;
    int problems = -1;
};

// What the helper's import printed.
ImportOutcome importOutcome(const QByteArray& output)
{
    static const QRegularExpression line(
        u"imported (\\d+), already (\\d+), failed (\\d+), problems (\\d+)"_s);
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(output));
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
            m.captured(4).toInt()};
}

// The imported cards there are, each checked to be whole; a torn one is named in `torn`.
QStringList importedCards(const TestBook& book, QString& torn)
{
    QStringList present;
    for (auto it = kImported.cbegin(); it != kImported.cend(); ++it) {
        if (!book.exists(it.key()))
            continue;
        present << it.key();
        if (book.read(it.key()) != it.value())
            torn = it.key();
    }
    return present;
}

QStringList hiddenEntries(const QStringList& tree)
{
    QStringList hidden;
    for (const QString& entry : tree) {
        if (entry.contains(u"/."_s))
            hidden << entry;
    }
    return hidden;
}

QStringList without(QStringList list, const QStringList& gone)
{
    for (const QString& g : gone)
        list.removeAll(g);
    return list;
}

// `count` contacts, P0, P1..., whose cards read "Phone: 0", "Phone: 1"...
QByteArray numberedContacts(int count)
{
    QByteArray in;
    for (int i = 0; i < count; ++i) {
        in += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:P" + QByteArray::number(i) +
              "\r\nTEL:" + QByteArray::number(i) + "\r\nEND:VCARD\r\n";
    }
    return in;
}

// The two ways an import keeps its cards until they are synced: as files without a name, or,
// on a file system that cannot make one, in its hidden folder.
void addStagingRows()
{
    QTest::addColumn<bool>("tmpfile");
    QTest::newRow("files without a name") << true;
    QTest::newRow("files in the hidden folder") << false;
}

// The helper's environment with failcall loaded; without `tmpfile`, no file without a name can
// be made.
QProcessEnvironment failcallEnvironment(bool tmpfile)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"LD_PRELOAD"_s, QStringLiteral(FAILCALL_LIBRARY));
    if (!tmpfile)
        env.insert(u"FAILCALL_NO_TMPFILE"_s, QString::number(EOPNOTSUPP));
    return env;
}

// The helper's environment with failcall loaded to fail the `n`-th counted call with `err`.
QProcessEnvironment failingCall(int n, int err)
{
    QProcessEnvironment env = failcallEnvironment(true);
    env.insert(u"FAILCALL_AT"_s, QString::number(n));
    env.insert(u"FAILCALL_ERRNO"_s, QString::number(err));
    return env;
}

} // namespace

class tst_Faults : public QObject
{
    Q_OBJECT

private slots:
    void everyFailingStepLeavesAnAllowedState_data();
    void everyFailingStepLeavesAnAllowedState();
    void aFailingStepLeavesNoHalfInTheTrash_data();
    void aFailingStepLeavesNoHalfInTheTrash();
    void aFailingRestoreLeavesTheGroupWholeInTheTrash();
    void fullDiskKeepsTheOldCard();
    void readOnlyDiskRefusesEveryChange();
    void readOnlyProgramFolderSaysWhy();
    void unreadableGroupIsReportedAndCounted_data();
    void unreadableGroupIsReportedAndCounted();
    void aListingCutShortIsNoShorterList();
    void killedSaveLeavesOldOrNewCard();
    void killedInPlaceSaveNeverUndoesALaterOne();
    void aReaderRacingAnInPlaceSaveSeesOneVersion();
    void importUnderEveryFailingStep_data();
    void importUnderEveryFailingStep();
    void importSyncsOnceForAllItsCards_data();
    void importSyncsOnceForAllItsCards();
    void killedImportLeavesWholeCardsOnly_data();
    void killedImportLeavesWholeCardsOnly();
    void aFailingSyncLosesOnlyItsBatch_data();
    void aFailingSyncLosesOnlyItsBatch();
    void fewOpenFilesSlowAnImportDown();
};

// The contents each file may have whenever it is there.
using Contents = QMap<QString, QList<QByteArray>>;
Q_DECLARE_METATYPE(Contents)

void tst_Faults::everyFailingStepLeavesAnAllowedState_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("number");
    QTest::addColumn<QStringList>("results");         // how a failed run may end
    QTest::addColumn<QStringList>("done");            // the book after the operation
    QTest::addColumn<QList<QStringList>>("failedAt"); // the books a failure may leave
    QTest::addColumn<Contents>("contents");           // after a failure
    QTest::addColumn<Contents>("doneCards");          // after the operation
    QTest::addColumn<QByteArray>("printed");          // what a run that went through prints

    const QString marker = u"groups/Friends Group"_s, folder = u"groups/Friends/"_s;
    const QString jane = u"groups/Friends/Jane"_s, bob = u"groups/Friends/Bob"_s;
    const QStringList before = sortedEntries({u"groups/"_s, marker, folder, jane, bob});
    const auto plus = [&](QStringList more) { return sortedEntries(before + more); };
    const auto minus = [&](const QStringList& gone) { return without(before, gone); };
    const QByteArray saved = QByteArray(300000, 'n') + "\r\nend";
    const Contents cards{{jane, {kJane}}, {bob, {kBob}}};

    for (const std::pair<int, int>& failure : {std::pair{EIO, 57}, {ENOSPC, 61}, {EACCES, 70}}) {
        const int err = failure.first;
        const int number = failure.second;
        const QString name = QString::fromLatin1(err == EIO      ? "EIO"
                                                 : err == ENOSPC ? "ENOSPC"
                                                                 : "EACCES");
        const QStringList plain{u"error %1"_s.arg(number)};
        const auto row = [&](const char* op, const QStringList& results, const QStringList& done,
                             const QList<QStringList>& failedAt, const Contents& contents,
                             const QByteArray& printed = {}, Contents doneCards = {}) {
            QTest::addRow("%s, %s", op, qPrintable(name))
                << QString::fromLatin1(op) << err << number << results << done << failedAt
                << contents << (doneCards.isEmpty() ? contents : doneCards) << printed;
        };
        // A marker this creation made stays when the folder cannot be made: nothing else has
        // the folder's name, and the group is listed with its folder missing.
        row("create", plain, plus({u"groups/Work Group"_s, u"groups/Work/"_s}),
            {before, plus({u"groups/Work Group"_s})}, cards);
        // The marker goes last: a failure leaves the group listed with what remains, and is
        // reported with its own cause.
        row("delete-group", plain, {u"groups/"_s},
            {before, minus({jane}), minus({bob}), minus({jane, bob}),
             QStringList{u"groups/"_s, marker}},
            cards);
        row("add", plain, plus({u"groups/Friends/New Contact"_s}),
            {before, plus({u"groups/Friends/New Contact"_s})},
            Contents{{jane, {kJane}}, {bob, {kBob}}, {u"groups/Friends/New Contact"_s, {""}}});
        row("rename", plain, sortedEntries(minus({jane}) + QStringList{u"groups/Friends/Joan"_s}),
            {before},
            Contents{{jane, {kJane}}, {bob, {kBob}}, {u"groups/Friends/Joan"_s, {kJane}}});
        row("delete", plain, minus({jane}), {before}, cards);
        row("save", plain, before, {before}, Contents{{jane, {kJane, saved}}, {bob, {kBob}}}, {},
            Contents{{jane, {saved}}, {bob, {kBob}}});
        row("load", plain, before, {before}, cards, "text 17\n");
        // Jane has a second name, Janet: the card is rewritten in place behind a copy.
        const QString janet = u"groups/Friends/Janet"_s;
        const QStringList twoNames = plus({janet});
        row("save-in-place", plain, twoNames, {twoNames},
            Contents{{jane, {kJane, saved}}, {janet, {kJane, saved}}, {bob, {kBob}}}, {},
            Contents{{jane, {saved}}, {janet, {saved}}, {bob, {kBob}}});
    }
}

// The N-th system call of the operation fails, for N = 1, 2... until the operation succeeds.
// After each run: the right error (or success), and a book in one of the states that the
// operation's steps allow, with every card whole and no temporary file left.
void tst_Faults::everyFailingStepLeavesAnAllowedState()
{
    QFETCH(QString, operation);
    QFETCH(int, err);
    QFETCH(QStringList, results);
    QFETCH(QStringList, done);
    QFETCH(QList<QStringList>, failedAt);
    QFETCH(Contents, contents);
    QFETCH(Contents, doneCards);
    QFETCH(QByteArray, printed);

    int failures = 0;
    for (int n = 1;; ++n) {
        QVERIFY2(n < 200, "the operation never succeeded");
        TestBook book;
        makeBook(book);
        if (operation == u"save-in-place"_s)
            QCOMPARE(::link(QFile::encodeName(book.path(u"groups/Friends/Jane"_s)).constData(),
                            QFile::encodeName(book.path(u"groups/Friends/Janet"_s)).constData()),
                     0);
        const QProcessEnvironment env = failingCall(n, err);
        QByteArray output;
        const QString result = helperRun({book.root(), operation}, env, &output);
        const QStringList after = book.tree();
        const QString where = u"%1 with call %2 failing: %3, left %4"_s.arg(
            operation, QString::number(n), result, after.join(u", "_s));
        const bool ok = result == u"ok"_s;
        if (ok) {
            QVERIFY2(after == done, qPrintable(where));
            QVERIFY2(output.contains(printed), qPrintable(where));
        } else {
            ++failures;
            QVERIFY2(results.contains(result), qPrintable(where));
            QVERIFY2(failedAt.contains(after), qPrintable(where));
        }
        const Contents& cards = ok ? doneCards : contents;
        for (auto it = cards.cbegin(); it != cards.cend(); ++it) {
            if (after.contains(it.key()))
                QVERIFY2(it.value().contains(book.read(it.key())), qPrintable(where + it.key()));
        }
        if (ok)
            break;
    }
    QVERIFY2(failures > 0, "no failure was injected");
}

void tst_Faults::aFailingStepLeavesNoHalfInTheTrash_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("err");
    QTest::addColumn<QStringList>("trashed"); // what goes to the trash, top-level names
    for (const int err : {EIO, ENOSPC}) {
        const char* name = err == EIO ? "EIO" : "ENOSPC";
        QTest::addRow("group, %s", name)
            << u"trash-group"_s << err << QStringList{u"Friends"_s, u"Friends Group"_s};
        QTest::addRow("contact, %s", name) << u"trash"_s << err << QStringList{u"Jane"_s};
    }
}

// The N-th system call of a delete into the trash fails, for N = 1, 2... until it goes through.
// After each run, what is in the trash is there whole, each entry with the info a file manager
// needs to put it back, and out of the book; every card, wherever it is, whole.
void tst_Faults::aFailingStepLeavesNoHalfInTheTrash()
{
    QFETCH(QString, operation);
    QFETCH(int, err);
    QFETCH(QStringList, trashed);
    const QString files = u"data/Trash/files/"_s, info = u"data/Trash/info/"_s;
    int failures = 0;
    int clean = 0; // runs in a row that went to the trash
    for (int n = 1;; ++n) {
        QVERIFY2(n < 200, "the delete never went to the trash");
        TestBook book;
        makeBook(book);
        QProcessEnvironment env = failingCall(n, err);
        env.insert(u"XDG_DATA_HOME"_s, book.path(u"data"_s));
        QByteArray output;
        const QString result = helperRun({book.root(), operation}, env, &output);
        const QStringList after = book.tree();
        const QString where = u"%1 with call %2 failing: %3, left %4"_s.arg(
            operation, QString::number(n), result, after.join(u", "_s));
        QStringList inTrash;
        for (const QString& entry : after) {
            if (!entry.startsWith(files) || entry.size() == files.size())
                continue;
            const QString top = entry.mid(files.size()).section(u'/', 0, 0);
            if (!inTrash.contains(top))
                inTrash << top;
            QVERIFY2(after.contains(info + top + u".trashinfo"_s), qPrintable(where));
        }
        inTrash.sort();
        const bool folderOnly =
            operation == u"trash-group"_s && inTrash == QStringList{u"Friends"_s};
        if (folderOnly) {
            // Only where the folder could not even come back, which is reported, and a file
            // manager can put it back from the trash.
            QVERIFY2(result.startsWith(u"error"_s), qPrintable(where));
            QVERIFY2(after.contains(u"groups/Friends Group"_s), qPrintable(where));
        } else {
            QVERIFY2(inTrash.isEmpty() || inTrash == trashed, qPrintable(where));
        }
        for (const QString& entry : inTrash)
            QVERIFY2(!after.contains(u"groups/"_s + entry) &&
                         !after.contains(u"groups/"_s + entry + u'/'),
                     qPrintable(where));
        for (const QString& prefix : {u"groups/Friends/"_s, files + u"Friends/"_s, files}) {
            for (const auto& [card, bytes] : {std::pair{u"Jane"_s, kJane}, {u"Bob"_s, kBob}})
                if (after.contains(prefix + card))
                    QVERIFY2(book.read(prefix + card) == bytes, qPrintable(where + prefix + card));
        }
        if (result == u"ok"_s && output.startsWith("trashed")) {
            QVERIFY2(inTrash == trashed, qPrintable(where));
            // A failing step that is only tidying goes through as well: the walk ends once
            // the failing call lies beyond the delete's last, and every run goes through.
            if (++clean == 10)
                break;
        } else {
            clean = 0;
            ++failures;
        }
    }
    QVERIFY2(failures > 0, "no failure was injected");
}

// The N-th system call of bringing a group back from the trash fails, for N = 1, 2... until it
// goes through. After each run the group is whole in one place: back in the book when it says
// so, else still in the trash (a folder put back before its marker failed goes back there).
void tst_Faults::aFailingRestoreLeavesTheGroupWholeInTheTrash()
{
    const QString files = u"data/Trash/files/"_s;
    int failures = 0;
    int clean = 0; // runs in a row that brought it back
    for (int n = 1;; ++n) {
        QVERIFY2(n < 100, "the group never came back");
        TestBook book;
        makeBook(book);
        QProcessEnvironment env = failingCall(n, EIO);
        env.insert(u"XDG_DATA_HOME"_s, book.path(u"data"_s));
        QByteArray output;
        const QString result = helperRun({book.root(), u"restore-group"_s}, env, &output);
        const QStringList after = book.tree();
        const QString where = u"call %1 failing: %2 %3, left %4"_s.arg(
            QString::number(n), result, QString::fromUtf8(output), after.join(u", "_s));
        QVERIFY2(!output.startsWith("not trashed"), qPrintable(where));
        const bool back = result == u"ok"_s;
        const QString whole = back ? u"groups/"_s : files;
        const QString gone = back ? files : u"groups/"_s;
        QVERIFY2(after.contains(whole + u"Friends Group"_s), qPrintable(where));
        for (const auto& [card, bytes] : {std::pair{u"Jane"_s, kJane}, {u"Bob"_s, kBob}}) {
            QVERIFY2(after.contains(whole + u"Friends/"_s + card), qPrintable(where + card));
            QVERIFY2(book.read(whole + u"Friends/"_s + card) == bytes, qPrintable(where + card));
        }
        QVERIFY2(!after.contains(gone + u"Friends Group"_s) &&
                     !after.contains(gone + u"Friends/"_s),
                 qPrintable(where));
        if (!back) {
            clean = 0;
            ++failures;
        } else if (++clean == 3) {
            break;
        }
    }
    QVERIFY2(failures > 1, "no failure was injected after the folder came back");
}

static bool canUnshare()
{
    QProcess probe;
    probe.start(u"unshare"_s, {u"-m"_s, u"--propagation"_s, u"private"_s, u"true"_s});
    return probe.waitForFinished(10000) && probe.exitCode() == 0;
}

void tst_Faults::fullDiskKeepsTheOldCard()
{
    if (!canUnshare())
        QSKIP("no private mount namespace on this machine");
    TestBook book;
    book.makeFolder(u"app"_s);
    QProcess process;
    process.start(u"unshare"_s,
                  {u"-m"_s, u"--propagation"_s, u"private"_s, u"sh"_s, u"-c"_s,
                   u"mount -t tmpfs -o size=256k tmpfs \"$1\" && \"$2\" \"$1\" disk-full"_s,
                   u"sh"_s, book.path(u"app"_s), QStringLiteral(FAULT_HELPER)});
    QVERIFY(process.waitForFinished(60000));
    const QString out =
        QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    QVERIFY2(out.startsWith(u"PASS\n"_s), qPrintable(out));
}

void tst_Faults::readOnlyDiskRefusesEveryChange()
{
    if (!canUnshare())
        QSKIP("no private mount namespace on this machine");
    TestBook book;
    makeBook(book);
    const QStringList before = book.tree();
    QProcess process;
    process.start(u"unshare"_s,
                  {u"-m"_s, u"--propagation"_s, u"private"_s, u"sh"_s, u"-c"_s,
                   u"mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && "
                   "for op in create delete-group add rename delete save; do "
                   "\"$2\" \"$1\" $op; done"_s,
                   u"sh"_s, book.root(), QStringLiteral(FAULT_HELPER)});
    QVERIFY(process.waitForFinished(60000));
    const QStringList results =
        QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(u'\n');
    QCOMPARE(results, QStringList(6, u"error 70"_s));
    QCOMPARE(book.tree(), before);
    QCOMPARE(book.read(u"groups/Friends/Jane"_s), kJane);
}

void tst_Faults::readOnlyProgramFolderSaysWhy()
{
    if (!canUnshare())
        QSKIP("no private mount namespace on this machine");
    TestBook book; // no groups folder yet, and none can be made
    QProcess process;
    process.start(u"unshare"_s,
                  {u"-m"_s, u"--propagation"_s, u"private"_s, u"sh"_s, u"-c"_s,
                   u"mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && "
                   "\"$2\" \"$1\" explain-missing-groups"_s,
                   u"sh"_s, book.root(), QStringLiteral(FAULT_HELPER)});
    QVERIFY(process.waitForFinished(60000));
    // The operation itself ends "ok": its failure is what it printed.
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()),
             u"Path not found (the groups folder %1 could not be made: read-only file system)\n"
             "Path not found (the groups folder %1 is missing and cannot be made: read-only file "
             "system)\nok\n"_s.arg(book.groups()));
    QVERIFY(book.tree().isEmpty());
}

void tst_Faults::unreadableGroupIsReportedAndCounted_data()
{
    QTest::addColumn<QStringList>("unreadable"); // made so, beside the book's Friends and Work
    QTest::addColumn<QString>("opened");         // how opening Friends ends
    QTest::addColumn<QString>("indexed");
    QTest::newRow("all readable") << QStringList() << u"ok"_s
                                  << u"cards 3, unreadable groups 0, unreadable cards 0"_s;
    QTest::newRow("a group") << QStringList{u"groups/Friends"_s} << u"error 70"_s
                             << u"cards 1, unreadable groups 1, unreadable cards 0"_s;
    QTest::newRow("a group and a card")
        << QStringList{u"groups/Friends"_s, u"groups/Work/Ann"_s} << u"error 70"_s
        << u"cards 0, unreadable groups 1, unreadable cards 1"_s;
    // Its cards cannot be read, but it is no group the main window cannot open.
    QTest::newRow("a group's cards")
        << QStringList{u"groups/Friends/Jane"_s, u"groups/Friends/Bob"_s} << u"ok"_s
        << u"cards 1, unreadable groups 0, unreadable cards 2"_s;
}

// Permission denied, which root never meets, as a user of a namespace of its own, who owns the
// book but has no right to read what it was denied.
void tst_Faults::unreadableGroupIsReportedAndCounted()
{
    QFETCH(QStringList, unreadable);
    QFETCH(QString, opened);
    QFETCH(QString, indexed);
    if (!CanRunAsOrdinaryUser())
        QSKIP("no user namespace on this machine");
    TestBook book;
    makeBook(book);
    book.makeFolder(u"groups/Work"_s);
    book.write(u"groups/Work Group"_s, {});
    book.write(u"groups/Work/Ann"_s, "Ann");
    for (const QString& path : unreadable)
        QVERIFY(QFile::setPermissions(book.path(path), {}));

    QStringList results;
    for (const QString& operation : {u"open-group"_s, u"index"_s}) {
        QProcess process;
        process.start(u"unshare"_s,
                      AsOrdinaryUser({QStringLiteral(FAULT_HELPER), book.root(), operation}));
        QVERIFY(process.waitForFinished(60000));
        results << QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(u'\n');
    }
    QCOMPARE(results, QStringList({opened, indexed, u"ok"_s}));
}

void tst_Faults::killedSaveLeavesOldOrNewCard()
{
    TestBook book;
    makeBook(book);
    const QByteArray a(4000000, 'a');
    const QByteArray b(3000000, 'b');
    book.write(u"groups/Friends/Jane"_s, a);
    // Kills spread over about two saves of this size, each at a later point than the last.
    for (int i = 0; i < 200; ++i) {
        QProcess process;
        process.start(QStringLiteral(FAULT_HELPER), {book.root(), u"save-loop"_s});
        QVERIFY(process.waitForReadyRead(30000));
        QTest::qSleep((i % 50) * 2); // where in the save the kill lands, not a wait
        ::kill(pid_t(process.processId()), SIGKILL);
        QVERIFY(process.waitForFinished(30000));
        const QByteArray card = book.read(u"groups/Friends/Jane"_s);
        QVERIFY2(card == a || card == b,
                 qPrintable(u"kill %1 left %2 bytes"_s.arg(i).arg(card.size())));
    }
}

// A save of a card with two names is killed at its N-th system call, for every N until it
// ends: a reader then sees the old card or the new one, never a mix; a later save and the
// group's tidying keep the later text; and nothing hidden is left.
void tst_Faults::killedInPlaceSaveNeverUndoesALaterOne()
{
    int kills = 0;
    for (int n = 1;; ++n) {
        QVERIFY2(n < 400, "the save never went through");
        TestBook book;
        makeBook(book);
        QCOMPARE(::link(QFile::encodeName(book.path(u"groups/Friends/Jane"_s)).constData(),
                        QFile::encodeName(book.path(u"groups/Friends/Janet"_s)).constData()),
                 0);
        const QStringList before = book.tree();
        QProcessEnvironment env = failingCall(n, EIO);
        env.insert(u"FAILCALL_KILL"_s, u"1"_s);
        const QString where = u"killed at call %1"_s.arg(n);
        if (helperRun({book.root(), u"save-in-place"_s}, env) == u"ok"_s)
            break;
        ++kills;
        QByteArray output;
        QCOMPARE(helperRun({book.root(), u"which"_s}, {}, &output), u"ok"_s);
        const QString seen = QString::fromUtf8(output).split(u'\n').first();
        QVERIFY2(seen == u"old"_s || seen == u"new"_s, qPrintable(where + u": "_s + seen));
        QCOMPARE(helperRun({book.root(), u"save-later"_s}), u"ok"_s);
        QCOMPARE(helperRun({book.root(), u"tidy"_s}), u"ok"_s);
        QVERIFY2(book.read(u"groups/Friends/Jane"_s) == "later", qPrintable(where));
        QVERIFY2(book.read(u"groups/Friends/Janet"_s) == "later", qPrintable(where));
        QVERIFY2(book.tree() == before, qPrintable(where));
    }
    QVERIFY(kills > 10);
}

// Another process saves a card with two names over and over, rewriting it in place; every read
// meanwhile, as the export and the find window read, sees one whole version.
void tst_Faults::aReaderRacingAnInPlaceSaveSeesOneVersion()
{
    TestBook book;
    makeBook(book);
    const QByteArray a(4000000, 'a');
    const QByteArray b(3000000, 'b');
    book.write(u"groups/Friends/Jane"_s, a);
    const QByteArray jane = QFile::encodeName(book.path(u"groups/Friends/Jane"_s));
    QCOMPARE(::link(jane.constData(),
                    QFile::encodeName(book.path(u"groups/Friends/Janet"_s)).constData()),
             0);
    QProcess saver;
    saver.start(QStringLiteral(FAULT_HELPER), {book.root(), u"save-loop"_s});
    QVERIFY(saver.waitForReadyRead(30000));
    // Until both versions were read, so that saves ran while reads did: a save that readers
    // held up for ever would never let the second one show.
    int seen[2] = {0, 0};
    for (int i = 0; i < 20000 && (i < 300 || seen[0] == 0 || seen[1] == 0); ++i) {
        const QByteArray card =
            PosixFile::OpenFolder(QFile::encodeName(book.path(u"groups/Friends"_s)))
                .ReadWholeFile("Janet");
        QVERIFY2(card == a || card == b,
                 qPrintable(u"read %1 gave %2 bytes"_s.arg(i).arg(card.size())));
        ++seen[card == a ? 0 : 1];
    }
    ::kill(pid_t(saver.processId()), SIGKILL);
    QVERIFY(saver.waitForFinished(30000));
    QVERIFY(seen[0] > 0 && seen[1] > 0);
}

void tst_Faults::importUnderEveryFailingStep_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<bool>("tmpfile");
    QTest::newRow("EIO") << EIO << true;
    QTest::newRow("ENOSPC") << ENOSPC << true;
    // A file system that cannot make a file without a name: the cards wait in the hidden folder.
    QTest::newRow("EIO, no files without a name") << EIO << false;
}

// The N-th system call of an import fails, for N = 1, 2... until it imports everything. After
// each run, every imported card there is whole and counted, the cards that were there are
// untouched, and once the group is tidied nothing hidden is left.
void tst_Faults::importUnderEveryFailingStep()
{
    QFETCH(int, err);
    QFETCH(bool, tmpfile);
    int failures = 0;
    for (int n = 1;; ++n) {
        QVERIFY2(n < 200, "the import never went through");
        TestBook book;
        makeBook(book);
        book.write(u"in.vcf"_s, kImport);
        const QStringList before = book.tree();
        QProcessEnvironment env = failcallEnvironment(tmpfile);
        env.insert(u"FAILCALL_AT"_s, QString::number(n));
        env.insert(u"FAILCALL_ERRNO"_s, QString::number(err));
        QByteArray output;
        const QString result = helperRun({book.root(), u"import"_s}, env, &output);
        const ImportOutcome outcome = importOutcome(output);
        QString torn;
        const QStringList present = importedCards(book, torn);
        const QString where = u"call %1 failing: %2 %3, left %4"_s.arg(
            QString::number(n), QString::fromUtf8(output), result, book.tree().join(u", "_s));
        QVERIFY2(result == u"ok"_s && outcome.imported >= 0, qPrintable(where));
        QVERIFY2(torn.isEmpty(), qPrintable(where));
        QCOMPARE(present.size(), outcome.imported);
        QVERIFY2(outcome.imported + outcome.failed == 3 || outcome.problems > 0, qPrintable(where));
        QCOMPARE(book.read(u"groups/Friends/Jane"_s), kJane);
        QCOMPARE(book.read(u"groups/Friends/Bob"_s), kBob);
        QCOMPARE(helperRun({book.root(), u"tidy"_s}), u"ok"_s);
        QCOMPARE(book.tree(), sortedEntries(before + present));
        if (outcome.imported == 3 && outcome.failed == 0 && outcome.problems == 0)
            break;
        ++failures;
    }
    QVERIFY2(failures > 0, "no failure was injected");
}

void tst_Faults::importSyncsOnceForAllItsCards_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("imported");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("problems");
    // The one sync of the cards comes before any of them is named: when it fails, none is.
    QTest::newRow("first syncfs fails") << u"syncfs"_s << 1 << 0 << 3 << 0;
    QTest::newRow("there is no second syncfs") << u"syncfs"_s << 2 << 3 << 0 << 0;
    // The one fsync is the folder's, once the cards have their names; none is per card.
    QTest::newRow("first fsync fails") << u"fsync"_s << 1 << 3 << 0 << 1;
    QTest::newRow("there is no second fsync") << u"fsync"_s << 2 << 3 << 0 << 0;
}

void tst_Faults::importSyncsOnceForAllItsCards()
{
    QFETCH(QString, call);
    QFETCH(int, at);
    QFETCH(int, imported);
    QFETCH(int, failed);
    QFETCH(int, problems);
    TestBook book;
    makeBook(book);
    book.write(u"in.vcf"_s, kImport);
    const QStringList before = book.tree();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"LD_PRELOAD"_s, QStringLiteral(FAILCALL_LIBRARY));
    env.insert(u"FAILCALL_CALL"_s, call);
    env.insert(u"FAILCALL_AT"_s, QString::number(at));
    env.insert(u"FAILCALL_ERRNO"_s, QString::number(EIO));
    QByteArray output;
    QCOMPARE(helperRun({book.root(), u"import"_s}, env, &output), u"ok"_s);
    const ImportOutcome outcome = importOutcome(output);
    QCOMPARE(outcome.imported, imported);
    QCOMPARE(outcome.failed, failed);
    QCOMPARE(outcome.problems, problems);
    QString torn;
    const QStringList present = importedCards(book, torn);
    QVERIFY2(torn.isEmpty(), qPrintable(torn));
    QCOMPARE(present.size(), imported);
    // Nothing hidden is left behind, even without a tidying.
    QCOMPARE(book.tree(), sortedEntries(before + present));
}

// The import is killed at its N-th system call, for N = 1, 2... until it is done: every card it
// named is whole, and what it left unseen goes when the group is next opened.
void tst_Faults::killedImportLeavesWholeCardsOnly_data()
{
    addStagingRows();
}

void tst_Faults::killedImportLeavesWholeCardsOnly()
{
    QFETCH(bool, tmpfile);
    int kills = 0;
    int leftovers = 0;
    for (int n = 1;; ++n) {
        QVERIFY2(n < 200, "the import never went through");
        TestBook book;
        makeBook(book);
        book.write(u"in.vcf"_s, kImport);
        const QStringList before = book.tree();
        QProcessEnvironment env = failcallEnvironment(tmpfile);
        env.insert(u"FAILCALL_AT"_s, QString::number(n));
        env.insert(u"FAILCALL_ERRNO"_s, QString::number(EIO));
        env.insert(u"FAILCALL_KILL"_s, u"1"_s);
        QByteArray output;
        const bool done = helperRun({book.root(), u"import"_s}, env, &output) == u"ok"_s;
        QString torn;
        const QStringList present = importedCards(book, torn);
        const QString where = u"killed at call %1, left %2"_s.arg(n).arg(book.tree().join(u", "_s));
        QVERIFY2(torn.isEmpty(), qPrintable(where));
        if (!hiddenEntries(book.tree()).isEmpty())
            ++leftovers;
        QCOMPARE(helperRun({book.root(), u"tidy"_s}), u"ok"_s);
        QVERIFY2(book.tree() == sortedEntries(before + present), qPrintable(where));
        if (done) {
            QCOMPARE(importOutcome(output).imported, 3);
            break;
        }
        ++kills;
    }
    QVERIFY2(kills > 0 && leftovers > 0, "no kill left anything to tidy");
}

void tst_Faults::aFailingSyncLosesOnlyItsBatch_data()
{
    addStagingRows();
}

// An import large enough to be synced and named in batches: when the second batch's sync fails,
// none of its cards takes a name and each is counted as failed; the batches before and after it
// are imported whole, and nothing hidden is left.
void tst_Faults::aFailingSyncLosesOnlyItsBatch()
{
    QFETCH(bool, tmpfile);
    const int batch = PosixFile::StagedFiles::BatchSize;
    const int count = batch * 2 + 100;
    TestBook book;
    makeBook(book);
    book.write(u"in.vcf"_s, numberedContacts(count));
    const QStringList before = book.tree();
    QProcessEnvironment env = failcallEnvironment(tmpfile);
    env.insert(u"FAILCALL_CALL"_s, u"syncfs"_s);
    env.insert(u"FAILCALL_AT"_s, u"2"_s);
    env.insert(u"FAILCALL_ERRNO"_s, QString::number(EIO));
    QByteArray output;
    QCOMPARE(helperRun({book.root(), u"import"_s}, env, &output), u"ok"_s);
    const ImportOutcome outcome = importOutcome(output);
    QCOMPARE(outcome.imported, count - batch);
    QCOMPARE(outcome.failed, batch);
    QStringList present;
    for (int i = 0; i < count; ++i) {
        const QString card = u"groups/Friends/P%1"_s.arg(i);
        const bool lost = i >= batch && i < 2 * batch;
        QVERIFY2(book.exists(card) != lost, qPrintable(card));
        if (lost)
            continue;
        QCOMPARE(book.read(card), "Phone: " + QByteArray::number(i));
        present << card;
    }
    QCOMPARE(book.tree(), sortedEntries(before + present));
}

// A folder's listing that fails part way (an I/O error on a damaged disk) is an error, never a
// shorter list: the index, failing at each step of reading the book in turn, finds every card
// or counts the group it could not list, never a group with cards missing.
void tst_Faults::aListingCutShortIsNoShorterList()
{
    TestBook book;
    makeBook(book);
    const QString whole = u"cards 2, unreadable groups 0, unreadable cards 0"_s;
    // Reading this book takes fewer than 20 steps of listing: the last run fails none of them.
    for (int at = 1; at <= 20; ++at) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"LD_PRELOAD"_s, QStringLiteral(FAILCALL_LIBRARY));
        env.insert(u"FAILCALL_CALL"_s, u"readdir"_s);
        env.insert(u"FAILCALL_AT"_s, QString::number(at));
        env.insert(u"FAILCALL_ERRNO"_s, QString::number(EIO));
        QByteArray output;
        QCOMPARE(helperRun({book.root(), u"index"_s}, env, &output), u"ok"_s);
        const QString indexed = QString::fromUtf8(output).split(u'\n').first();
        if (at == 20)
            QCOMPARE(indexed, whole);
        else
            QVERIFY2(indexed == whole || indexed.startsWith(u"cards 0,"_s),
                     qPrintable(u"at %1: %2"_s.arg(at).arg(indexed)));
    }
}

// Cards wait for their sync as open files. A process allowed far fewer open files than a batch
// holds, and unable to raise that limit, still imports every card, whole.
void tst_Faults::fewOpenFilesSlowAnImportDown()
{
    const int count = PosixFile::StagedFiles::BatchSize * 2 + 100;
    TestBook book;
    makeBook(book);
    book.write(u"in.vcf"_s, numberedContacts(count));
    QProcess process;
    process.start(u"prlimit"_s,
                  {u"--nofile=200:200"_s, QStringLiteral(FAULT_HELPER), book.root(), u"import"_s});
    QVERIFY(process.waitForFinished(60000));
    const QByteArray output = process.readAllStandardOutput();
    QVERIFY2(process.exitCode() == 0, output + process.readAllStandardError());
    const ImportOutcome outcome = importOutcome(output);
    QCOMPARE(outcome.imported, count);
    QCOMPARE(outcome.failed, 0);
    for (int i = 0; i < count; ++i)
        QCOMPARE(book.read(u"groups/Friends/P%1"_s.arg(i)), "Phone: " + QByteArray::number(i));
}

QTEST_GUILESS_MAIN(tst_Faults)
#include "tst_faults.moc"
