#include "TestBook.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kJane = "Jane Doe\r\n555-1234";
const QByteArray kBob = "Bob\r\nno changes here";

// What a run of the helper printed, and the contact book it left.
struct Outcome
{
    QString result; // "ok" or "error N"
    QStringList tree;
};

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

QStringList without(QStringList list, const QStringList& gone)
{
    for (const QString& g : gone)
        list.removeAll(g);
    return list;
}

} // namespace

class tst_Faults : public QObject
{
    Q_OBJECT

private slots:
    void everyFailingStepLeavesAnAllowedState_data();
    void everyFailingStepLeavesAnAllowedState();
    void fullDiskKeepsTheOldCard();
    void readOnlyDiskRefusesEveryChange();
    void readOnlyProgramFolderSaysWhy();
    void killedSaveLeavesOldOrNewCard();
};

void tst_Faults::everyFailingStepLeavesAnAllowedState_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("number");
    for (const char* op : {"create", "delete-group", "add", "rename", "delete", "save", "load"}) {
        QTest::addRow("%s, EIO", op) << QString::fromLatin1(op) << EIO << 57;
        QTest::addRow("%s, ENOSPC", op) << QString::fromLatin1(op) << ENOSPC << 61;
        QTest::addRow("%s, EACCES", op) << QString::fromLatin1(op) << EACCES << 70;
    }
}

// The N-th system call of the operation fails, for N = 1, 2... until the operation succeeds.
// After each run: the right error (or success), and a book in one of the states that the
// operation's steps allow, with every card whole and no temporary file left.
void tst_Faults::everyFailingStepLeavesAnAllowedState()
{
    QFETCH(QString, operation);
    QFETCH(int, err);
    QFETCH(int, number);

    int failures = 0;
    for (int n = 1;; ++n) {
        QVERIFY2(n < 200, "the operation never succeeded");
        TestBook book;
        makeBook(book);
        const QStringList before = book.tree();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"LD_PRELOAD"_s, QStringLiteral(FAILCALL_LIBRARY));
        env.insert(u"FAILCALL_NAME"_s, u"any"_s);
        env.insert(u"FAILCALL_AT"_s, QString::number(n));
        env.insert(u"FAILCALL_ERRNO"_s, QString::number(err));
        QByteArray output;
        const QString result = helperRun({book.root(), operation}, env, &output);
        const QStringList after = book.tree();
        const QString where = u"%1 with call %2 failing: %3, left %4"_s.arg(
            operation, QString::number(n), result, after.join(u", "_s));
        const bool ok = result == u"ok"_s;
        if (!ok) {
            ++failures;
            // A failure while emptying a group's folder is ignored; removing the folder then
            // fails because it is not empty.
            const bool allowed = result == u"error %1"_s.arg(number) ||
                                 (operation == u"delete-group"_s && result == u"error 75"_s);
            QVERIFY2(allowed, qPrintable(where));
        }
        for (const QString& entry : after)
            QVERIFY2(!entry.contains(u"/.qbx-"_s), qPrintable(where));
        if (after.contains(u"groups/Friends/Bob"_s))
            QVERIFY2(book.read(u"groups/Friends/Bob"_s) == kBob, qPrintable(where));

        if (operation == u"create"_s) {
            const QStringList done =
                sortedEntries(before + QStringList{u"groups/Work Group"_s, u"groups/Work/"_s});
            const QStringList markerOnly =
                sortedEntries(before + QStringList{u"groups/Work Group"_s});
            QVERIFY2(ok ? after == done : (after == before || after == markerOnly),
                     qPrintable(where));
        } else if (operation == u"delete-group"_s) {
            if (ok) {
                QVERIFY2(after == QStringList{u"groups/"_s}, qPrintable(where));
            } else {
                // Either nothing happened, or the marker went and the folder stayed.
                QVERIFY2(after == before || (!after.contains(u"groups/Friends Group"_s) &&
                                             after.contains(u"groups/Friends/"_s)),
                         qPrintable(where));
                if (after.contains(u"groups/Friends/Jane"_s))
                    QVERIFY2(book.read(u"groups/Friends/Jane"_s) == kJane, qPrintable(where));
            }
        } else if (operation == u"add"_s) {
            const QStringList done =
                sortedEntries(before + QStringList{u"groups/Friends/New Contact"_s});
            QVERIFY2(ok ? after == done : (after == before || after == done), qPrintable(where));
            if (after == done)
                QVERIFY2(book.read(u"groups/Friends/New Contact"_s).isEmpty(), qPrintable(where));
        } else if (operation == u"rename"_s) {
            const QStringList done = sortedEntries(without(before, {u"groups/Friends/Jane"_s}) +
                                                   QStringList{u"groups/Friends/Joan"_s});
            QVERIFY2(after == (ok ? done : before), qPrintable(where));
            QVERIFY2(book.read(ok ? u"groups/Friends/Joan"_s : u"groups/Friends/Jane"_s) == kJane,
                     qPrintable(where));
        } else if (operation == u"delete"_s) {
            QVERIFY2(after == (ok ? without(before, {u"groups/Friends/Jane"_s}) : before),
                     qPrintable(where));
        } else if (operation == u"save"_s) {
            const QByteArray newBytes = QByteArray(300000, 'n') + "\r\nend";
            const QByteArray card = book.read(u"groups/Friends/Jane"_s);
            QVERIFY2(ok ? card == newBytes : (card == kJane || card == newBytes),
                     qPrintable(where));
            QCOMPARE(after, before);
        } else if (operation == u"load"_s) {
            QCOMPARE(after, before);
            QVERIFY2(book.read(u"groups/Friends/Jane"_s) == kJane, qPrintable(where));
            if (ok)
                QVERIFY2(output.contains("text 17\n"), qPrintable(where));
        }
        if (ok)
            break;
    }
    QVERIFY2(failures > 0, "no failure was injected");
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

QTEST_GUILESS_MAIN(tst_Faults)
#include "tst_faults.moc"
