#include "platform/CardCodec.h"
#include "platform/FileName.h"
#include "store/ContactSearch.h"

#include <QRandomGenerator>
#include <QTest>

#include <iterator>
#include <string_view>

using namespace Qt::StringLiterals;

class tst_ContactSearch : public QObject
{
    Q_OBJECT

private slots:
    void typedTextIsFound_data();
    void typedTextIsFound();
    void cardsKeepTheirLines_data();
    void cardsKeepTheirLines();
    void everyTwoByteCharacterFoldsAlike();
    void namesAsShown_data();
    void namesAsShown();
    void cardBytesReadAsTheirText_data();
    void cardBytesReadAsTheirText();
    void findAgreesWithAPlainSearch();
};

void tst_ContactSearch::typedTextIsFound_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    const auto row = [](const char* what, const QString& typed, const QString& text, bool found) {
        QTest::newRow(what) << typed << text << found;
    };
    row("same text", u"plumber"_s, u"Bob the plumber"_s, true);
    row("case", u"PLUMBER"_s, u"Bob the Plumber"_s, true);
    row("accent typed, none in the text", u"José"_s, u"jose garcia"_s, true);
    row("accent in the text, none typed", u"zoe"_s, u"Zoë Martin"_s, true);
    row("capital accent", u"élodie"_s, u"ÉLODIE"_s, true);
    row("decomposed accent in the text", u"jose"_s, u"Jose\u0301"_s, true);
    row("other letters", u"plumber"_s, u"electrician"_s, false);
    row("digits with dashes and spaces", u"5551234"_s, u"tel 555-12 34"_s, true);
    row("digits with brackets and a plus", u"5551234"_s, u"+1 (555) 123-4"_s, true);
    row("digits with dots", u"5551234"_s, u"555.123.4"_s, true);
    row("typed with separators", u"555-1234"_s, u"5551234"_s, true);
    row("digits split by a letter", u"5551234"_s, u"555 x 1234"_s, false);
    row("digits in another order", u"5551234"_s, u"555-4321"_s, false);
    row("a word with digits is matched as typed", u"flat 12b"_s, u"Flat 12B, Main St"_s, true);
    row("a word with digits and separators", u"Flat 1-2"_s, u"flat 12, Main St"_s, true);
    row("digits typed with a dash still to come", u"555-"_s, u"555-1234"_s, true);
    row("a word typed up to a dash between digits", u"room 4-"_s, u"Room 4-5"_s, true);
    row("a separator between digit and letter stays", u"4-b"_s, u"4b"_s, false);
    row("a letter that folds to two", u"strasse"_s, u"Hauptstraße 5"_s, true);
    row("a typed line break never crosses lines", u"jane doe"_s, u"Jane\nDoe"_s, false);
    row("nothing typed", QString(), u"anything"_s, false);
    row("only spaces typed", u"   "_s, u"a b"_s, false);
}

void tst_ContactSearch::typedTextIsFound()
{
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(bool, found);
    QCOMPARE(ContactSearch::Query(typed).FoundIn(text), found);
}

void tst_ContactSearch::cardsKeepTheirLines_data()
{
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<QByteArray>("searchable");
    QTest::newRow("ASCII, CR LF, lone CR and LF") << "Jane\r\nTel 555-12 34\rA\nB\r\n"_ba
                                                  << "jane\ntel 5551234\na\nb\n"_ba;
    QTest::newRow("UTF-8") << "Zo\xc3\xab\r\n+1 (555) 123-4\r\n"_ba
                           << "zoe\n+15551234\n"_ba;
    QTest::newRow("Windows-1252") << "Caf\xe9\r\n\r\n(0)12\r"_ba
                                  << "cafe\n\n(012\n"_ba;
    QTest::newRow("digits on two lines stay apart") << "555\r\n1234"_ba
                                                    << "555\n1234"_ba;
    // U+FDFA folds to 33 bytes from 3: the form outgrows the card's bytes before they are read.
    const QByteArray longFold =
        "\xd8\xb5\xd9\x84\xd9\x89\x20\xd8\xa7\xd9\x84\xd9\x84\xd9\x87\x20\xd8\xb9\xd9\x84\xd9\x8a\xd9\x87\x20\xd9\x88\xd8\xb3\xd9\x84\xd9\x85"_ba;
    QTest::newRow("a character folding longer, first") << "\xef\xb7\xba"
                                                          "AB 1-2\r\nC"_ba
                                                       << longFold + "ab 12\nc";
    QTest::newRow("a character folding longer, last") << "Ab\r\n\xef\xb7\xba"_ba
                                                      << "ab\n" + longFold;
}

void tst_ContactSearch::cardsKeepTheirLines()
{
    QFETCH(QByteArray, card);
    QFETCH(QByteArray, searchable);
    QCOMPARE(ContactSearch::SearchableCard(card), searchable);
}

