/*
 * Tests the saved sync state of an address book: its text form must read back exactly and has a
 * fixed layout, damaged text is refused with the line and reason, and saving and loading work
 * through a folder. States that could not be read back must not replace the old file. A second
 * copy of this program, started with a preloaded library that fails one system call, checks that
 * an interrupted save leaves either the old state or the new one, whole. main picks the child mode
 * from its arguments before any Qt test runs.
 */
#include "platform/RunError.h"
#include "sync/SyncState.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace {

// Begins with a dot, as hidden names do; every test saves and loads under this one name.
const QByteArray kName = ".Friends.dav";

SyncRow rowOf(const QByteArray& card, const QByteArray& href, const QByteArray& etag,
              const QByteArray& uid)
{
    // The digest is computed from card and href only, so each row gets a full-length one without
    // the test caring what it covers.
    return SyncRow{card, href, etag, uid, SyncDigest(card + href)};
}

SyncState plainState()
{
    SyncState state;
    state.server = u"https://dav.example.org/"_s;
    state.user = u"jane"_s;
    state.addressBook = u"https://dav.example.org/jane/contacts/"_s;
    state.syncToken = "http://example.org/sync/42";
    state.vcardVersion = u"4.0"_s;
    state.pinnedCertificate = "4f2a";
    // Bob is listed before Ann, out of name order, and the comparisons after a round trip still
    // expect this list.
    state.rows = {rowOf("Bob", "/jane/contacts/bob.vcf", "\"1\"", "uid-bob"),
                  rowOf("Ann", "/jane/contacts/ann.vcf", "W/\"abc\"", "uid-ann")};
    return state;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A marker in place of empty bytes, so a file that vanished cannot compare equal to an empty
    // one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// In a copy of this program started for it: saves the state whose token is argv[3] over the
// state in folder argv[2], failing the system call that the preloaded failcall library chooses.
int saveInChild(char** argv)
{
    // The new state differs from plainState in its token and a third row, which the parent checks
    // for to tell the new state from the old.
    SyncState state = plainState();
    state.syncToken = argv[3];
    state.rows.append(rowOf("Cy", "/jane/contacts/cy.vcf", "\"9\"", "uid-cy"));
    // The arm and disarm functions are looked up at run time; if the failcall library was not
    // preloaded, dlsym finds nothing and the save runs unhindered.
    const auto hook = [](const char* name) {
        if (auto call = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, name)))
            call();
    };
    // Armed only now, so the calls counted are those of the save and not of building the state.
    hook("failcall_arm");
    int status = 0;
    try {
        SyncStateSave(QByteArray(argv[2]), kName, state);
    } catch (const RunError&) {
        // Only RunError counts as a clean failure; any other exception ends the process, which the
        // parent sees as neither exit code 0 nor 1.
        status = 1;
    }
    hook("failcall_disarm");
    return status;
}

} // namespace

class tst_SyncState : public QObject
{
    Q_OBJECT

private slots:
    void awkwardValuesComeBackExactly_data();
    void awkwardValuesComeBackExactly();
    void textIsOneLinePerRowAfterTheHeader();
    void damageIsRefusedWhole_data();
    void damageIsRefusedWhole();
    void loadSaysWhichFileAndLine();
    void missingFileIsNoState();
    void stateThatWouldNotReadBackIsNotWritten_data();
    void stateThatWouldNotReadBackIsNotWritten();
    void failingStepLeavesTheOldStateWhole();
};

void tst_SyncState::awkwardValuesComeBackExactly_data()
{
    QTest::addColumn<SyncState>("state");

    QTest::newRow("plain") << plainState();
    SyncState empty;
    QTest::newRow("every field empty, no rows") << empty;
    SyncState odd = plainState();
    odd.server = u"https://h\u00e9.example/%41\t/"_s;
    odd.user = u"j\u00fcrgen\nsmith %20"_s;
    odd.syncToken = "";
    odd.rows = {rowOf("tab\there", "/a b/%2e%2e/x.vcf", "\"e\ttag\"", "uid\r\n"),
                rowOf("line\nbreak\r", "/ab/2", "", ""),
                rowOf("100% \xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80", "/ab/3", "%", "%%"),
                rowOf("latin1 \xe9\xff", "/ab/\xe9", "\x7f", "\xc3"),
                rowOf(" leading and trailing ", "/ab/4", " ", "\x01")};
    QTest::newRow("tabs, newlines, percent signs, non-ASCII, bytes that are no UTF-8") << odd;
}

void tst_SyncState::awkwardValuesComeBackExactly()
{
    QFETCH(SyncState, state);
    const SyncStateParse parsed = SyncStateFromText(SyncStateText(state));
    // On failure the parser's problem text is shown.
    QVERIFY2(parsed.state, qPrintable(parsed.problem));
    QCOMPARE(*parsed.state, state);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SyncStateSave(QFile::encodeName(dir.path()), kName, state);
    const std::optional<SyncState> loaded = SyncStateLoad(QFile::encodeName(dir.path()), kName);
    QVERIFY(loaded);
    QCOMPARE(*loaded, state);
    // Only the state file is left after a save: no temporary file remains beside it.
    QCOMPARE(entriesOf(dir.path()), QStringList{QString::fromLatin1(kName)});
}

