/*
 * Tests the contact import in two forms: contacts handed straight to ImportContacts, and files
 * read by a ContactImporter that reads them a piece at a time, writes cards into a group's folder
 * and then names them. Each test gets a fresh TestBook from init, holding a Friends group whose
 * folder m_folder is handed to every import, and cardsOf reads a group's cards back for
 * comparison. A file import is driven by Into, then Step until it returns false, then Finish for
 * the summary. Calling Finish while Step would still go on cancels the import. Some tests write
 * into the group between Steps to act as another program.
 */
#include "TestBook.h"

#include "format/CardLayout.h"
#include "format/Csv.h"
#include "format/VCard.h"
#include "platform/CardCodec.h"
#include "platform/PosixFile.h"
#include "store/ContactImport.h"

#include "platform/PosixFile.h"
#include "store/ContactStore.h"
#include "store/GroupStore.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Format::Contact;
using Format::Property;

namespace {

// A contact with a name, a cell telephone and, when asked, a photo; the imports write the
// telephone as "Mobile: <phone>" and leave the photo out of the card.
Contact person(const QString& name, const QString& phone, bool withPhoto = false)
{
    Contact c;
    c.properties.push_back({{}, u"FN"_s, {}, {name}, false});
    c.properties.push_back({{}, u"TEL"_s, {u"cell"_s}, {phone}, false});
    if (withPhoto)
        c.properties.push_back({{}, u"PHOTO"_s, {}, {u"iVBORw0KGgo="_s}, true});
    return c;
}

// A vCard 3.0 card of this name and telephone number, with `extra` lines before its end.
QByteArray vcard(const QByteArray& name, int phone, const QByteArray& extra = {},
                 const QByteArray& eol = "\r\n")
{
    return "BEGIN:VCARD" + eol + "VERSION:3.0" + eol + "FN:" + name + eol +
           "TEL;TYPE=CELL:" + QByteArray::number(phone) + eol + extra + "END:VCARD" + eol;
}

// A photo property folded over many lines, as phones export it.
QByteArray photo(int bytes, const QByteArray& eol = "\r\n")
{
    const QByteArray value = "PHOTO;ENCODING=b;TYPE=JPEG:" + QByteArray(bytes, 'Q');
    // The first line holds 75 bytes and each later line a space and 74 more, so every line is 75
    // bytes before its end; e.g. a 20000-byte photo gives a 20027-byte value, 75 + 270 × 74 at
    // most, so 271 lines.
    QByteArray folded = value.first(75) + eol;
    for (qsizetype i = 75; i < value.size(); i += 74)
        folded += ' ' + value.mid(i, 74) + eol;
    return folded;
}

// Shapes of a file that the import reads a piece at a time (256 KiB) and must read exactly as a
// reader of the whole file does.
QByteArray piecesFixture(const QString& shape)
{
    // The size the import reads at a time; each shape grows past two to four of these so that its
    // cuts fall inside the file.
    constexpr qsizetype kPiece = 256 * 1024;
    // Cards of some size, so that a few hundred fill a piece.
    const QByteArray pad = "NOTE:" + QByteArray(400, 'p') + "\r\n";
    QByteArray bytes;
    if (shape == u"cards across pieces"_s) {
        for (int i = 0; bytes.size() < 3 * kPiece; ++i)
            bytes += vcard("Person " + QByteArray::number(i), i, pad);
    } else if (shape == u"byte order mark, junk, every line end"_s) {
        // The file opens with the byte order mark named by the shape.
        bytes = "\xEF\xBB\xBF";
        const QByteArray ends[] = {"\r\n", "\n", "\r"};
        for (int i = 0; bytes.size() < 3 * kPiece; ++i) {
            // The junk line takes end (i + 1) % 3 and the card end i % 3, so each of CR LF, LF and
            // CR ends junk and cards alike, and a junk line never shares the line end of the card
            // after it.
            bytes += "junk between cards " + QByteArray::number(i) + ends[(i + 1) % 3];
            bytes += vcard("Person " + QByteArray::number(i), i, pad, ends[i % 3]);
        }
    } else if (shape == u"CR LF across a piece's end"_s) {
        // Every card ends one byte later than the last, so that some CR LF is split.
        for (int i = 0; bytes.size() < 2 * kPiece; ++i)
            bytes += vcard("Person " + QByteArray::number(i), i,
                           "NOTE:" + QByteArray(i % 7, 'n') + "\r\n");
        // A note made longer ends its line with the CR as the first piece's last byte.
        qsizetype note = bytes.lastIndexOf("NOTE:", kPiece - 2);
        // Steps back from the last NOTE that starts before the piece's end until that note's CR LF
        // begins inside the first piece.
        while (bytes.indexOf("\r\n", note) > kPiece - 1)
            note = bytes.lastIndexOf("NOTE:", note - 1);
        // Pads that note with x's so its CR lands on byte kPiece - 1 and its LF on the second
        // piece's first byte; e.g. a CR at kPiece - 40 gets 39 x's.
        bytes.insert(note + 5, QByteArray(kPiece - 1 - bytes.indexOf("\r\n", note), 'x'));
        REQUIRE_FIXTURE(bytes.mid(kPiece - 1, 2) == "\r\n", "no CR LF across the pieces");
    } else if (shape == u"photos across pieces"_s) {
        // Photo sizes grow by 7919 bytes per card from 20000, so their folded lines end at ever
        // different offsets against the piece boundaries.
        for (int i = 0; bytes.size() < 4 * kPiece; ++i)
            bytes += vcard("Person " + QByteArray::number(i), i, photo(20000 + i * 7919));
    } else if (shape == u"cards without END across pieces"_s) {
        for (int i = 0; bytes.size() < 3 * kPiece; ++i) {
            bytes += vcard("Person " + QByteArray::number(i), i, pad);
            // After the first card and every 37th one, a card that begins but never ends, so the
            // next card's BEGIN arrives inside an unfinished card somewhere across the pieces.
            if (i % 37 == 0)
                bytes += "BEGIN:VCARD\r\nFN:Unfinished " + QByteArray::number(i) + "\r\n";
        }
    } else if (shape == u"quoted-printable and folds before markers"_s) {
        // Each note is quoted-printable and ends in "=", and after it come lines starting with a
        // space that hold BEGIN:VCARD and END:VCARD text; the piece reader must take these lines
        // as the whole-file reader does.
        for (int i = 0; bytes.size() < 2 * kPiece; ++i)
            bytes += vcard("Person " + QByteArray::number(i), i,
                           pad + "NOTE;ENCODING=QUOTED-PRINTABLE:line=0D=0Anext=\r\n"
                                 " BEGIN:VCARD\r\nX-FOLDED:a\r\n END:VCARD\r\n");
    } else if (shape.startsWith(u"CSV"_s)) {
        // Every row gives "Person", its number and a quoted note under these three columns.
        bytes = "\xEF\xBB\xBF"
                "First Name,Last Name,Notes\r\n";
        const auto row = [&bytes](int i, const QByteArray& note) {
            bytes += "Person," + QByteArray::number(i) + ",\"" + note + "\"\r\n";
        };
        // Rows up to `end`, each a byte longer than the last, so that every kind of cut
        // happens somewhere: inside quotes, between a doubled quote, between CR and LF.
        const auto rowsUpTo = [&](qsizetype end, const QByteArray& text) {
            // The note holds the given text, a CR LF, doubled quotes, a comma and a lone LF, all
            // inside the quotes, then up to 299 n's.
            for (int i = 0; bytes.size() < end; ++i)
                row(i, text + "\r\n\"\"quoted\"\", and more\n" + QByteArray(i % 300, 'n'));
        };
        if (shape == u"CSV: quoted fields across pieces"_s) {
            rowsUpTo(3 * kPiece, "two\r\nlines");
        } else if (shape == u"CSV: UTF-8 characters across pieces"_s) {
            for (const QByteArray& character :
                 {"\xC3\xA9"_ba, "\xE2\x82\xAC"_ba, "\xF0\x9F\x98\x80"_ba}) {
                // One of each length cut after its first byte by a piece's end.
                const qsizetype end = (bytes.size() / kPiece + 1) * kPiece;
                // Stops within 600 bytes of that boundary, leaving room for the padding row to
                // reach it.
                rowsUpTo(end - 600, character);
                // The note starts after the 11 bytes of `Person,-1,"`, so noteAt is the note's
                // offset in the file.
                const qsizetype noteAt = bytes.size() + qsizetype(sizeof("Person,-1,\"") - 1);
                // Enough x's that the character's first byte is end - 1, the last byte of the
                // piece, and its other bytes fall in the next piece.
                const qsizetype before = end - 1 - noteAt;
                row(-1, QByteArray(before, 'x') + character + character);
                REQUIRE_FIXTURE(bytes.mid(end - 1, character.size()) == character,
                                "no character across the pieces");
            }
        } else if (shape == u"CSV: Windows-1252 past the first piece"_s) {
            // Two pieces of rows whose text is UTF-8, then a row at 122 with a byte that is not
            // UTF-8, so the bytes that set the encoding apart lie past the first piece.
            rowsUpTo(2 * kPiece, "Zo\xC3\xAB");
            row(-1, "Zo\xEB");
        } else if (shape == u"CSV: a quote never closed"_s) {
            rowsUpTo(kPiece, "before");
            // A quote is opened in the last field after the first piece, and plain rows follow for
            // another piece.
            bytes += "Never,Closed,\"this quote\r\n";
            // No quote after it to close it.
            for (int i = 0; bytes.size() < 2 * kPiece; ++i)
                bytes += "Person," + QByteArray::number(i) + ",after\r\n";
        }
    } else if (shape == u"binary tail"_s) {
        // Fifty ordinary cards first, so the file has contacts to compare before the tail.
        for (int i = 0; i < 50; ++i)
            bytes += vcard("Person " + QByteArray::number(i), i);
        // Line ends only every 100000 bytes.
        for (int i = 0; bytes.size() < 3 * kPiece; ++i) {
            // Bytes cycle through 1 to 251 in steps of 131 and are never zero; a CR or LF from the
            // cycle becomes 'x', so the only line ends are the planted LFs.
            const char c = char((i * 131) % 251 + 1);
            bytes += i % 100000 == 99999 ? '\n' : c == '\n' || c == '\r' ? 'x' : c;
        }
    }
    return bytes;
}

} // namespace

