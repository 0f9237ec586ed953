#include "TestBook.h"

#include "platform/RunError.h"

#include <QTest>

#include <cerrno>

using namespace Qt::StringLiterals;

class tst_RunError : public QObject
{
    Q_OBJECT

private slots:
    void errnoMapsToTheNumberTheUserReads_data();
    void errnoMapsToTheNumberTheUserReads();
    void missingFileAndMissingFolderDiffer();
};

void tst_RunError::errnoMapsToTheNumberTheUserReads_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("description");
    QTest::newRow("EEXIST") << EEXIST << 58 << u"File already exists"_s;
    QTest::newRow("EACCES") << EACCES << 70 << u"Permission denied"_s;
    QTest::newRow("EPERM") << EPERM << 70 << u"Permission denied"_s;
    QTest::newRow("EROFS") << EROFS << 70 << u"Permission denied"_s;
    QTest::newRow("ENOSPC") << ENOSPC << 61 << u"Disk full"_s;
    QTest::newRow("EDQUOT") << EDQUOT << 61 << u"Disk full"_s;
    QTest::newRow("EFBIG") << EFBIG << 61 << u"Disk full"_s;
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << 52 << u"Bad file name or number"_s;
    QTest::newRow("EINVAL") << EINVAL << 52 << u"Bad file name or number"_s;
    QTest::newRow("EILSEQ") << EILSEQ << 52 << u"Bad file name or number"_s;
    QTest::newRow("EIO") << EIO << 57 << u"Device I/O error"_s;
    QTest::newRow("EMFILE") << EMFILE << 67 << u"Too many files"_s;
    QTest::newRow("ENFILE") << ENFILE << 67 << u"Too many files"_s;
    QTest::newRow("EXDEV") << EXDEV << 74 << u"Can't rename with different drive"_s;
    QTest::newRow("ENOTEMPTY") << ENOTEMPTY << 75 << u"Path/File access error"_s;
    QTest::newRow("EISDIR") << EISDIR << 75 << u"Path/File access error"_s;
    QTest::newRow("EBUSY") << EBUSY << 75 << u"Path/File access error"_s;
    QTest::newRow("ELOOP") << ELOOP << 75 << u"Path/File access error"_s;
    QTest::newRow("anything else") << ETXTBSY << 75 << u"Path/File access error"_s;
    QTest::newRow("ENOTDIR") << ENOTDIR << 76 << u"Path not found"_s;
}

void tst_RunError::errnoMapsToTheNumberTheUserReads()
{
    QFETCH(int, err);
    QFETCH(int, number);
    QFETCH(QString, description);
    const RunError e = RunError::fromErrno(err, u"/nowhere/x"_s);
    QCOMPARE(e.number(), number);
    QCOMPARE(e.description(), description);
}

void tst_RunError::missingFileAndMissingFolderDiffer()
{
    TestBook book;
    const RunError file = RunError::fromErrno(ENOENT, book.path(u"missing"_s));
    QCOMPARE(file.number(), 53);
    QCOMPARE(file.description(), u"File not found"_s);
    const RunError path = RunError::fromErrno(ENOENT, book.path(u"missing/card"_s));
    QCOMPARE(path.number(), 76);
    QCOMPARE(path.description(), u"Path not found"_s);
    const RunError folder =
        RunError::fromErrno(ENOENT, book.path(u"missing"_s), RunError::Target::Folder);
    QCOMPARE(folder.number(), 76);
}

QTEST_GUILESS_MAIN(tst_RunError)
#include "tst_runerror.moc"
