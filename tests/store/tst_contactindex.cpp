/*
 * Tests ContactIndex, which Refresh fills from the cards in a book's group folders and Search
 * queries. Each test builds a TestBook, refreshes an index and checks the hits through ShownName,
 * ShownGroup and ShownLine, together with CardCount and UnreadableCount. Pipes, sockets, dangling
 * links and a sparse file stand for cards that cannot be read. A later Refresh after changes
 * checks what the index reads again and what it keeps.
 */
#include "TestBook.h"

#include "platform/PosixFile.h"
#include "store/ContactIndex.h"
#include "store/ContactStore.h"

#include <QTest>

#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class tst_ContactIndex : public QObject
{
    Q_OBJECT

private slots:
    void onlyTheGroupsTheMainWindowOpens();
    void unreadableCardsAreSkippedAndCounted();
    void aCardLargerThanMemoryIsSkippedAndCounted();
    void refreshReadsWhatChanged();
    void aLargeBookIsReadWhole();
    void theLineShownIsTheOneThatHoldsIt_data();
    void theLineShownIsTheOneThatHoldsIt();
};

namespace {

// The names of the cards that hold `typed`, best first.
QStringList found(const ContactIndex& index, const QString& typed)
{
    // Names in the order Search returns its hits.
    QStringList names;
    for (const ContactIndex::Hit& hit : index.Search(ContactSearch::Query(typed)))
        names << index.ShownName(hit);
    return names;
}

QByteArray friends(const TestBook& book)
{
    // The Friends folder as local file-name bytes, for the POSIX calls.
    return QFile::encodeName(book.path(u"groups/Friends"_s));
}

} // namespace

void tst_ContactIndex::onlyTheGroupsTheMainWindowOpens()
{
    TestBook book;
    for (const QString& folder : {u"Friends/Old"_s, u"Loose"_s})
        book.makeFolder(u"groups/"_s + folder);
    book.write(u"groups/Friends Group"_s, {});
    book.write(u"groups/Friends/Jane"_s, "Jane\r\nTel 555-1234\r\n");
    book.write(u"groups/Friends/.Hidden"_s, "Jane's old number 555-1234");
    book.write(u"groups/Lost Group"_s, {});        // its folder is gone
    book.write(u"groups/Loose/Ann"_s, "555-1234"); // a folder without a marker
    book.write(u"groups/Notes"_s, "555-1234");     // not a marker
    ContactIndex index;
    index.Refresh(book.book());
    // Only Friends has both a folder and a marker, and only Jane is read there: the hidden card,
    // the Old sub-folder, Loose without a marker, Lost Group without a folder and Notes are all
    // left out. The typed "5551234" finds "555-1234".
    QCOMPARE(found(index, u"5551234"_s), QStringList{u"Jane"_s});
    QCOMPARE(index.CardCount(), std::size_t(1));
    QCOMPARE(index.UnreadableCount(), 0);
}