class tst_ContactImport : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A new book for each test, with a Friends folder and a "Friends Group" marker; m_folder
        // is the folder GroupFolderOf gives for that marker.
        m_book = std::make_unique<TestBook>();
        m_book->makeFolder(u"groups/Friends"_s);
        m_book->write(u"groups/Friends Group"_s, {});
        m_folder = GroupFolderOf(m_book->book(), "Friends Group");
    }
    void cleanup() { m_book.reset(); }

    void cardsAreWrittenAndNamed();
    void anExportedCardComesBackInItsOwnEncoding();
    void importingTwiceAddsNothing();
    void aCardThatCannotBeWrittenIsCounted();
    void readingInPiecesReadsAsTheWholeFile_data();
    void readingInPiecesReadsAsTheWholeFile();
    void filesWithoutContactsSayWhy_data();
    void filesWithoutContactsSayWhy();
    void cancellingKeepsTheCardsWrittenWhole();
    void aRunningImportIsLeftAloneByTidying();
    void aNameTakenMeanwhileGoesToTheNextNumber_data();
    void aNameTakenMeanwhileGoesToTheNextNumber();
    void aNumberedNameTakenMeanwhileGoesOn_data();
    void aNumberedNameTakenMeanwhileGoesOn();
    void aRunawayCardIsPassedOver();
    void cardsDeletedMeanwhileAreNotCounted();
    void noCardGoesIntoAGroupBeingDeleted();
    void emptyContactsAreSkippedAndCounted_data();
    void emptyContactsAreSkippedAndCounted();
    void theFirstFileReadIsTheOneThatCouldBeOpened_data();
    void theFirstFileReadIsTheOneThatCouldBeOpened();