void tst_SyncState::textIsOneLinePerRowAfterTheHeader()
{
    SyncState state = plainState();
    state.rows[0].card = "two\nlines";
    const QByteArray text = SyncStateText(state);
    const QList<QByteArray> lines = text.split('\n');
    // 8 header lines (version, six keys, the empty line), then one line per row; with 2 rows that
    // is 11 pieces.
    QCOMPARE(lines.size(), 8 + state.rows.size() + 1); // the last line's end leaves an empty piece
    QCOMPARE(lines[0], "quillbox-sync-state 1");
    QCOMPARE(lines[2], "user\tjane");
    QVERIFY2(lines[8].startsWith("two%0Alines\t/jane/contacts/bob.vcf\t\"1\"\tuid-bob\t"),
             lines[8].constData());
}

void tst_SyncState::damageIsRefusedWhole_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("problem");

    const QByteArray header =
        "quillbox-sync-state "
        "1\nserver\ts\nuser\tu\naddressbook\ta\ntoken\t\nvcard\t3.0\ncertificate\t\n\n";
    // A digest of 64 hex characters is the accepted length; the "aa" case below is too short.
    const QByteArray digest = QByteArray(64, 'a');
    const QByteArray row = "Ann\t/ab/1\t\"1\"\tuid\t" + digest + '\n';

    QTest::newRow("empty file") << QByteArray() << 1 << u"no sync state"_s;
    QTest::newRow("other file") << QByteArray("BEGIN:VCARD\n") << 1 << u"no sync state"_s;
    QTest::newRow("unknown version")
        << QByteArray(header).replace("state 1", "state 2") << 1 << u"version"_s;
    QTest::newRow("header cut short")
        << header.left(header.indexOf("token")) << 5 << u"header ends before \"token\""_s;
    QTest::newRow("header keys swapped")
        << QByteArray(header).replace("user\tu\naddressbook\ta", "addressbook\ta\nuser\tu") << 3
        << u"\"user\" was expected"_s;
    QTest::newRow("no empty line after the header")
        << QByteArray(header).chopped(1) + row << 8 << u"empty line"_s;
    QTest::newRow("file cut inside a row") << header + row.chopped(5) << 9 << u"ends inside"_s;
    QTest::newRow("a field too few") << header + "Ann\t/ab/1\t\"1\"\t" + digest + '\n'
                                     << 9 << u"4 fields"_s;
    QTest::newRow("a field too many") << header + "x\t" + row << 9 << u"6 fields"_s;
    QTest::newRow("digest not hex")
        << header + QByteArray(row).replace(digest, "zz" + digest) << 9 << u"digest"_s;
    QTest::newRow("digest too short")
        << header + QByteArray(row).replace(digest, "aa") << 9 << u"digest"_s;
    QTest::newRow("broken escape") << header + "A%G1" + row << 9 << u"escape"_s;
    // The field ends after "%4", one hex digit short; this is reported as an escape problem even
    // though the extra tab also adds a field.
    QTest::newRow("escape cut at the field's end") << header + "A%4\t" + row << 9 << u"escape"_s;
    QTest::newRow("bare carriage return") << header + "A\r" + row << 9 << u"control"_s;
    // row.mid(3) drops "Ann", so the prefix becomes the whole card name.
    QTest::newRow("card name that climbs out")
        << header + "../x" + row.mid(3) << 9 << u"no card's file name"_s;
    QTest::newRow("card name with a slash")
        << header + "a/b" + row.mid(3) << 9 << u"no card's file name"_s;
    QTest::newRow("hidden card name")
        << header + ".qbx-new-1" + row.mid(3) << 9 << u"no card's file name"_s;
    QTest::newRow("empty card name") << header + row.mid(3) << 9 << u"no card's file name"_s;
    QTest::newRow("empty href") << header + QByteArray(row).replace("/ab/1", "") << 9
                                << u"href is empty"_s;
    QTest::newRow("the same card twice")
        << header + row + QByteArray(row).replace("/ab/1", "/ab/2") << 10 << u"card \"Ann\""_s;
    QTest::newRow("the same href twice")
        << header + row + QByteArray(row).replace("Ann", "Bob") << 10 << u"href \"/ab/1\""_s;
    QTest::newRow("server no UTF-8")
        << QByteArray(header).replace("server\ts", "server\t\xff") << 2 << u"no UTF-8"_s;
}

void tst_SyncState::damageIsRefusedWhole()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, problem);
    const SyncStateParse parsed = SyncStateFromText(text);
    QVERIFY(!parsed.state);
    QCOMPARE(parsed.line, line);
    QVERIFY2(parsed.problem.contains(problem), qPrintable(parsed.problem));
}

