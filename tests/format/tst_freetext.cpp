/*
 * Tests the free-text helpers that pull contact data out of pasted text: FindInLine for e-mail,
 * telephone and web values in one line, DateOf and IsAmbiguousDate for dates, and FindAddresses
 * for postal addresses over several lines. Each test is data-driven, with a _data slot that fills
 * rows and a slot that fetches one row at a time. Two local render overloads turn a result into
 * strings so that QCOMPARE can show the whole difference at once. For addresses, render also needs
 * the searched text, because an Address holds only offsets into it.
 */
#include "format/FreeText.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace Format::FreeText;

// Lets QTest::addColumn<DateOrder> and QFETCH store the enum in a QVariant; without it the date
// test's order column does not compile.
Q_DECLARE_METATYPE(Format::FreeText::DateOrder)

namespace {

// "phone cell,work: +49 170 1234567", one entry per value found, in the line's order.
QStringList render(const LineFindings& findings)
{
    QStringList found;
    // The entries keep their order in findings.found, so the expected lists must follow the order
    // of the values in the line.
    for (const Found& f : findings.found) {
        // Any kind that is not Email or Phone is written as "web", so a new Kind would show up as
        // "web" here until this mapping learns it.
        const QString kind = f.kind == Kind::Email   ? u"email"_s
                             : f.kind == Kind::Phone ? u"phone"_s
                                                     : u"web"_s;
        found << kind + u' ' + f.types.join(u',') + u": "_s + f.value;
    }
    return found;
}

// "street|locality|postal code|country [types]" for each address, the parts as ADR orders them.
QStringList render(const std::vector<Address>& addresses, QStringView text)
{
    QStringList rendered;
    for (const Address& a : addresses) {
        // begin and end are offsets into text with end past the last character; the slice shows
        // the whole span taken as the address, label line included, and newlines become '/' so
        // that "Hauptstraße 5\n10115 Berlin" reads "Hauptstraße 5/10115 Berlin".
        rendered << a.parts.join(u'|') + u" ["_s + a.types.join(u',') + u"] "_s +
                        text.sliced(a.begin, a.end - a.begin).toString().replace(u'\n', u'/');
    }
    return rendered;
}

} // namespace

class tst_FreeText : public QObject
{
    Q_OBJECT

private slots:
    void findsInLine_data();
    void findsInLine();
    void datesAsVCardWritesThem_data();
    void datesAsVCardWritesThem();
    void findsAddresses_data();
    void findsAddresses();
};

void tst_FreeText::findsInLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("found");
    // In the rows, onlyValues is true where the line holds nothing but a label and its values, and
    // false where other words or no values remain.
    QTest::addColumn<bool>("onlyValues");
    QTest::newRow("a labelled mobile number")
        << u"Mobile: +49 170 1234567"_s << QStringList{u"phone cell: +49 170 1234567"_s} << true;
    QTest::newRow("a fax in German")
        << u"Fax 030 1234567"_s << QStringList{u"phone fax: 030 1234567"_s} << true;
    // Only the first number has the label; the row checks that "cell" is carried on to the number
    // after the slash.
    QTest::newRow("a number after another takes its types")
        << u"Mobile: 0171 1234567 / 0171 7654321"_s
        << QStringList{u"phone cell: 0171 1234567"_s, u"phone cell: 0171 7654321"_s} << true;
    QTest::newRow("an e-mail address and a web address in words")
        << u"Write to jane@example.com or see https://example.com/jane soon"_s
        << QStringList{u"email : jane@example.com"_s, u"web : https://example.com/jane"_s} << false;
    QTest::newRow("mailto: is no part of the address")
        << u"E-mail: mailto:jane@example.com"_s << QStringList{u"email : jane@example.com"_s}
        << true;
    // Digit runs that look like numbers but must not be found: IBAN groups, a customer number, a
    // slashed date and an unlabelled run that is too short.
    QTest::newRow("an IBAN is no telephone")
        << u"IBAN DE89 3704 0044 0532 0130 00"_s << QStringList{} << false;
    QTest::newRow("a customer number is no telephone")
        << u"Customer no. 0301234567"_s << QStringList{} << false;
    QTest::newRow("a date is no telephone") << u"Met on 12/04/1985"_s << QStringList{} << false;
    QTest::newRow("an unlabelled number too short") << u"Room 123456"_s << QStringList{} << false;
}

void tst_FreeText::findsInLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, found);
    QFETCH(bool, onlyValues);
    const LineFindings findings = FindInLine(line);
    QCOMPARE(render(findings), found);
    // Checked apart from the values, so a row with no findings still pins the flag.
    QCOMPARE(findings.onlyValues, onlyValues);
}