private:
    // Imports `files` from start to end; the summary.
    ImportSummary importAll(const QStringList& files, const QByteArray& folder)
    {
        // No FindContact first: Into, then Step until it returns false, runs the import to its
        // end, so Finish reports it as not cancelled.
        ContactImporter importer(files);
        importer.Into(folder);
        while (importer.Step()) {
        }
        return importer.Finish();
    }
    // Every entry of a group's folder with its content.
    QMap<QString, QByteArray> cardsOf(const QString& group)
    {
        QMap<QString, QByteArray> cards;
        for (const QString& entry : m_book->tree()) {
            // Skips the group's folder and any sub-folder, which the tree lists with a trailing
            // slash.
            if (entry.startsWith(u"groups/"_s + group + u'/') && !entry.endsWith(u'/'))
                cards.insert(entry.mid(8 + group.size()), m_book->read(entry));
        }
        return cards;
    }

    std::unique_ptr<TestBook> m_book;
    QByteArray m_folder;
};

void tst_ContactImport::cardsAreWrittenAndNamed()
{
    // Bob already has a card with other text, so the imported Bob must take "Bob (2)" and leave
    // the old card untouched.
    m_book->write(u"groups/Friends/Bob"_s, "Bob's own card");
    ImportSummary summary;
    // Only the first Jane Doe has a photo, and leftOut counts 1 while her card holds just her
    // phone. The second Jane Doe becomes "Jane Doe (2)", and "AC/DC" is written as "AC-DC" because
    // a slash cannot stand in a file name.
    ImportContacts(m_folder,
                   {person(u"Jane Doe"_s, u"555-1"_s, true), person(u"Jane Doe"_s, u"555-2"_s),
                    person(u"Bob"_s, u"555-3"_s), person(u"AC/DC"_s, u"555-4"_s)},
                   summary);
    QCOMPARE(summary.imported, 4);
    QCOMPARE(summary.alreadyThere, 0);
    QCOMPARE(summary.leftOut, 1);
    QCOMPARE(summary.failed, 0);
    QCOMPARE(m_book->tree(),
             sortedEntries({u"groups/"_s, u"groups/Friends Group"_s, u"groups/Friends/"_s,
                            u"groups/Friends/AC-DC"_s, u"groups/Friends/Bob"_s,
                            u"groups/Friends/Bob (2)"_s, u"groups/Friends/Jane Doe"_s,
                            u"groups/Friends/Jane Doe (2)"_s}));
    QCOMPARE(m_book->read(u"groups/Friends/Jane Doe"_s), "Mobile: 555-1"_ba);
    QCOMPARE(m_book->read(u"groups/Friends/Jane Doe (2)"_s), "Mobile: 555-2"_ba);
    QCOMPARE(m_book->read(u"groups/Friends/Bob"_s), "Bob's own card"_ba);
    QCOMPARE(m_book->read(u"groups/Friends/Bob (2)"_s), "Mobile: 555-3"_ba);
}

