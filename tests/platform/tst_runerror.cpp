/*
 * Checks how RunError turns a system errno and a path into the number and description the user
 * reads. A table maps errnos to numbers and texts. ENOENT is split by whether the folder that
 * would hold the path exists, or by an explicit folder target. The description must quote the path
 * from its bytes.
 */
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
    void pathsAreShownByTheirBytes();

private:
    // Turns a QString path into the local byte encoding that fromErrno takes.
    static QByteArray native(const QString& path) { return QFile::encodeName(path); }
};

void tst_RunError::errnoMapsToTheNumberTheUserReads_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("description");
    // The description is the text for the number, followed in parentheses by the path and the
    // lower-case system message for the errno.
    QTest::newRow("EEXIST") << EEXIST << 58 << u"File already exists (/nowhere/x: file exists)"_s;
    // Several errnos share one number: EACCES, EPERM and EROFS all give 70 and differ only in the
    // text after the path.
    QTest::newRow("EACCES") << EACCES << 70
                            << u"Permission denied (/nowhere/x: permission denied)"_s;
    QTest::newRow("EPERM") << EPERM << 70
                           << u"Permission denied (/nowhere/x: operation not permitted)"_s;
    QTest::newRow("EROFS") << EROFS << 70
                           << u"Permission denied (/nowhere/x: read-only file system)"_s;
    QTest::newRow("ENOSPC") << ENOSPC << 61 << u"Disk full (/nowhere/x: no space left on device)"_s;
    QTest::newRow("EDQUOT") << EDQUOT << 61 << u"Disk full (/nowhere/x: disk quota exceeded)"_s;
    QTest::newRow("EFBIG") << EFBIG << 61 << u"Disk full (/nowhere/x: file too large)"_s;
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << 52
                                  << u"Bad file name or number (/nowhere/x: file name too long)"_s;
    QTest::newRow("EINVAL") << EINVAL << 52
                            << u"Bad file name or number (/nowhere/x: invalid argument)"_s;
    QTest::newRow("EILSEQ")
        << EILSEQ << 52
        << u"Bad file name or number (/nowhere/x: invalid or incomplete multibyte or wide character)"_s;
    QTest::newRow("EIO") << EIO << 57 << u"Device I/O error (/nowhere/x: input/output error)"_s;
    QTest::newRow("EMFILE") << EMFILE << 67
                            << u"Too many files (/nowhere/x: too many open files)"_s;
    QTest::newRow("ENFILE") << ENFILE << 67
                            << u"Too many files (/nowhere/x: too many open files in system)"_s;
    QTest::newRow("EXDEV")
        << EXDEV << 74
        << u"Can't rename with different drive (/nowhere/x: invalid cross-device link)"_s;
    QTest::newRow("ENOTEMPTY") << ENOTEMPTY << 75
                               << u"Path/File access error (/nowhere/x: directory not empty)"_s;
    QTest::newRow("EISDIR") << EISDIR << 75
                            << u"Path/File access error (/nowhere/x: is a directory)"_s;
    QTest::newRow("EBUSY") << EBUSY << 75
                           << u"Path/File access error (/nowhere/x: device or resource busy)"_s;
    QTest::newRow("ELOOP")
        << ELOOP << 75
        << u"Path/File access error (/nowhere/x: too many levels of symbolic links)"_s;
    // ETXTBSY stands for an errno with no number of its own. Such an errno falls to 75 and keeps
    // its own system text.
    QTest::newRow("anything else")
        << ETXTBSY << 75 << u"Path/File access error (/nowhere/x: text file busy)"_s;
    // ENOTDIR gives 76, Path not found, rather than the 75 of the rows above.
    QTest::newRow("ENOTDIR") << ENOTDIR << 76 << u"Path not found (/nowhere/x: not a directory)"_s;
}

void tst_RunError::errnoMapsToTheNumberTheUserReads()
{
    QFETCH(int, err);
    QFETCH(int, number);
    QFETCH(QString, description);
    const RunError e = RunError::fromErrno(err, "/nowhere/x"_ba);
    QCOMPARE(e.number(), number);
    QCOMPARE(e.description(), description);
}

void tst_RunError::missingFileAndMissingFolderDiffer()
{
    // TestBook provides a real folder. "missing" lies in a folder that exists, while
    // "missing/card" lies in one that does not.
    TestBook book;
    const RunError file = RunError::fromErrno(ENOENT, native(book.path(u"missing"_s)));
    QCOMPARE(file.number(), 53);
    QCOMPARE(file.description(),
             u"File not found (%1: no such file or directory)"_s.arg(book.path(u"missing"_s)));
    // The same ENOENT becomes 76 when the folder meant to hold the file is itself missing.
    const RunError path = RunError::fromErrno(ENOENT, native(book.path(u"missing/card"_s)));
    QCOMPARE(path.number(), 76);
    QCOMPARE(path.description(),
             u"Path not found (%1: no such file or directory)"_s.arg(book.path(u"missing/card"_s)));
    // Target::Folder makes a name whose folder exists read as Path not found all the same.
    const RunError folder =
        RunError::fromErrno(ENOENT, native(book.path(u"missing"_s)), RunError::Target::Folder);
    QCOMPARE(folder.number(), 76);
}

void tst_RunError::pathsAreShownByTheirBytes()
{
    // Each part of the path shows as its bytes read: UTF-8 where valid, else one character per
    // byte, so the report names the very file.
    const RunError e = RunError::fromErrno(EACCES, "/home/Zo\xC3\xAB/Jos\xE9/\xEF\xBF\xBD"_ba);
    QCOMPARE(e.description(),
             u"Permission denied (/home/Zo\u00EB/Jos\u00E9/\uFFFD: permission denied)"_s);
    // The raw errno stays available beside the mapped number.
    QCOMPARE(e.systemError(), EACCES);
}

QTEST_GUILESS_MAIN(tst_RunError)
#include "tst_runerror.moc"
