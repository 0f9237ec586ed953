#include "format/CardLayout.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Format::Contact;
using Format::Property;
namespace Layout = Format::CardLayout;

Q_DECLARE_METATYPE(Format::Contact)

namespace {

Property prop(const QString& name, const QStringList& values, const QStringList& types = {})
{
    return {{}, name, types, values, false};
}

Contact contactOf(std::vector<Property> properties)
{
    Contact c;
    c.properties = std::move(properties);
    return c;
}

} // namespace

class tst_CardLayout : public QObject
{
    Q_OBJECT

private slots:
    void cardReadsWithoutKnowingTheFormat_data();
    void cardReadsWithoutKnowingTheFormat();
    void displayName_data();
    void displayName();
    void safeCardName_data();
    void safeCardName();
    void cardTextComesBackAsTheSameCard_data();
    void cardTextComesBackAsTheSameCard();
    void linesOfTheLayoutGiveTheirProperties();
};

void tst_CardLayout::cardReadsWithoutKnowingTheFormat_data()
{
    QTest::addColumn<Contact>("contact");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("leftOut");

    QTest::newRow("a whole contact")
        << contactOf(
               {prop(u"VERSION"_s, {u"3.0"_s}), prop(u"FN"_s, {u"Jane Doe"_s}),
                prop(u"N"_s, {u"Doe"_s, u"Jane"_s, {}, {}, {}}),
                prop(u"TEL"_s, {u"+49 170 1234567"_s}, {u"cell"_s, u"voice"_s}),
                prop(u"TEL"_s, {u"+49 30 1234"_s}, {u"work"_s, u"voice"_s}),
                prop(u"EMAIL"_s, {u"jane@example.com"_s}, {u"internet"_s, u"work"_s, u"pref"_s}),
                prop(u"ADR"_s,
                     {{},
                      {},
                      u"Straße des 17. Juni 12"_s,
                      u"Berlin"_s,
                      {},
                      u"10623"_s,
                      u"Deutschland"_s},
                     {u"home"_s}),
                prop(u"BDAY"_s, {u"1985-03-04"_s}), prop(u"ORG"_s, {u"Example"_s, u"R&D"_s}),
                prop(u"TITLE"_s, {u"Engineer"_s}), prop(u"URL"_s, {u"https://example.com"_s}),
                prop(u"UID"_s, {u"urn:uuid:1234"_s}),
                prop(u"NOTE"_s, {u"Met at the fair.\nLikes tea."_s})})
        << u"Jane Doe"_s
        << u"Mobile: +49 170 1234567\nPhone (work): +49 30 1234\n"
           "E-mail (work, preferred): jane@example.com\n"
           "Home address: Straße des 17. Juni 12, 10623 Berlin, Deutschland\n"
           "Birthday: 1985-03-04\nOrganization: Example, R&D\nTitle: Engineer\n"
           "Web: https://example.com\nMet at the fair.\nLikes tea."_s
        << 0;
    Property photo = prop(u"PHOTO"_s, {u"..."_s});
    photo.binary = true;
    QTest::newRow("an unknown property keeps its value; a photo is left out")
        << contactOf({prop(u"FN"_s, {u"Bob"_s}), photo,
                      prop(u"IMPP"_s, {u"xmpp:bob@example.com"_s}),
                      prop(u"X-ANNIVERSARY"_s, {u"2001-06-01"_s}),
                      prop(u"TEL"_s, {u"555"_s}, {u"fax"_s, u"home"_s})})
        << u"Bob"_s << u"IMPP: xmpp:bob@example.com\nX-ANNIVERSARY: 2001-06-01\nFax (home): 555"_s
        << 1;
    QTest::newRow("a value of several lines stays on its line")
        << contactOf({prop(u"FN"_s, {u"Ann"_s}), prop(u"TITLE"_s, {u"Head\nof sales"_s})})
        << u"Ann"_s << u"Title: Head, of sales"_s << 0;
}

void tst_CardLayout::cardReadsWithoutKnowingTheFormat()
{
    QFETCH(Contact, contact);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, leftOut);
    const Layout::Card card = Layout::CardOf(contact);
    QCOMPARE(card.name, name);
    QCOMPARE(card.text, text);
    QCOMPARE(card.leftOut, leftOut);
}