// A card kept in the 8-bit character set travels with its text and comes back as those bytes.
void tst_ContactImport::anExportedCardComesBackInItsOwnEncoding()
{
    // Decode reports Windows1252 for these bytes, ContactOf keeps that encoding with the text, and
    // the written card must equal the original bytes exactly.
    const QByteArray cafe = "Caf\xe9 au lait\r\nPhone 555-0100";
    const CardCodec::Decoded card = CardCodec::Decode(cafe);
    QCOMPARE(card.encoding, CardCodec::Encoding::Windows1252);
    ImportSummary summary;
    ImportContacts(m_folder, {Format::CardLayout::ContactOf(u"Jos"_s, card.text, card.encoding)},
                   summary);
    QCOMPARE(summary.imported, 1);
    QCOMPARE(m_book->read(u"groups/Friends/Jos"_s), cafe);
}

void tst_ContactImport::importingTwiceAddsNothing()
{
    // Two contacts share the name Jane, so the second import must also match the card under "Jane
    // (2)".
    const std::vector<Contact> contacts{person(u"Jane"_s, u"1"_s), person(u"Jane"_s, u"2"_s),
                                        person(u"Ann"_s, u"3"_s)};
    ImportSummary first;
    ImportContacts(m_folder, contacts, first);
    const QStringList after = m_book->tree();
    ImportSummary second;
    ImportContacts(m_folder, contacts, second);
    QCOMPARE(first.imported, 3);
    QCOMPARE(second.imported, 0);
    // Each card already holds the same content under the name it would take, so all three count as
    // alreadyThere and nothing is written.
    QCOMPARE(second.alreadyThere, 3);
    QCOMPARE(m_book->tree(), after);
    // A contact whose card changed since is imported again, beside it.
    m_book->write(u"groups/Friends/Ann"_s, "Ann, edited");
    ImportSummary third;
    ImportContacts(m_folder, contacts, third);
    // Only Ann's card differs, and both Janes still match, so one card is imported, under "Ann
    // (2)".
    QCOMPARE(third.imported, 1);
    QCOMPARE(m_book->read(u"groups/Friends/Ann (2)"_s), "Mobile: 3"_ba);
}

void tst_ContactImport::aCardThatCannotBeWrittenIsCounted()
{
    // With the group's folder removed, each write fails: both contacts count as failed, the first
    // failure's text names the folder, and the import does not make the folder again.
    QVERIFY(QDir(m_book->path(u"groups/Friends"_s)).removeRecursively());
    ImportSummary summary;
    ImportContacts(m_folder, {person(u"Jane"_s, u"1"_s), person(u"Ann"_s, u"2"_s)}, summary);
    QCOMPARE(summary.imported, 0);
    QCOMPARE(summary.failed, 2);
    QVERIFY2(summary.firstFailure.contains(u"/groups/Friends"_s), qPrintable(summary.firstFailure));
    QVERIFY(!m_book->exists(u"groups/Friends"_s));
}

void tst_ContactImport::readingInPiecesReadsAsTheWholeFile_data()
{
    QTest::addColumn<QString>("shape");
    for (const char* shape :
         {"cards across pieces", "byte order mark, junk, every line end",
          "CR LF across a piece's end", "photos across pieces", "cards without END across pieces",
          "quoted-printable and folds before markers", "binary tail",
          "CSV: quoted fields across pieces", "CSV: UTF-8 characters across pieces",
          "CSV: Windows-1252 past the first piece", "CSV: a quote never closed"})
        QTest::newRow(shape) << QString::fromLatin1(shape);
}

// The cards and problems of a file read a piece at a time are those of the whole file read at
// once, line numbers included.
void tst_ContactImport::readingInPiecesReadsAsTheWholeFile()
{
    QFETCH(QString, shape);
    const QByteArray bytes = piecesFixture(shape);
    QVERIFY(bytes.size() > 256 * 1024);
    const bool csv = shape.startsWith(u"CSV"_s);
    const QString name = csv ? u"in.csv"_s : u"in.vcf"_s;
    m_book->write(name, bytes);
    // The file is read a piece at a time into Friends, while the same bytes are read whole at 298
    // and imported into Whole; the two groups must end with equal cards.
    const ImportSummary pieces = importAll({m_book->path(name)}, m_folder);

    m_book->makeFolder(u"groups/Whole"_s);
    const Format::ReadResult whole = csv ? Format::Csv::Read(bytes) : Format::VCard::Read(bytes);
    ImportSummary wholeSummary;
    ImportContacts(GroupFolderOf(m_book->book(), "Whole Group"), whole.contacts, wholeSummary);

    // More than ten contacts, so the comparison cannot pass on empty results.
    QVERIFY(whole.contacts.size() > 10);
    QCOMPARE(pieces.imported, int(whole.contacts.size()));
    QCOMPARE(pieces.leftOut, wholeSummary.leftOut);
    QCOMPARE(pieces.photos, wholeSummary.leftOut);
    QCOMPARE(cardsOf(u"Friends"_s), cardsOf(u"Whole"_s));
    // Problems are compared in order as "line: what" strings, and then each problem from the piece
    // reader must name the file it came from.
    QStringList found;
    for (const ImportProblem& problem : pieces.problems)
        found << u"%1: %2"_s.arg(problem.line).arg(problem.what);
    QStringList expected;
    for (const Format::Problem& problem : whole.problems)
        expected << u"%1: %2"_s.arg(problem.line).arg(problem.what);
    QCOMPARE(found, expected);
    for (const ImportProblem& problem : pieces.problems)
        QCOMPARE(problem.file, m_book->path(name));
}