void tst_SyncState::loadSaysWhichFileAndLine()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QString::fromLatin1(kName)));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(SyncStateText(plainState()) + "Ann\t/ab/9\n");
    file.close();
    try {
        SyncStateLoad(QFile::encodeName(dir.path()), kName);
        QFAIL("a damaged state was read");
    } catch (const RunError& e) {
        // Damage is reported as a file access error, with the file's name and the parser's line
        // and problem in the description.
        QCOMPARE(e.number(), RunErrorNo::PathFileAccess);
        QVERIFY2(e.description().contains(u".Friends.dav is damaged at line 11: 2 fields"_s),
                 qPrintable(e.description()));
    }
}

void tst_SyncState::missingFileIsNoState()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A missing file is no error: load gives an empty optional.
    QVERIFY(!SyncStateLoad(QFile::encodeName(dir.path()), kName));
}

void tst_SyncState::stateThatWouldNotReadBackIsNotWritten_data()
{
    QTest::addColumn<SyncState>("state");

    SyncState twice = plainState();
    twice.rows[1].card = twice.rows[0].card;
    QTest::newRow("the same card twice") << twice;
    SyncState sameHref = plainState();
    sameHref.rows[1].href = sameHref.rows[0].href;
    QTest::newRow("the same href twice") << sameHref;
    SyncState shortDigest = plainState();
    shortDigest.rows[0].digest = "abc";
    QTest::newRow("no digest") << shortDigest;
    SyncState climbs = plainState();
    climbs.rows[0].card = "../../x";
    QTest::newRow("card name that climbs out") << climbs;
    SyncState halfPair = plainState();
    // A lone high surrogate has no UTF-8 form, so the user name could not be written and read
    // back.
    halfPair.user = QString(QChar(0xD800));
    QTest::newRow("user name with half a UTF-16 pair") << halfPair;
}

void tst_SyncState::stateThatWouldNotReadBackIsNotWritten()
{
    QFETCH(SyncState, state);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    // A good state is saved first, so the refused save below can be checked to leave it untouched.
    SyncStateSave(folder, kName, plainState());
    const QByteArray before = readFile(dir.filePath(QString::fromLatin1(kName)));
    try {
        SyncStateSave(folder, kName, state);
        QFAIL("a state that cannot be read back was written");
    } catch (const RunError& e) {
        // Each of these cases is refused as BadFileName, the user name with half a UTF-16 pair
        // included.
        QCOMPARE(e.number(), RunErrorNo::BadFileName);
    }
    QCOMPARE(readFile(dir.filePath(QString::fromLatin1(kName))), before);
    QCOMPARE(entriesOf(dir.path()), QStringList{QString::fromLatin1(kName)});
}

// Each system call of a save fails in turn, in a copy of this program: after every run the
// state is the old one or the new one, whole, and nothing else is in the folder.
void tst_SyncState::failingStepLeavesTheOldStateWhole()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QString::fromLatin1(kName));
    const QByteArray token = "new-token";
    // n is the call that the child's library fails; it rises each run until a run fails nothing
    // and the save succeeds, which must happen within 199 runs.
    for (int n = 1;; ++n) {
        QVERIFY2(n < 200, "the save never went through");
        // Each run starts again from the plain state, so every failing run is checked against the
        // same old file.
        SyncStateSave(QFile::encodeName(dir.path()), kName, plainState());
        const QByteArray before = readFile(path);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // FAILCALL_LIBRARY names the library to preload; FAILCALL_AT and FAILCALL_ERRNO below tell
        // it which call fails and with EIO.
        env.insert(u"LD_PRELOAD"_s, QStringLiteral(FAILCALL_LIBRARY));
        env.insert(u"FAILCALL_AT"_s, QString::number(n));
        env.insert(u"FAILCALL_ERRNO"_s, QString::number(EIO));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--save-state"_s, dir.path(), QString::fromLatin1(token)});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // 0 is a save that went through, 1 a save refused with RunError; anything else shows the
        // child's output.
        QVERIFY2(child.exitCode() == 0 || child.exitCode() == 1, child.readAll().constData());
        // Even a save that failed part way must leave no temporary file behind.
        QCOMPARE(entriesOf(dir.path()), QStringList{QString::fromLatin1(kName)});
        const std::optional<SyncState> now = SyncStateLoad(QFile::encodeName(dir.path()), kName);
        QVERIFY(now);
        if (child.exitCode() == 0) {
            QCOMPARE(now->syncToken, token);
            QCOMPARE(now->rows.size(), 3);
            QVERIFY(n > 1); // a run that failed nothing would prove nothing
            break;
        }
        // After a failed run the file is the old bytes exactly, or the new state came through
        // whole before the failing call.
        QVERIFY2(readFile(path) == before || now->syncToken == token,
                 qPrintable(u"run %1 left neither state"_s.arg(n)));
    }
}

int main(int argc, char** argv)
{
    // The child mode is chosen before QCoreApplication or QTest see the arguments, so the copy
    // runs only the save.
    if (argc == 4 && qstrcmp(argv[1], "--save-state") == 0)
        return saveInChild(argv);
    QCoreApplication app(argc, argv);
    tst_SyncState test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_syncstate.moc"
