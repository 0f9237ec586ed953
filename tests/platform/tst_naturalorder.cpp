/*
 * Checks SortNaturally on QStringLists. Each row is written in the wanted order, then reversed,
 * sorted and compared back. Rows cover numbers by value, leading zeros, prefixes, numbers too long
 * for a machine integer, case folding including accented letters, and a fixed byte order for names
 * equal but for case. A larger test sorts 3000 scrambled names.
 */
#include "platform/NaturalOrder.h"

#include <QTest>

using namespace Qt::StringLiterals;

class tst_NaturalOrder : public QObject
{
    Q_OBJECT

private slots:
    void sortsAsPeopleRead_data();
    void sortsAsPeopleRead();
    void sortsManyScrambledNames();
};

void tst_NaturalOrder::sortsAsPeopleRead_data()
{
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("numbers by value") << QStringList{u"Contact 2"_s, u"Contact 10"_s};
    QTest::newRow("case ignored") << QStringList{u"alpha"_s, u"Beta"_s, u"gamma"_s};
    QTest::newRow("leading zeros") << QStringList{u"a1"_s, u"a002"_s, u"a10"_s};
    QTest::newRow("digits before letters") << QStringList{u"a 9"_s, u"a b"_s};
    QTest::newRow("prefix first") << QStringList{u"Ann"_s, u"Anne"_s, u"Anne 2"_s};
    // Twenty-one digits overflow a 64-bit integer, so the sort must compare these numbers by their
    // digits rather than by a parsed value.
    QTest::newRow("huge numbers") << QStringList{u"n 99999999999999999999"_s,
                                                 u"n 100000000000000000000"_s};
    QTest::newRow("every name alike but its number")
        << QStringList{u"Group 2 Group"_s, u"Group 10 Group"_s, u"Group 10a Group"_s};
    QTest::newRow("alike for more than eight bytes")
        << QStringList{u"Ann"_s, u"Bob abcdefgh"_s, u"Bob abcdefghi"_s, u"Bob abcdefgj"_s};
    // Names equal once case is folded still get a fixed order by their bytes, where 'A' (0x41)
    // comes before 'a' (0x61).
    QTest::newRow("equal but for case, by bytes") << QStringList{u"ANN"_s, u"Ann"_s, u"ann"_s};
    QTest::newRow("accented, case folded")
        << QStringList{u"\u00e9mile"_s, u"\u00c9mile 2"_s, u"\u00e9mile 10"_s};
    QTest::newRow("one name is the part all share")
        << QStringList{u"Group"_s, u"Group 1"_s, u"Group 1 a"_s, u"Group 10"_s};
}

void tst_NaturalOrder::sortsAsPeopleRead()
{
    QFETCH(QStringList, sorted);
    QStringList names = sorted;
    std::reverse(names.begin(), names.end());
    SortNaturally(names);
    QCOMPARE(names, sorted);
}

// Thousands of names that differ in several bytes, scrambled as a folder lists them.
void tst_NaturalOrder::sortsManyScrambledNames()
{
    QStringList sorted;
    // Every seventh name, i = 0, 7, 14 and so on, gets " b" after its number, so some names differ
    // past the number too.
    for (int i = 0; i < 3000; ++i)
        sorted.append(u"Group number %1%2"_s.arg(i).arg(i % 7 == 0 ? u" b"_s : QString()));
    QStringList names = sorted;
    // Each step swaps item i with item i * 7919 modulo 3000; for i = 2 that is item 838. Swaps
    // only reorder the names, and the check below makes sure the order did change.
    for (qsizetype i = 0; i < names.size(); ++i)
        names.swapItemsAt(i, (i * 7919) % names.size());
    QVERIFY(names != sorted);
    SortNaturally(names);
    QCOMPARE(names, sorted);
}

QTEST_GUILESS_MAIN(tst_NaturalOrder)
#include "tst_naturalorder.moc"