void tst_ContactImport::filesWithoutContactsSayWhy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // "<folder>": a folder; "<none>": nothing there
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("what"); // %1: the file's path
    // 100000 bytes running through all 256 values in turn, because 7 and 256 share no factor.
    QByteArray binary;
    for (int i = 0; i < 100000; ++i)
        binary += char((i * 7) % 256);
    const QString none = u"the file holds no vCard or CSV contacts"_s;
    QTest::newRow("a binary file named .vcf") << u"photo.vcf"_s << binary << 0 << none;
    QTest::newRow("a binary file named .vcard") << u"photo.vcard"_s << binary << 0 << none;
    QTest::newRow("an empty .vcf") << u"empty.vcf"_s << QByteArray() << 0 << none;
    QTest::newRow("a vCard file of junk lines")
        << u"notes.vcf"_s << "no\r\ncards\r\nhere\r\n"_ba << 0 << none;
    // The reader's own reasons stand, with their lines.
    QTest::newRow("an empty .csv")
        << u"empty.csv"_s << QByteArray() << 0 << u"the file holds no lines"_s;
    QTest::newRow("a card cut short") << u"half.vcf"_s << "\r\nBEGIN:VCARD\r\nFN:Half\r\n"_ba << 2
                                      << u"a card without END:VCARD"_s;
    QTest::newRow("nothing there")
        << u"gone.vcf"_s << "<none>"_ba << 0
        << u"the file could not be read: File not found (%1: no such file or directory)"_s;
    QTest::newRow("a folder") << u"folder.vcf"_s << "<folder>"_ba << 0
                              << u"the file could not be read: Path/File access error (%1 is a "
                                 "folder, not a regular file)"_s;
}

void tst_ContactImport::filesWithoutContactsSayWhy()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    QFETCH(QString, what);
    // The bytes column holds a sentinel for a folder or for no file at all, and the bytes to write
    // in every other case.
    if (bytes == "<folder>")
        m_book->makeFolder(name);
    else if (bytes != "<none>")
        m_book->write(name, bytes);
    const QString path = m_book->path(name);
    ContactImporter importer({path});
    // FindContact fails without Into ever being called: nothing is imported, and a single problem
    // explains the file.
    QVERIFY(!importer.FindContact());
    const ImportSummary summary = importer.Finish();
    QCOMPARE(summary.problems.size(), std::size_t(1));
    QCOMPARE(summary.problems.front().file, path);
    QCOMPARE(summary.problems.front().line, line);
    QCOMPARE(summary.problems.front().what, what.contains(u"%1"_s) ? what.arg(path) : what);
    QCOMPARE(summary.imported, 0);
    QCOMPARE(cardsOf(u"Friends"_s), (QMap<QString, QByteArray>()));
}

void tst_ContactImport::cancellingKeepsTheCardsWrittenWhole()
{
    QByteArray bytes;
    for (int i = 0; i < 10; ++i)
        bytes += vcard("Person " + QByteArray::number(i), i);
    m_book->write(u"in.vcf"_s, bytes);
    ContactImporter importer({m_book->path(u"in.vcf"_s)});
    QVERIFY(importer.FindContact());
    importer.Into(m_folder);
    // Steps until four cards are written; Finish then cancels, and exactly those four cards are in
    // the group, whole and named.
    while (importer.CardsWritten() < 4)
        QVERIFY(importer.Step());
    const ImportSummary summary = importer.Finish();
    QVERIFY(summary.cancelled);
    QCOMPARE(summary.imported, 4);
    QCOMPARE(cardsOf(u"Friends"_s), (QMap<QString, QByteArray>{{u"Person 0"_s, "Mobile: 0"},
                                                               {u"Person 1"_s, "Mobile: 1"},
                                                               {u"Person 2"_s, "Mobile: 2"},
                                                               {u"Person 3"_s, "Mobile: 3"}}));
}

