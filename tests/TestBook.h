#pragma once

#include "platform/RunError.h"
#include "store/Book.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <ftw.h>
#include <functional>
#include <stdexcept>
#include <unistd.h>

// A fixture that cannot be made ends the test program. QtTest's checks only return from the
// function they are in, so a failed check inside a constructor or a helper would leave the test
// going on with a half-made fixture; this logs the failure where it happened and throws, which
// QtTest answers by ending the run.
#define REQUIRE_FIXTURE(condition, message)                                                        \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            QTest::qFail(message, __FILE__, __LINE__);                                             \
            throw std::runtime_error("the test's fixture could not be made");                      \
        }                                                                                          \
    } while (false)

// A command run as a user of a user namespace of its own, mapped to nobody: permissions stop it
// as they stop any user, which they never do for root.
inline QStringList AsOrdinaryUser(const QStringList& command)
{
    return QStringList{QStringLiteral("--user"), QStringLiteral("--map-user=65534"),
                       QStringLiteral("--map-group=65534")} +
           command;
}

inline bool CanRunAsOrdinaryUser()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), AsOrdinaryUser({QStringLiteral("true")}));
    return probe.waitForFinished(10000) && probe.exitCode() == 0;
}

// For a test function whose faults only an ordinary user meets, in a window test program: run as
// root, it runs this same function (and data row) of this test program again as an ordinary user,
// checks that it passed there, and returns. Not root, it goes on.
#define RUN_AS_ORDINARY_USER()                                                                     \
    do {                                                                                           \
        if (::geteuid() != 0)                                                                      \
            break;                                                                                 \
        if (!CanRunAsOrdinaryUser())                                                               \
            QSKIP("no user namespace on this machine");                                            \
        QString which = QString::fromLatin1(QTest::currentTestFunction());                         \
        if (QTest::currentDataTag())                                                               \
            which += QLatin1Char(':') + QString::fromLatin1(QTest::currentDataTag());              \
        QProcess copy;                                                                             \
        copy.setProcessChannelMode(QProcess::MergedChannels);                                      \
        copy.start(                                                                                \
            QStringLiteral("unshare"),                                                             \
            AsOrdinaryUser({QCoreApplication::applicationFilePath(), QStringLiteral("-platform"),  \
                            QStringLiteral("offscreen"), which}));                                 \
        QVERIFY(copy.waitForFinished(60000));                                                      \
        const QString out = QString::fromUtf8(copy.readAll());                                     \
        QVERIFY2(copy.exitCode() == 0 &&                                                           \
                     out.contains(QStringLiteral("Totals: 3 passed, 0 failed")),                   \
                 qPrintable(out));                                                                 \
        return;                                                                                    \
    } while (false)

// The failure a step raises; its number is 0 when the step goes through.
inline RunError failureOf(const std::function<void()>& step)
{
    try {
        step();
    } catch (const RunError& e) {
        return e;
    }
    return RunError(0, {});
}

// The error number a step fails with, or 0 when it goes through.
inline int errorOf(const std::function<void()>& step)
{
    return failureOf(step).number();
}

// Entries in the order TestBook::tree() gives them.
inline QStringList sortedEntries(QStringList entries)
{
    entries.sort();
    return entries;
}

// A program folder of its own for one test: a fresh temporary folder, whose book() is the book
// the test works on; every helper refuses a path outside it, since tests run as root.
class TestBook
{
public:
    TestBook()
    {
        REQUIRE_FIXTURE(m_dir.isValid(), "cannot make a temporary folder");
        m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    }

    // Removed by the names' bytes: QTemporaryDir leaves behind a name that is not valid UTF-8.
    ~TestBook()
    {
        ::nftw(
            QFile::encodeName(m_root).constData(),
            [](const char* path, const struct stat*, int, struct FTW*) {
                std::remove(path);
                return 0;
            },
            16, FTW_DEPTH | FTW_PHYS);
    }
    TestBook(const TestBook&) = delete;
    TestBook& operator=(const TestBook&) = delete;

    QString root() const { return m_root; }
    // The book beside the program, in groups().
    Book book() const { return Book::In(QFile::encodeName(m_root)); }
    QString groups() const { return m_root + QStringLiteral("/groups"); }
    QString path(const QString& relative) const { return inside(m_root + u'/' + relative); }

    void makeFolder(const QString& relative) const
    {
        REQUIRE_FIXTURE(QDir().mkpath(path(relative)), qPrintable(relative));
    }

    void write(const QString& relative, const QByteArray& bytes) const
    {
        QFile file(path(relative));
        REQUIRE_FIXTURE(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        REQUIRE_FIXTURE(file.write(bytes) == bytes.size(), qPrintable(file.errorString()));
    }

    QByteArray read(const QString& relative) const
    {
        QFile file(path(relative));
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray("<missing>");
        return file.readAll();
    }

    bool exists(const QString& relative) const
    {
        return QFileInfo(path(relative)).exists() || QFileInfo(path(relative)).isSymLink();
    }

    // Every file, folder and link under the program folder, hidden ones included, relative to
    // it; folders end in "/".
    QStringList tree() const
    {
        QStringList entries;
        QDirIterator it(m_root,
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            QString relative = QDir(m_root).relativeFilePath(info.filePath());
            if (info.isDir() && !info.isSymLink())
                relative += u'/';
            entries << relative;
        }
        entries.sort();
        return entries;
    }

private:
    QString inside(const QString& full) const
    {
        const QString clean = QDir::cleanPath(full);
        if (!clean.startsWith(m_root + u'/'))
            qFatal("test path outside the test folder: %s", qPrintable(full));
        return clean;
    }

    QTemporaryDir m_dir;
    QString m_root;
};