void tst_ContactIndex::unreadableCardsAreSkippedAndCounted()
{
    TestBook book;
    book.makeFolder(u"groups/Friends"_s);
    book.write(u"groups/Friends Group"_s, {});
    book.write(u"groups/Friends/Jane"_s, "Jane");
    const QByteArray folder = friends(book);
    // Nobody writes to the pipe or listens on the socket: reading them would wait for ever.
    QCOMPARE(::mkfifo(folder + "/Pipe", 0600), 0);
    // Binding makes the socket file; closing it at once leaves the file with nothing listening.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = folder + "/Socket";
    QVERIFY(size_t(socketPath.size()) < sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    QCOMPARE(::symlink("Nobody", folder + "/Gone"), 0);
    QCOMPARE(::symlink("Jane", folder + "/Janet"), 0); // a link to a card is a card

    ContactIndex index;
    index.Refresh(book.book());
    // The pipe, the socket and the dangling link Gone are unreadable; Janet is read as a card, and
    // removing the pipe leaves a count of 2.
    QCOMPARE(index.UnreadableCount(), 3);
    QCOMPARE(found(index, u"jane"_s), (QStringList{u"Jane"_s, u"Janet"_s}));
    QCOMPARE(::unlink(folder + "/Pipe"), 0);
    index.Refresh(book.book());
    QCOMPARE(index.UnreadableCount(), 2);
}

void tst_ContactIndex::aCardLargerThanMemoryIsSkippedAndCounted()
{
    const qint64 huge = qint64(30) << 30; // sparse: it takes no room on the disk
    if (huge <= PosixFile::LargestReadable())
        QSKIP("this machine has room for 30 GB in memory");
    TestBook book;
    book.makeFolder(u"groups/Friends"_s);
    book.write(u"groups/Friends Group"_s, {});
    book.write(u"groups/Friends/Jane"_s, "Jane");
    book.write(u"groups/Friends/Huge"_s, "Jane");
    // truncate grows Huge to 30 GiB without writing, and Huge starts with "Jane" too, yet only the
    // readable Jane is found.
    QCOMPARE(::truncate(friends(book) + "/Huge", huge), 0);

    ContactIndex index;
    index.Refresh(book.book());
    QCOMPARE(index.UnreadableCount(), 1);
    QCOMPARE(found(index, u"jane"_s), QStringList{u"Jane"_s});
}

void tst_ContactIndex::refreshReadsWhatChanged()
{
    TestBook book;
    book.makeFolder(u"groups/Friends"_s);
    book.write(u"groups/Friends Group"_s, {});
    book.write(u"groups/Friends/Jane"_s, "plumber");
    book.write(u"groups/Friends/Bob"_s, "baker");
    book.write(u"groups/Friends/Ann"_s, "tailor");
    book.write(u"groups/Friends/Zoe"_s, "singer");
    const QByteArray folder = friends(book);
    ContactIndex index;
    index.Refresh(book.book());

    ContactSave(folder, "Jane", u"electrician"_s);
    ContactRename(folder, "Bob", u"Robert"_s);
    ContactDelete(folder, "Ann");
    ContactAdd(folder, u"Eve"_s);
    // Rewritten in place within the same size and given its old time back: as far as the
    // stamps tell, the card did not change, and it is not read again.
    struct stat before = {};
    QCOMPARE(::stat(folder + "/Zoe", &before), 0);
    // "dancer" has the same six bytes as "singer", so with the old time put back the stamps match
    // the first reading and the index still finds "singer".
    book.write(u"groups/Friends/Zoe"_s, "dancer");
    const timespec times[2] = {before.st_atim, before.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, folder + "/Zoe", times, 0), 0);
    index.Refresh(book.book());

    QCOMPARE(found(index, u"electrician"_s), QStringList{u"Jane"_s});
    QCOMPARE(found(index, u"plumber"_s), QStringList());
    QCOMPARE(found(index, u"baker"_s), QStringList{u"Robert"_s});
    QCOMPARE(found(index, u"tailor"_s), QStringList());
    QCOMPARE(found(index, u"eve"_s), QStringList{u"Eve"_s});
    QCOMPARE(found(index, u"singer"_s), QStringList{u"Zoe"_s});
    // Jane, Robert, Zoe and Eve remain after Ann's delete.
    QCOMPARE(index.CardCount(), std::size_t(4));
}

void tst_ContactIndex::aLargeBookIsReadWhole()
{
    // Enough cards for the reading to be shared between threads, and text enough to fill
    // several of the blocks the index keeps it in: each card is found whole by its last line,
    // after the first reading, after a second that keeps what it read, and after a third
    // that keeps it once too few cards are left for blocks.
    TestBook book;
    constexpr int kGroups = 6, kCards = 180;
    const QByteArray filler(8000, 'x');
    for (int g = 0; g < kGroups; ++g) {
        const QString group = u"groups/Group %1"_s.arg(g);
        book.makeFolder(group);
        book.write(group + u" Group"_s, {});
        for (int c = 0; c < kCards; ++c) {
            const QByteArray number = QByteArray::number(g * 1000 + c);
            book.write(group + u"/Card %1"_s.arg(c),
                       "Card " + number + "\r\n" + filler + "\r\nEnd " + number + " z");
        }
        // One pipe per group, so UnreadableCount is kGroups.
        QCOMPARE(::mkfifo(QFile::encodeName(book.path(group + u"/Pipe"_s)), 0600), 0);
    }
    ContactIndex index;
    index.Refresh(book.book());
    QCOMPARE(index.CardCount(), std::size_t(kGroups * kCards));
    QCOMPARE(index.UnreadableCount(), kGroups);
    // 4137 is group 4's card 137 (g × 1000 + c), and the line shown is that card's first.
    const std::vector<ContactIndex::Hit> hits = index.Search(ContactSearch::Query(u"4137"_s));
    QCOMPARE(hits.size(), std::size_t(1));
    QCOMPARE(index.ShownGroup(hits[0]), u"Group 4"_s);
    QCOMPARE(index.ShownLine(hits[0]), u"Card 4137"_s);
    for (int reading = 0; reading < 3; ++reading) {
        if (reading == 2) {
            for (int c = 0; c < kCards; ++c)
                QVERIFY(QFile::remove(book.path(u"groups/Group 5/Card %1"_s.arg(c))));
        }
        // Reading 0 checks the first Refresh; reading 1 refreshes an unchanged book, and reading 2
        // refreshes after Group 5's cards are gone.
        if (reading > 0)
            index.Refresh(book.book());
        const int groups = reading == 2 ? kGroups - 1 : kGroups;
        QCOMPARE(found(index, u"card"_s).size(), groups * kCards);
        for (int card = 0; card < groups * kCards; card += 13) {
            // Turns a card's position into its number: position 195 gives 1 × 1000 + 15 = 1015,
            // shown as "Card 15".
            const QString number = QString::number(card / kCards * 1000 + card % kCards);
            // The " z" after the number keeps "end 1 z" out of "End 10 z", so each query finds
            // exactly one card.
            QCOMPARE(found(index, u"end "_s + number + u" z"_s),
                     QStringList{u"Card %1"_s.arg(card % kCards)});
        }
    }
}