void tst_ContactImport::aRunningImportIsLeftAloneByTidying()
{
    m_book->write(u"in.vcf"_s, vcard("Ann", 1) + vcard("Carl", 2) + vcard("Dora", 3));
    ContactImporter importer({m_book->path(u"in.vcf"_s)});
    importer.Into(m_folder);
    while (importer.CardsWritten() < 2)
        QVERIFY(importer.Step());
    // Another window opens the group meanwhile: the import's hidden folder is not its to
    // remove, and no list shows a card yet.
    ContactsTidy(m_folder);
    QStringList group;
    // Collects the group's entries without the folder itself; the only one must be the import's
    // hidden ".qbx-new-" folder, which ends in a slash.
    for (const QString& entry : m_book->tree()) {
        if (entry.startsWith(u"groups/Friends/"_s) && entry != u"groups/Friends/"_s)
            group << entry.mid(15);
    }
    QCOMPARE(group.size(), 1);
    QVERIFY2(group.first().startsWith(u".qbx-new-"_s) && group.first().endsWith(u'/'),
             qPrintable(group.first()));
    // The resumed import goes on and names all three cards.
    while (importer.Step()) {
    }
    const ImportSummary summary = importer.Finish();
    QVERIFY(!summary.cancelled);
    QCOMPARE(summary.imported, 3);
    QCOMPARE(cardsOf(u"Friends"_s),
             (QMap<QString, QByteArray>{
                 {u"Ann"_s, "Mobile: 1"}, {u"Carl"_s, "Mobile: 2"}, {u"Dora"_s, "Mobile: 3"}}));
}

void tst_ContactImport::aNameTakenMeanwhileGoesToTheNextNumber_data()
{
    QTest::addColumn<int>("count");
    // Three cards are all named when Finish runs; the second row needs more than two batches of
    // BatchSize, so naming happens while Steps still run.
    QTest::newRow("named when the import ends") << 3;
    // Enough for batches that are synced and named while the import goes on.
    QTest::newRow("named batch by batch") << PosixFile::StagedFiles::BatchSize * 2 + 100;
}

void tst_ContactImport::aNameTakenMeanwhileGoesToTheNextNumber()
{
    QFETCH(int, count);
    QByteArray bytes;
    QMap<QString, QByteArray> expected;
    for (int i = 0; i < count; ++i) {
        bytes += vcard("Person " + QByteArray::number(i), i);
        expected.insert(u"Person %1"_s.arg(i), "Mobile: " + QByteArray::number(i));
    }
    m_book->write(u"in.vcf"_s, bytes);
    ContactImporter importer({m_book->path(u"in.vcf"_s)});
    importer.Into(m_folder);
    while (importer.CardsWritten() < 1)
        QVERIFY(importer.Step());
    // Once the import has looked at the group, another program adds two of the names it is
    // about to give: the second with the very card the import brings.
    const QString last = u"Person %1"_s.arg(count - 1);
    // Person 1 is taken by a different card, so the import's Person 1 goes to "Person 1 (2)". The
    // last name is taken by the identical card, so it counts as alreadyThere; with count 3 that
    // gives imported 2 and alreadyThere 1.
    m_book->write(u"groups/Friends/Person 1"_s, "typed meanwhile");
    m_book->write(u"groups/Friends/"_s + last, expected.value(last));
    while (importer.Step()) {
    }
    const ImportSummary summary = importer.Finish();
    QCOMPARE(summary.imported, count - 1);
    QCOMPARE(summary.alreadyThere, 1);
    QCOMPARE(summary.failed, 0);
    expected.insert(u"Person 1 (2)"_s, expected.value(u"Person 1"_s));
    expected.insert(u"Person 1"_s, "typed meanwhile");
    QCOMPARE(cardsOf(u"Friends"_s), expected);
}

void tst_ContactImport::aNumberedNameTakenMeanwhileGoesOn_data()
{
    QTest::addColumn<QByteArrayList>("names"); // of the contacts, with the numbers 1, 2...
    QTest::addColumn<QString>("meanwhile");    // the name another program takes
    QTest::addColumn<QStringList>("cards");    // the contacts' cards, in their order
    QTest::newRow("the second of a name") << QByteArrayList{"Ann", "Ann", "Bob"} << u"Ann (2)"_s
                                          << QStringList{u"Ann"_s, u"Ann (3)"_s, u"Bob"_s};
    QTest::newRow("the third of a name") << QByteArrayList{"Ann", "Ann", "Ann"} << u"Ann (3)"_s
                                         << QStringList{u"Ann"_s, u"Ann (2)"_s, u"Ann (4)"_s};
    // The contact typed as "Ann (2)" finds that name taken and becomes "Ann (2) (2)", not "Ann
    // (3)".
    QTest::newRow("a name that looks numbered") << QByteArrayList{"Ann (2)", "Ann"} << u"Ann (2)"_s
                                                << QStringList{u"Ann (2) (2)"_s, u"Ann"_s};
}