void tst_CardLayout::displayName_data()
{
    QTest::addColumn<Contact>("contact");
    QTest::addColumn<QString>("name");
    QTest::newRow("FN") << contactOf(
                               {prop(u"N"_s, {u"Doe"_s, u"J"_s}), prop(u"FN"_s, {u"Jane Doe"_s})})
                        << u"Jane Doe"_s;
    QTest::newRow("N, all its parts")
        << contactOf({prop(u"N"_s, {u"Doe"_s, u"Jane"_s, u"Q."_s, u"Dr."_s, u"PhD"_s})})
        << u"Dr. Jane Q. Doe PhD"_s;
    QTest::newRow("an empty FN, then N")
        << contactOf({prop(u"FN"_s, {QString()}), prop(u"N"_s, {u"Doe"_s, u"Jane"_s})})
        << u"Jane Doe"_s;
    QTest::newRow("organisation") << contactOf({prop(u"ORG"_s, {u"ACME"_s, u"Sales"_s}),
                                                prop(u"EMAIL"_s, {u"a@b.c"_s})})
                                  << u"ACME, Sales"_s;
    QTest::newRow("e-mail") << contactOf(
                                   {prop(u"TEL"_s, {u"555"_s}), prop(u"EMAIL"_s, {u"a@b.c"_s})})
                            << u"a@b.c"_s;
    QTest::newRow("telephone") << contactOf({prop(u"TEL"_s, {u"555"_s})}) << u"555"_s;
    QTest::newRow("nothing") << contactOf({prop(u"NOTE"_s, {u"hi"_s})}) << u"Unnamed contact"_s;
}

void tst_CardLayout::displayName()
{
    QFETCH(Contact, contact);
    QFETCH(QString, name);
    QCOMPARE(Layout::DisplayNameOf(contact), name);
}

void tst_CardLayout::safeCardName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("a slash") << u"AC/DC"_s << u"AC-DC"_s;
    QTest::newRow("a tab and a line break") << u"Jane\tDoe\nJr"_s << u"Jane Doe Jr"_s;
    QTest::newRow("leading dots") << u"..hidden"_s << u"hidden"_s;
    QTest::newRow("nothing left") << u" . "_s << u"Unnamed contact"_s;
    QTest::newRow("empty") << QString() << u"Unnamed contact"_s;
    QTest::newRow("too long, cut between whole characters")
        << QString(200, u'é') << QString(124, u'é');
    QTest::newRow("too long, a surrogate pair kept whole")
        << u"a"_s + QString::fromUcs4(U"😀").repeated(80)
        << u"a"_s + QString::fromUcs4(U"😀").repeated(62);
}

void tst_CardLayout::safeCardName()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(Layout::SafeCardName(name), safe);
    QVERIFY(Layout::SafeCardName(name).toUtf8().size() <= 249);
}

void tst_CardLayout::cardTextComesBackAsTheSameCard_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("every label")
        << u"Mobile: +49 170 1234567\nPhone (work): +49 30 1234\nFax: 555\nPager: 556\n"
           "E-mail (work, preferred): jane@example.com\nHome address: Street 1, 10623 Berlin\n"
           "Work address: Road 2\nAddress: Lane 3\nBirthday: 1985-03-04\nAnniversary: 2010-01-01\n"
           "Organization: Example\nTitle: Engineer\nRole: Lead\nWeb: https://example.com\n"
           "Nickname: JD\nCategories: friends\nIMPP: xmpp:j@example.com\nNote line one.\n"
           "Note line two."_s;
    QTest::newRow("only a note") << u"Lives next door.\n\nHas a dog: Rex."_s;
}

// The layout read back and written again is the same text.
void tst_CardLayout::cardTextComesBackAsTheSameCard()
{
    QFETCH(QString, text);
    const Contact contact = Layout::ContactOf(u"Jane Doe"_s, text);
    const Layout::Card card = Layout::CardOf(contact);
    QCOMPARE(card.name, u"Jane Doe"_s);
    QCOMPARE(card.text, text);
}

void tst_CardLayout::linesOfTheLayoutGiveTheirProperties()
{
    const Contact c = Layout::ContactOf(
        u"Mary Ann Smith"_s,
        u"Mobile (work): 555\nE-mail (home, preferred): m@example.com\nremember: call\n"_s);
    QCOMPARE(c.properties.size(), std::size_t(5));
    QCOMPARE(c.properties.at(0).name, u"FN"_s);
    QCOMPARE(c.properties.at(0).values, QStringList{u"Mary Ann Smith"_s});
    QCOMPARE(c.properties.at(1).name, u"N"_s);
    QCOMPARE(c.properties.at(1).values,
             (QStringList{u"Smith"_s, u"Mary Ann"_s, QString(), QString(), QString()}));
    QCOMPARE(c.properties.at(2).name, u"TEL"_s);
    QCOMPARE(c.properties.at(2).types, (QStringList{u"cell"_s, u"work"_s}));
    QCOMPARE(c.properties.at(3).name, u"EMAIL"_s);
    QCOMPARE(c.properties.at(3).types, (QStringList{u"home"_s, u"pref"_s}));
    QCOMPARE(c.properties.at(3).values, QStringList{u"m@example.com"_s});
    // A line of no known label is the note's, even when it looks like one.
    QCOMPARE(c.properties.at(4).name, u"NOTE"_s);
    QCOMPARE(c.properties.at(4).values, QStringList{u"remember: call"_s});
}

QTEST_GUILESS_MAIN(tst_CardLayout)
#include "tst_cardlayout.moc"
