#include "TestBook.h"

#include "platform/RunError.h"
#include "platform/SettingsStore.h"
#include "store/FirstTimeSetting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class tst_FirstTimeSetting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Whatever a test left where the settings file belongs goes, before QSettings can open it.
    void init() { QVERIFY(removeStore()); }
    void cleanupTestCase() { QVERIFY(removeStore()); }

    void unsetMeansShow();
    void onlyTheExactDigitOneMeansShow_data();
    void onlyTheExactDigitOneMeansShow();
    void clearingIsPersistedUnderItsNames();
    void clearingThatCannotBeWrittenIsReported();
    void aStoreThatCannotBeReadReadsAsUnset_data();
    void aStoreThatCannotBeReadReadsAsUnset();
    void aLockThatCannotBeTakenIsNeverWaitedOn_data();
    void aLockThatCannotBeTakenIsNeverWaitedOn();

private:
    static QString storeFile() { return QFile::decodeName(SettingsStore::FileOf(u"Quillbox"_s)); }
    static QString lockFile() { return storeFile() + u".lock"_s; }
    static bool removeAt(const QString& path)
    {
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            return QDir(path).removeRecursively();
        return !info.exists() && !info.isSymLink() ? true : QFile::remove(path);
    }
    static bool removeStore() { return removeAt(storeFile()) && removeAt(lockFile()); }
    static QSettings stored()
    {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, u"Quillbox"_s);
    }
};

void tst_FirstTimeSetting::unsetMeansShow()
{
    QVERIFY(FirstTimeFlagRead());
    QVERIFY(FirstTimeFlagRead()); // reading writes nothing
    QVERIFY(!stored().contains(u"Popups/ShowNewGroup"_s));
}

void tst_FirstTimeSetting::onlyTheExactDigitOneMeansShow_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("show");
    QTest::newRow("1") << u"1"_s << true;
    QTest::newRow("0") << u"0"_s << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("word") << u"yes"_s << false;
    QTest::newRow("padded") << u" 1"_s << false;
    QTest::newRow("true") << u"true"_s << false;
}

void tst_FirstTimeSetting::onlyTheExactDigitOneMeansShow()
{
    QFETCH(QString, value);
    QFETCH(bool, show);
    stored().setValue(u"Popups/ShowNewGroup"_s, value);
    QCOMPARE(FirstTimeFlagRead(), show);
}

void tst_FirstTimeSetting::clearingIsPersistedUnderItsNames()
{
    FirstTimeFlagClear();
    QVERIFY(!FirstTimeFlagRead());
    QCOMPARE(stored().value(u"Popups/ShowNewGroup"_s).toString(), u"0"_s);
    // The store is the user's, outside any groups folder.
    QVERIFY(stored().fileName().startsWith(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
}

void tst_FirstTimeSetting::clearingThatCannotBeWrittenIsReported()
{
    // A folder where the settings file belongs cannot be written, even by root.
    const QString file = stored().fileName();
    QFile::remove(file);
    QVERIFY(QDir().mkpath(file));
    const RunError failure = failureOf(FirstTimeFlagClear);
    QVERIFY(FirstTimeFlagRead());
    QVERIFY(QDir(file).removeRecursively());
    QCOMPARE(failure.number(), RunErrorNo::PathFileAccess);
    QCOMPARE(failure.description(),
             u"Path/File access error (%1 is a folder, not a regular file)"_s.arg(file));
}

// Puts something that cannot be read as settings where the settings file belongs.
using MakeAt = std::function<bool(const QString& file)>;
Q_DECLARE_METATYPE(MakeAt)

void tst_FirstTimeSetting::aStoreThatCannotBeReadReadsAsUnset_data()
{
    QTest::addColumn<MakeAt>("make");
    QTest::addColumn<QString>("clearFails"); // the description, empty when clearing works
    QTest::newRow("random bytes") << MakeAt([](const QString& file) {
        QByteArray noise(4096, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(noise) == noise.size();
    }) << QString();
    // Nobody writes to the pipe: a read that opened it would wait for ever.
    QTest::newRow("named pipe") << MakeAt([](const QString& file) {
        return ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0;
    }) << u"Path/File access error (%1 is a named pipe, not a regular file)"_s;
    QTest::newRow("folder") << MakeAt([](const QString& file) { return QDir().mkpath(file); })
                            << u"Path/File access error (%1 is a folder, not a regular file)"_s;
}

void tst_FirstTimeSetting::aStoreThatCannotBeReadReadsAsUnset()
{
    QFETCH(MakeAt, make);
    QFETCH(QString, clearFails);
    const QString file = storeFile();
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QVERIFY(make(file));

    QVERIFY(FirstTimeFlagRead());
    QCOMPARE(failureOf(FirstTimeFlagClear).description(),
             clearFails.isEmpty() ? QString() : clearFails.arg(file));
    QCOMPARE(FirstTimeFlagRead(), !clearFails.isEmpty());
}

namespace {

// Set in the environment of the copy of this program that reads and clears the flag for
// aLockThatCannotBeTakenIsNeverWaitedOn, so that a store that waits for ever hangs that copy,
// not the tests.
constexpr char kChildVariable[] = "QUILLBOX_SETTINGS_CHILD";

// Prints "read" and whether the flag is set, then "clear" and how clearing failed.
int readAndClear(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    std::printf("read %d\n", int(FirstTimeFlagRead()));
    std::printf("clear %s\n", qPrintable(failureOf(FirstTimeFlagClear).description()));
    return 0;
}

} // namespace

void tst_FirstTimeSetting::aLockThatCannotBeTakenIsNeverWaitedOn_data()
{
    QTest::addColumn<MakeAt>("make");
    QTest::addColumn<QString>("kind");
    // QSettings would wait for ever for a lock it can neither take nor read, or wait on a pipe.
    QTest::newRow("folder") << MakeAt([](const QString& lock) { return QDir().mkpath(lock); })
                            << u"a folder"_s;
    QTest::newRow("named pipe") << MakeAt([](const QString& lock) {
        return ::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0;
    }) << u"a named pipe"_s;
    QTest::newRow("link to nothing")
        << MakeAt([](const QString& lock) { return QFile::link(lock + u".gone"_s, lock); })
        << u"a symbolic link"_s;
    // A lock is never taken through a link, wherever it points.
    QTest::newRow("link to a file") << MakeAt([](const QString& lock) {
        QFile target(lock + u".target"_s);
        return target.open(QIODevice::WriteOnly) && QFile::link(target.fileName(), lock);
    }) << u"a symbolic link"_s;
}

// The store with such a lock is one that cannot be read: the flag reads as unset, even though the
// file says otherwise, and clearing it says what is in the way.
void tst_FirstTimeSetting::aLockThatCannotBeTakenIsNeverWaitedOn()
{
    QFETCH(MakeAt, make);
    QFETCH(QString, kind);
    FirstTimeFlagClear();
    QVERIFY(!FirstTimeFlagRead());
    QVERIFY(make(lockFile()));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), u"1"_s);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    // Generous for a slow machine; a store that waits on the lock never ends at all.
    const bool ended = child.waitForFinished(60000);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    QFile::remove(lockFile() + u".target"_s);
    QVERIFY2(ended, "reading or clearing the flag waited on the lock");
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()),
             u"read 1\nclear Path/File access error (%1 is %2, not a regular file)\n"_s.arg(
                 lockFile(), kind));
    QVERIFY(QFileInfo(lockFile()).isSymLink() || QFileInfo::exists(lockFile()));
}

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return readAndClear(argc, argv);
    QCoreApplication app(argc, argv);
    tst_FirstTimeSetting test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_firsttimesetting.moc"