void tst_ContactIndex::theLineShownIsTheOneThatHoldsIt_data()
{
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("others");
    struct Case
    {
        const char* what;
        QByteArray card;
        QString typed;
        QString line;
    };
    const Case cases[] = {
        {"CR LF", "one\r\ntwo\r\nthree"_ba, u"THREE"_s, u"three"_s},
        {"lone CR and LF", "one\rtwo\nthree\r"_ba, u"two"_s, u"two"_s},
        {"blank lines before, spaces around", "\r\n \t\r\n  Rue de la Paix 3  \r\n"_ba, u"paix"_s,
         u"Rue de la Paix 3"_s},
        {"found in the name: the first line that is not blank", "\r\n\r\n  Hello"_ba, u"jane"_s,
         u"Hello"_s},
        {"found in the name of an empty card", ""_ba, u"jane"_s, u""_s},
        {"8-bit", "x\r\nCaf\xe9 owner"_ba, u"cafe"_s, u"Café owner"_s},
        {"UTF-8", "x\r\nZo\xc3\xab M\xc3\xbcller 12-34"_ba, u"muller 1234"_s,
         u"Zoë Müller 12-34"_s},
        // U+FDFA folds to 33 bytes from 3.
        {"a form longer than the card", "\xef\xb7\xba x\r\nAfter 5-6"_ba, u"after 56"_s,
         u"After 5-6"_s},
        {"a long line is cut", "x\r\n" + QByteArray(5000, 'a') + "needle"_ba, u"needle"_s,
         QString(ContactIndex::kLongestShownLine, u'a')},
        {"a card larger than a block holds", QByteArray(300000, 'b') + "\r\nLast"_ba, u"last"_s,
         u"Last"_s},
    };
    // A book of many cards keeps their searchable forms in blocks, made there as they are read.
    for (const int others : {0, 1100}) {
        // Each case runs twice: alone in a small book, and beside 1100 filler cards.
        for (const Case& c : cases) {
            QTest::addRow("%s, %s", c.what, others ? "a large book" : "a small book")
                << c.card << c.typed << c.line << others;
        }
    }
}

void tst_ContactIndex::theLineShownIsTheOneThatHoldsIt()
{
    QFETCH(QByteArray, card);
    QFETCH(QString, typed);
    QFETCH(QString, line);
    QFETCH(int, others);
    TestBook book;
    book.makeFolder(u"groups/Friends"_s);
    book.write(u"groups/Friends Group"_s, {});
    book.write(u"groups/Friends/Jane"_s, card);
    if (others > 0) {
        book.makeFolder(u"groups/Others"_s);
        book.write(u"groups/Others Group"_s, {});
        for (int i = 0; i < others; ++i)
            book.write(u"groups/Others/Filler %1"_s.arg(i), "f\r\n");
    }
    ContactIndex index;
    index.Refresh(book.book());
    // The fillers hold only "f", so Jane's card is the single hit, and its shown line must be the
    // expected one.
    QCOMPARE(index.CardCount(), std::size_t(1 + others));
    const std::vector<ContactIndex::Hit> hits = index.Search(ContactSearch::Query(typed));
    QCOMPARE(hits.size(), std::size_t(1));
    QCOMPARE(index.ShownName(hits[0]), u"Jane"_s);
    QCOMPARE(index.ShownLine(hits[0]), line);
}

QTEST_GUILESS_MAIN(tst_ContactIndex)
#include "tst_contactindex.moc"
