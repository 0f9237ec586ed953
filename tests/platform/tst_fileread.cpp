/*
 * Tests reading files through a folder handle, where a listing reports each entry's kind and a
 * read given that kind must behave exactly as a read without it. outcome and outcomeInto turn
 * either the file's text or the RunError raised into one string. This lets four reads of the same
 * entry be compared directly: whole-file or into the caller's room, each listed as regular or as
 * unknown. Each data row puts a different thing on disk under the name the reads are told is a
 * regular file.
 */
#include "platform/FileRead.h"
#include "platform/RunError.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <map>

using PosixFile::Listed;

class tst_FileRead : public QObject
{
    Q_OBJECT

private slots:
    void filesComeWithWhatTheListingShowed();
    void aFileListedAsRegularIsStillChecked_data();
    void aFileListedAsRegularIsStillChecked();
};

namespace {

// A failed check here returns only from this helper; the caller runs on, though the test is
// already marked failed.
void writeFile(const QByteArray& path, const QByteArray& bytes)
{
    QFile file(QFile::decodeName(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// What reading `name` in `folder` raised, as "number: description"; the text read when nothing.
QString outcome(const QByteArray& folder, const QByteArray& name, Listed listed)
{
    try {
        return QString::fromUtf8(
            PosixFile::OpenFolder(folder).ReadWholeFile(name, nullptr, listed));
    } catch (const RunError& e) {
        return QString::number(e.number()) + QStringLiteral(": ") + e.description();
    }
}

// The same, read into room of the caller's.
QString outcomeInto(const QByteArray& folder, const QByteArray& name, Listed listed)
{
    QByteArray room;
    try {
        // ReadWholeFileInto asks the callback for room once it knows the size and returns how many
        // bytes it wrote, so only that many leading bytes of room are taken as the text.
        const qsizetype read = PosixFile::OpenFolder(folder).ReadWholeFileInto(
            name,
            [&room](qsizetype size) {
                room = QByteArray(size + 1, '?'); // a byte more than the file, never written
                return room.data();
            },
            nullptr, listed);
        return QString::fromUtf8(room.left(read));
    } catch (const RunError& e) {
        return QString::number(e.number()) + QStringLiteral(": ") + e.description();
    }
}

} // namespace

void tst_FileRead::filesComeWithWhatTheListingShowed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    writeFile(folder + "/Card", "text");
    writeFile(folder + "/.hidden", "text");
    QCOMPARE(::mkdir(folder + "/Folder", 0700), 0);
    QCOMPARE(::mkfifo(folder + "/Pipe", 0600), 0);
    QCOMPARE(::symlink("Card", folder + "/Link to card"), 0);
    QCOMPARE(::symlink("Folder", folder + "/Link to folder"), 0);
    QCOMPARE(::symlink("Nobody", folder + "/Link to nothing"), 0);

    // FilesWithKinds returns two parallel lists, with the kind of each name at the same index.
    const PosixFile::ListedFiles files = PosixFile::FilesWithKinds(folder);
    QCOMPARE(files.kinds.size(), files.names.size());
    std::map<QByteArray, Listed> seen;
    for (std::size_t i = 0; i < files.names.size(); ++i)
        seen[QByteArray(files.names.at(i).data(), qsizetype(files.names.at(i).size()))] =
            files.kinds[i];
    // The expected map leaves out .hidden, the folder and the link to the folder, so the listing
    // must drop hidden names and folders, links to folders included. A link to a regular file
    // counts as regular, while the pipe and the dangling link stay Unknown.
    const std::map<QByteArray, Listed> expected = {{"Card", Listed::AsRegularFile},
                                                   {"Link to card", Listed::AsRegularFile},
                                                   {"Link to nothing", Listed::Unknown},
                                                   {"Pipe", Listed::Unknown}};
    QVERIFY(seen == expected);
}

// A file may be replaced between the listing and the reading: what was opened is refused as it
// would have been without the listing, naming the same path, and a pipe never waits; read into
// the caller's room or not.
void tst_FileRead::aFileListedAsRegularIsStillChecked_data()
{
    QTest::addColumn<QByteArray>("now");
    QTest::newRow("a card") << QByteArray("card");
    // Nothing is created for this row, so the name the reads ask for does not exist at all.
    QTest::newRow("gone") << QByteArray("gone");
    QTest::newRow("a pipe") << QByteArray("pipe");
    QTest::newRow("a folder") << QByteArray("folder");
    QTest::newRow("a link to nothing") << QByteArray("dangling");
}

void tst_FileRead::aFileListedAsRegularIsStillChecked()
{
    QFETCH(QByteArray, now);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray path = folder + "/Jane";
    if (now == "card")
        writeFile(path, "Jane\r\n");
    else if (now == "pipe")
        QCOMPARE(::mkfifo(path, 0600), 0);
    else if (now == "folder")
        QCOMPARE(::mkdir(path, 0700), 0);
    else if (now == "dangling")
        QCOMPARE(::symlink("Nobody", path), 0);

    // The listing's hint must change nothing: all four reads must give the same text or the same
    // error number and description.
    const QString listed = outcome(folder, "Jane", Listed::AsRegularFile);
    QCOMPARE(listed, outcome(folder, "Jane", Listed::Unknown));
    QCOMPARE(outcomeInto(folder, "Jane", Listed::AsRegularFile), listed);
    QCOMPARE(outcomeInto(folder, "Jane", Listed::Unknown), listed);
    if (now == "card")
        QCOMPARE(listed, QStringLiteral("Jane\r\n"));
    else
        QVERIFY2(listed.contains(QFile::decodeName(path)), qPrintable(listed));
}

QTEST_GUILESS_MAIN(tst_FileRead)
#include "tst_fileread.moc"
