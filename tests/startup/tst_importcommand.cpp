/*
 * Runs ImportCommand::Run against a scratch book that every row builds the same way, then compares
 * the status, both captured streams and the file list of the target group's folder. Each data row
 * gives the input files, the group name and whether "groups" is a plain file, along with every
 * expected output. In the expected error text, "@" stands for the book's root, so the rows do not
 * depend on where the TestBook is placed. The rows cover a new group named after the file, a name
 * clash in an existing group, a truncated card, input with nothing readable, and a groups folder
 * that cannot be made.
 */
#include "../TestBook.h"
#include "CapturedStream.h"

#include "startup/ImportCommand.h"
#include "store/GroupStore.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Builds a minimal vCard 3.0 with CRLF line ends and a fixed TEL line, so that each card differs
// only in its FN name.
QByteArray vcard(const QByteArray& name)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\nTEL:1\r\nEND:VCARD\r\n";
}

} // namespace

// The import command through its seam: the files, the group, and its two streams.
class tst_ImportCommand : public QObject
{
    Q_OBJECT

private slots:
    void statusAndWords_data();
    void statusAndWords();
};

void tst_ImportCommand::statusAndWords_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("groupsIsAFile");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");    // "@" stands for the book's folder
    QTest::addColumn<QStringList>("cards"); // of the group named `group`, or after the file

    QTest::newRow("a new group named after the file")
        << QStringList{u"friends.vcf"_s} << QString() << false << ImportCommand::kDone
        << "2 contacts imported into the group \"friends\".\n"_ba << QByteArray()
        << QStringList{u"Bob"_s, u"Jane"_s};
    // Old already holds a card named Jane, so the imported Jane must take the name "Jane (2)"
    // while the old card keeps its name; the list is in QDir::Name order.
    QTest::newRow("into a group that is there, beside a card of the same name")
        << QStringList{u"friends.vcf"_s} << u"Old"_s << false << ImportCommand::kDone
        << "2 contacts imported into the group \"Old\".\n"_ba << QByteArray()
        << QStringList{u"Bob"_s, u"Jane"_s, u"Jane (2)"_s};
    QTest::newRow("a card cut short: partial, exit 1")
        << QStringList{u"half.vcf"_s} << u"Half"_s << false << ImportCommand::kSomeSkipped
        << "1 contact imported into the group \"Half\", 1 skipped.\n"_ba
        << "quillbox10: @/half.vcf, line 6: a card without END:VCARD\n"_ba
        << QStringList{u"Jane"_s};
    // Neither file gives a contact: empty.vcf is written with no bytes and missing.vcf is never
    // written. The status is therefore kNothingRead, and the None folder must list no cards.
    QTest::newRow("nothing read: nothing changed, exit 2")
        << QStringList{u"empty.vcf"_s, u"missing.vcf"_s} << u"None"_s << false
        << ImportCommand::kNothingRead << QByteArray()
        << "quillbox10: @/empty.vcf: the file holds no vCard or CSV contacts\n"
           "quillbox10: @/missing.vcf: the file could not be read: File not found "
           "(@/missing.vcf: no such file or directory)\n"
           "quillbox10: no contact could be read; nothing was changed\n"_ba
        << QStringList();
    // Here "groups" is written as a plain file, so the group cannot be opened, and QDir lists
    // nothing under a path that runs through a file.
    QTest::newRow("a groups folder that cannot be made says why")
        << QStringList{u"friends.vcf"_s} << u"Friends"_s << true << ImportCommand::kNothingRead
        << QByteArray()
        << "quillbox10: the group \"Friends\" could not be opened or made: Path not found "
           "(@/groups "
           "is a file, not a folder)\n"_ba
        << QStringList();
}

void tst_ImportCommand::statusAndWords()
{
    QFETCH(QStringList, files);
    QFETCH(QString, group);
    QFETCH(bool, groupsIsAFile);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(QStringList, cards);
    // Every row gets the same files. Only groupsIsAFile decides whether "groups" is a file or a
    // folder holding Old, with an empty "Old Group" file beside it and one card.
    TestBook book;
    book.write(u"friends.vcf"_s, vcard("Jane") + vcard("Bob"));
    book.write(u"half.vcf"_s, vcard("Jane") + "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Half\r\n");
    book.write(u"empty.vcf"_s, {});
    if (groupsIsAFile) {
        book.write(u"groups"_s, "a file");
    } else {
        book.makeFolder(u"groups/Old"_s);
        book.write(u"groups/Old Group"_s, {});
        book.write(u"groups/Old/Jane"_s, "Mobile: 1");
    }
    QStringList paths;
    for (const QString& file : files)
        paths << book.root() + u'/' + file;

    CapturedStream output;
    CapturedStream errors;
    QCOMPARE(ImportCommand::Run(book.book(), paths, group, output.stream(), errors.stream()),
             status);
    QCOMPARE(output.text(), out);
    // Every "@" in the expected text becomes the book's root in file-name encoding, so the
    // expected paths match the absolute paths passed to Run.
    QCOMPARE(errors.text(), QByteArray(err).replace('@', QFile::encodeName(book.root())));
    // With no group given, the folder is named from the first file's complete base name:
    // "friends.vcf" gives groups/friends, matching the first row's output.
    const QString folder =
        u"groups/"_s + (group.isEmpty() ? QFileInfo(files.first()).completeBaseName() : group);
    QDir dir(book.root() + u'/' + folder);
    // Hidden files are listed too, so any hidden leftover in the group folder fails the
    // comparison.
    QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden, QDir::Name), cards);
    // When nothing is read, the group's "<name> Group" file must not exist. This is checked only
    // when groups is a folder, since under a file the path could not exist anyway.
    if (status == ImportCommand::kNothingRead && !groupsIsAFile)
        QVERIFY(!book.exists(folder + u" Group"_s));
}

QTEST_GUILESS_MAIN(tst_ImportCommand)
#include "tst_importcommand.moc"