// A card given a numbered name finds that name taken when it comes to take it: it goes on from
// the name it was given as typed, never from the numbered one.
void tst_ContactImport::aNumberedNameTakenMeanwhileGoesOn()
{
    QFETCH(QByteArrayList, names);
    QFETCH(QString, meanwhile);
    QFETCH(QStringList, cards);
    QByteArray bytes;
    QMap<QString, QByteArray> expected{{meanwhile, "typed meanwhile"}};
    // Card i gets phone i + 1, so the phone in each expected card shows which contact ended up
    // under which name.
    for (int i = 0; i < names.size(); ++i) {
        bytes += vcard(names.at(i), i + 1);
        expected.insert(cards.at(i), "Mobile: " + QByteArray::number(i + 1));
    }
    m_book->write(u"in.vcf"_s, bytes);
    ContactImporter importer({m_book->path(u"in.vcf"_s)});
    importer.Into(m_folder);
    // Waits until every card is written, then takes the name; e.g. in the first row the second
    // Ann, given "Ann (2)", finds that name taken and goes to "Ann (3)".
    while (importer.CardsWritten() < names.size())
        QVERIFY(importer.Step());
    m_book->write(u"groups/Friends/"_s + meanwhile, "typed meanwhile");
    while (importer.Step()) {
    }
    const ImportSummary summary = importer.Finish();
    QCOMPARE(summary.imported, int(names.size()));
    QCOMPARE(summary.failed, 0);
    QCOMPARE(cardsOf(u"Friends"_s), expected);
}

// One card larger than any a phone makes (64 MB) is reported and passed over without being held;
// the cards around it are read.
void tst_ContactImport::aRunawayCardIsPassedOver()
{
    QByteArray bytes = vcard("Before", 1) + "BEGIN:VCARD\r\nFN:Runaway\r\n";
    const QByteArray line = "NOTE:" + QByteArray(1000, 'r') + "\r\n";
    // Adds 1007-byte note lines until the file reaches 65 << 20 bytes (65 MiB), past the 64 MB
    // limit.
    while (bytes.size() < (qsizetype(65) << 20))
        bytes += line;
    bytes += "END:VCARD\r\n" + vcard("After", 2);
    m_book->write(u"in.vcf"_s, bytes);
    // Frees the 65 MiB so that only the file holds them during the import.
    bytes.clear();
    const ImportSummary summary = importAll({m_book->path(u"in.vcf"_s)}, m_folder);
    QCOMPARE(summary.imported, 2);
    QCOMPARE(summary.problems.size(), std::size_t(1));
    QCOMPARE(summary.problems.front().line, 6);
    QCOMPARE(summary.problems.front().what, u"a card of more than 64 MB, not imported"_s);
    QCOMPARE(cardsOf(u"Friends"_s),
             (QMap<QString, QByteArray>{{u"After"_s, "Mobile: 2"}, {u"Before"_s, "Mobile: 1"}}));
}

QTEST_GUILESS_MAIN(tst_ContactImport)
// Another copy deletes cards as they take their names: the summary counts what is left.
void tst_ContactImport::cardsDeletedMeanwhileAreNotCounted()
{
    // Two batches and 100 more cards, so at least one batch is named while the import still runs.
    const int count = PosixFile::StagedFiles::BatchSize * 2 + 100;
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += vcard("Person " + QByteArray::number(i), i);
    m_book->write(u"in.vcf"_s, bytes);
    ContactImporter importer({m_book->path(u"in.vcf"_s)});
    importer.Into(m_folder);
    while (importer.CardsWritten() < PosixFile::StagedFiles::BatchSize * 2)
        QVERIFY(importer.Step());
    // A first batch takes its names while the import goes on.
    QDir group(m_book->path(u"groups/Friends"_s));
    // Waits up to 120 seconds for a whole batch to show under its names, then deletes every card
    // named so far.
    QTRY_VERIFY_WITH_TIMEOUT(
        group.entryList(QDir::Files).size() >= PosixFile::StagedFiles::BatchSize, 120000);
    const QStringList deleted = group.entryList(QDir::Files);
    for (const QString& name : deleted)
        QVERIFY(group.remove(name));
    // One name is taken again by another card: not the one this import wrote.
    m_book->write(u"groups/Friends/"_s + deleted.first(), "typed meanwhile");
    while (importer.Step()) {
    }
    const ImportSummary summary = importer.Finish();
    // vanished counts each deleted card, including the one whose name now holds the typed card,
    // and imported leaves them out; the group holds the imported cards plus the typed one.
    QCOMPARE(summary.vanished, int(deleted.size()));
    QCOMPARE(summary.imported, count - int(deleted.size()));
    QCOMPARE(summary.failed, 0);
    QCOMPARE(cardsOf(u"Friends"_s).size(), summary.imported + 1);
    QCOMPARE(m_book->read(u"groups/Friends/"_s + deleted.first()), QByteArray("typed meanwhile"));
}