void tst_ContactSearch::everyTwoByteCharacterFoldsAlike()
{
    // The folds of these characters are made once and kept: each must give, in a name and in a
    // card's bytes, the first time and every time after, what the rule gives.
    for (char16_t c = 0x80; c < 0x800; ++c) {
        const QString text(QChar{c});
        QString kept;
        for (const QChar ch : text.normalized(QString::NormalizationForm_KD)) {
            if (ch.category() != QChar::Mark_NonSpacing)
                kept += ch;
        }
        const QByteArray expected = kept.toCaseFolded().replace(u'ß', u"ss"_s).toUtf8();
        for (int time = 0; time < 2; ++time) {
            QCOMPARE(ContactSearch::Searchable(text), expected);
            QCOMPARE(ContactSearch::SearchableCard(text.toUtf8()), expected);
            QCOMPARE(ContactSearch::SearchableCard("a" + text.toUtf8()), "a" + expected);
        }
    }
}

void tst_ContactSearch::namesAsShown_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("searchable");
    QTest::newRow("ASCII, digits apart") << "Dr. WHO 555-12 (34)"_ba
                                         << "dr. who 5551234)"_ba;
    // A name's CR is no line end, as a card's is.
    QTest::newRow("ASCII, a CR and a LF") << "A\rB\nc"_ba
                                          << "a\rb\nc"_ba;
    QTest::newRow("UTF-8") << "Zo\xc3\xab 1 2"_ba
                           << "zoe 12"_ba;
    QTest::newRow("not UTF-8") << "Caf\xe9"_ba
                               << "cafe"_ba;
    QTest::newRow("empty") << ""_ba
                           << ""_ba;
}

void tst_ContactSearch::namesAsShown()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, searchable);
    QCOMPARE(ContactSearch::SearchableName(name), searchable);
    QCOMPARE(ContactSearch::SearchableName(name), ContactSearch::Searchable(FileName::Shown(name)));
}

void tst_ContactSearch::cardBytesReadAsTheirText_data()
{
    // How many pieces of eight are plain letters and spaces: with many, the sixteen-byte steps
    // meet a digit, a line end or a byte above ASCII at every place within a step.
    QTest::addColumn<int>("plainEighths");
    QTest::addColumn<int>("longest");
    // Where a card is made no UTF-8: false, by a last byte in one round of four; true, by a
    // malformed sequence anywhere in one round of two.
    QTest::addColumn<bool>("malformedAnywhere");
    QTest::newRow("every piece alike") << 0 << 120 << false;
    QTest::newRow("long plain runs between") << 7 << 400 << false;
    QTest::newRow("long plain runs, malformed anywhere") << 7 << 400 << true;
}

void tst_ContactSearch::cardBytesReadAsTheirText()
{
    QFETCH(int, plainEighths);
    QFETCH(int, longest);
    QFETCH(bool, malformedAnywhere);
    // A card's bytes go a faster way than its decoded text; both must give the same form, for
    // every mix of letters, digits, separators and line ends, at every offset the sixteen-byte
    // steps take, and in both encodings.
    QRandomGenerator random(29);
    const QByteArray pieces[] = {"a",
                                 "Z",
                                 " ",
                                 "-",
                                 "(",
                                 ")",
                                 ".",
                                 "7",
                                 "0",
                                 "\r",
                                 "\n",
                                 "\r\n",
                                 "x",
                                 "Q",
                                 "\xc3\xa9",
                                 "\xc3\x89",
                                 "\xe6\x97\xa5",
                                 "\xef\xb7\xba",
                                 "\xef\xbb\xbf"}; // a byte order mark, kept wherever it stands
    const QByteArray plain = "abcXYZ .-";
    for (int round = 0; round < 2000; ++round) {
        QByteArray card;
        const int length = random.bounded(longest);
        for (int i = 0; i < length; ++i) {
            if (random.bounded(8) < plainEighths)
                card += plain[random.bounded(int(plain.size()))];
            else
                card += pieces[random.bounded(int(std::size(pieces)))];
        }
        if (malformedAnywhere && round % 2 == 0) {
            // A lone continuation, an overlong form, a surrogate, beyond U+10FFFF, a cut one.
            const QByteArray malformed[] = {"\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                                            "\xe6\x97"};
            card.insert(random.bounded(int(card.size()) + 1),
                        malformed[random.bounded(int(std::size(malformed)))]);
        } else if (!malformedAnywhere && round % 4 == 0) {
            card += '\xe9'; // not UTF-8: read as Windows-1252
        }
        QCOMPARE(ContactSearch::SearchableCard(card),
                 ContactSearch::Searchable(CardCodec::Decode(card).text));
    }
}

void tst_ContactSearch::findAgreesWithAPlainSearch()
{
    // Few letters, so that near matches abound at every offset the wide comparison takes.
    QRandomGenerator random(13);
    const auto text = [&random](qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& c : bytes)
            c = char('a' + random.bounded(3));
        return bytes;
    };
    for (int round = 0; round < 3000; ++round) {
        const QByteArray haystack = text(random.bounded(80));
        const QByteArray needle = text(1 + random.bounded(20));
        const auto plain = std::string_view(haystack.data(), std::size_t(haystack.size()))
                               .find(std::string_view(needle.data(), std::size_t(needle.size())));
        const qsizetype expected = plain == std::string_view::npos ? -1 : qsizetype(plain);
        QCOMPARE(ContactSearch::Find(haystack, needle), expected);
    }
}

QTEST_GUILESS_MAIN(tst_ContactSearch)
#include "tst_contactsearch.moc"