void tst_FreeText::datesAsVCardWritesThem_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<DateOrder>("order");
    // The expected date is a null QString when DateOf must return std::nullopt; an empty but
    // non-null string would demand a value.
    QTest::addColumn<QString>("date"); // null: no date
    QTest::addColumn<bool>("ambiguous");
    const DateOrder unknown = DateOrder::Unknown;
    QTest::newRow("vCard's own") << u"1985-03-04"_s << unknown << u"1985-03-04"_s << false;
    QTest::newRow("vCard's own, basic") << u"19850304"_s << unknown << u"19850304"_s << false;
    QTest::newRow("without a year") << u"--03-04"_s << unknown << u"--03-04"_s << false;
    QTest::newRow("German") << u"4.3.1985"_s << unknown << u"1985-03-04"_s << false;
    QTest::newRow("year first with slashes")
        << u"1985/03/04"_s << unknown << u"1985-03-04"_s << false;
    QTest::newRow("day and month name") << u"4 March 1985"_s << unknown << u"1985-03-04"_s << false;
    QTest::newRow("month name and day")
        << u"March 4, 1985"_s << unknown << u"1985-03-04"_s << false;
    // Slashed day and month are told apart by range: 13 can only be a day, so both orders give
    // 1985-04-13 and nothing is ambiguous.
    QTest::newRow("only the day may be 13")
        << u"13/4/1985"_s << unknown << u"1985-04-13"_s << false;
    QTest::newRow("only the month may be 4")
        << u"4/13/1985"_s << unknown << u"1985-04-13"_s << false;
    QTest::newRow("both ways the same day") << u"4/4/1985"_s << unknown << u"1985-04-04"_s << false;
    // 3/4/1985 reads as March 4 or April 3; with DateOrder::Unknown no date is returned, while the
    // next two rows show that a given order picks one.
    QTest::newRow("two days, nothing says which") << u"3/4/1985"_s << unknown << QString() << true;
    QTest::newRow("two days, month first")
        << u"3/4/1985"_s << DateOrder::MonthFirst << u"1985-03-04"_s << true;
    QTest::newRow("two days, day first")
        << u"3/4/1985"_s << DateOrder::DayFirst << u"1985-04-03"_s << true;
    // 31 February does not exist, so no date comes back, yet the text is not called ambiguous.
    QTest::newRow("a day that does not exist") << u"31.2.1985"_s << unknown << QString() << false;
    QTest::newRow("no date") << u"soon"_s << unknown << QString() << false;
}

void tst_FreeText::datesAsVCardWritesThem()
{
    QFETCH(QString, text);
    QFETCH(DateOrder, order);
    QFETCH(QString, date);
    QFETCH(bool, ambiguous);
    const std::optional<QString> read = DateOf(text, order);
    // has_value is compared first so that a missing or unexpected date fails plainly before *read
    // is dereferenced.
    QCOMPARE(read.has_value(), !date.isNull());
    if (read)
        QCOMPARE(*read, date);
    // IsAmbiguousDate gets no order, so the 3/4/1985 rows expect true even where DateOf was given
    // an order that settled the date.
    QCOMPARE(IsAmbiguousDate(text), ambiguous);
}

void tst_FreeText::findsAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("addresses");
    QTest::newRow("street and town")
        << u"Jane\nHauptstraße 5\n10115 Berlin\nCall soon"_s
        << QStringList{u"||Hauptstraße 5|Berlin||10115| [] Hauptstraße 5/10115 Berlin"_s};
    QTest::newRow("labelled, with a country")
        << u"Work:\n1 Infinite Loop\n95014 Cupertino\nUSA"_s
        << QStringList{u"||1 Infinite Loop|Cupertino||95014|USA [work] "
                       u"Work:/1 Infinite Loop/95014 Cupertino/USA"_s};
    // Indented lines are not taken as address lines, so this text yields nothing.
    QTest::newRow("an indented line is none")
        << u"  Hauptstraße 5\n  10115 Berlin"_s << QStringList{};
    QTest::newRow("a town without a street is none") << u"10115 Berlin"_s << QStringList{};
}

void tst_FreeText::findsAddresses()
{
    QFETCH(QString, text);
    QFETCH(QStringList, addresses);
    // The same text goes to FindAddresses and to render, which slices it with the returned
    // offsets.
    QCOMPARE(render(FindAddresses(text, 10), text), addresses);
}

QTEST_APPLESS_MAIN(tst_FreeText)
#include "tst_freetext.moc"
