#include "TestBook.h"

#include "platform/RunError.h"
#include "platform/SettingsStore.h"
#include "store/FirstTimeSetting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>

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

private:
    static QString storeFile() { return QFile::decodeName(SettingsStore::FileOf(u"Quillbox"_s)); }
    static bool removeStore()
    {
        const QFileInfo info(storeFile());
        if (info.isDir() && !info.isSymLink())
            return QDir(storeFile()).removeRecursively();
        return !info.exists() && !info.isSymLink() ? true : QFile::remove(storeFile());
    }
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

QTEST_GUILESS_MAIN(tst_FirstTimeSetting)
#include "tst_firsttimesetting.moc"