// A delete of the group holds it: no card is written into a folder on its way out.
void tst_ContactImport::noCardGoesIntoAGroupBeingDeleted()
{
    m_book->write(u"in.vcf"_s, vcard("Ann", 1) + vcard("Carl", 2));
    // The hold stands for a delete of the group that is in progress; while it lives, the import
    // must not write into the folder.
    const PosixFile::FolderHold deleting(m_folder);
    QVERIFY(deleting.Found() == PosixFile::FolderHold::Use::Held);
    const ImportSummary summary = importAll({m_book->path(u"in.vcf"_s)}, m_folder);
    QCOMPARE(summary.imported, 0);
    QCOMPARE(summary.failed, 2);
    // Each write fails with the folder named, and the folder has no entries, hidden ones included,
    // so no staging folder is left behind.
    QCOMPARE(summary.firstFailure,
             u"Path/File access error (%1/groups/Friends is being deleted)"_s.arg(m_book->root()));
    QCOMPARE(cardsOf(u"Friends"_s), (QMap<QString, QByteArray>{}));
    QCOMPARE(QDir(m_book->path(u"groups/Friends"_s))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void tst_ContactImport::emptyContactsAreSkippedAndCounted_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // Ann's contact and an empty one
    QTest::addColumn<int>("line");         // the empty contact's, or 0: none is counted
    QTest::newRow("a vCard of nothing but its version")
        << u"in.vcf"_s << vcard("Ann", 1) + "BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n"
        << 6;
    // An FN of a single space, an N of nothing but separators, and UID and PRODID lines still make
    // a contact with nothing in it.
    QTest::newRow("a vCard of empty fields and what describes the file")
        << u"in.vcf"_s
        << "BEGIN:VCARD\r\nVERSION:4.0\r\nFN: \r\nN:;;;;\r\nUID:urn:uuid:1\r\n"
           "PRODID:-//Phone//EN\r\nEND:VCARD\r\n" +
               vcard("Ann", 1)
        << 1;
    // A spreadsheet's empty rows are no contacts, as blank lines are none: passed over unsaid.
    QTest::newRow("a CSV row of empty cells")
        << u"in.csv"_s << "First Name,Last Name,Phone 1 - Value\r\n,,\r\nAnn,,1\r\n,,\r\n"_ba << 0;
}

// An empty contact would be an empty "Unnamed contact" card: it is skipped, and said where.
void tst_ContactImport::emptyContactsAreSkippedAndCounted()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    m_book->write(name, bytes);
    const ImportSummary summary = importAll({m_book->path(name)}, m_folder);
    QCOMPARE(summary.imported, 1);
    // skipped() and problems each count one only in rows that give a line.
    QCOMPARE(summary.skipped(), line > 0 ? 1 : 0);
    QCOMPARE(summary.problems.size(), std::size_t(line > 0 ? 1 : 0));
    if (line > 0) {
        QCOMPARE(summary.problems.front().line, line);
        QCOMPARE(summary.problems.front().what, u"a contact with nothing in it, not imported"_s);
    }
    QCOMPARE(cardsOf(u"Friends"_s).keys(), QStringList{u"Ann"_s});
}

void tst_ContactImport::theFirstFileReadIsTheOneThatCouldBeOpened_data()
{
    QTest::addColumn<QStringList>("files"); // "<none>" is not there, "<folder>" a folder
    QTest::addColumn<int>("read");          // which of them, or -1
    QTest::newRow("the first") << QStringList{u"a.vcf"_s, u"b.vcf"_s} << 0;
    QTest::newRow("a missing file first") << QStringList{u"<none>"_s, u"b.vcf"_s} << 1;
    QTest::newRow("a folder first") << QStringList{u"<folder>"_s, u"b.vcf"_s} << 1;
    // Read, though nothing was in it.
    QTest::newRow("an empty file first") << QStringList{u"empty.vcf"_s, u"b.vcf"_s} << 0;
    QTest::newRow("none") << QStringList{u"<none>"_s} << -1;
}

void tst_ContactImport::theFirstFileReadIsTheOneThatCouldBeOpened()
{
    QFETCH(QStringList, files);
    QFETCH(int, read);
    QStringList paths;
    for (const QString& file : files) {
        // missing.vcf is never written, and folder.vcf is made as a folder.
        if (file == u"<none>"_s) {
            paths << m_book->path(u"missing.vcf"_s);
        } else if (file == u"<folder>"_s) {
            m_book->makeFolder(u"folder.vcf"_s);
            paths << m_book->path(u"folder.vcf"_s);
        } else {
            // empty.vcf is written with no bytes; any other name gets Ann's card.
            m_book->write(file, file == u"empty.vcf"_s ? QByteArray() : vcard("Ann", 1));
            paths << m_book->path(file);
        }
    }
    ContactImporter importer(paths);
    // Only b.vcf holds a card, so FindContact succeeds only where it is listed; FirstFileRead is
    // the first path that could be opened, even an empty one, or an empty string when none could.
    QCOMPARE(importer.FindContact(), files.contains(u"b.vcf"_s));
    QCOMPARE(importer.FirstFileRead(), read < 0 ? QString() : paths.at(read));
    importer.Finish();
}

#include "tst_contactimport.moc"
