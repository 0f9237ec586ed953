#include "store/ContactSearch.h"

#include <QTest>

using namespace Qt::StringLiterals;

class tst_ContactSearch : public QObject
{
    Q_OBJECT

private slots:
    void typedTextIsFound_data();
    void typedTextIsFound();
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

QTEST_GUILESS_MAIN(tst_ContactSearch)
#include "tst_contactsearch.moc"
