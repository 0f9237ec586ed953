/*
 * Tests the card layout, which turns a contact's properties into readable card text and reads such
 * text back into properties. CardOf gives a Card (name, text, leftOut, warnings, encoding) from a
 * Contact, and ContactOf gives FN, N, the properties it finds, a NOTE and the card's saved text
 * from a name and a text. SplitName, AddressParts, OrganizationParts, DisplayNameOf and
 * SafeCardName are checked on their own. Several tests also write contacts as vCard 3.0, vCard 4.0
 * or CSV and read them back, to check that parts survive another program's round trip. Each
 * data-driven slot reads the rows of its _data namesake, and a few slots reuse another slot's body
 * with rows in the same columns.
 */
#include "format/CardLayout.h"
#include "format/Csv.h"
#include "format/VCard.h"
#include "platform/CardCodec.h"

#include <QTest>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;
using Format::Contact;
using Format::Property;
namespace Layout = Format::CardLayout;

// Registers Contact with Qt's meta-type system so it can be a QTest data column and be read back
// by QFETCH.
Q_DECLARE_METATYPE(Format::Contact)

namespace {

// Builds a property with an empty group that is not binary; types default to none, so the common
// case needs only a name and its values.
Property prop(const QString& name, const QStringList& values, const QStringList& types = {})
{
    // The aggregate's field order is group, name, types, values, binary, and later code reads
    // these fields as .group, .types, .values and .binary.
    return {{}, name, types, values, false};
}

// Wraps a list of properties in an otherwise default Contact, so each test row states only the
// properties it is about.
Contact contactOf(std::vector<Property> properties)
{
    Contact c;
    c.properties = std::move(properties);
    return c;
}

// The properties a card gives, one "NAME[types]=value|value" each, in their order, without the
// name (FN, N) and the card's saved text, which every card gives.
QStringList found(const Contact& contact)
{
    // Each kept property becomes one line, so tests compare plain string lists and a failure shows
    // the full readable list.
    QStringList lines;
    for (const Property& p : contact.properties) {
        // FN and N come from the name passed to ContactOf, and the card text property is the input
        // itself, so listing them would repeat every row's input.
        if (p.name == u"FN"_s || p.name == u"N"_s || p.name == Layout::CardTextProperty)
            continue;
        QString line = p.name;
        if (!p.types.isEmpty())
            line += u'[' + p.types.join(u',') + u']';
        // Several values are joined with '|', so an ADR of seven parts reads
        // "ADR=||street|town||code|country", where each empty part leaves two bars side by side.
        lines << line + u'=' + p.values.join(u'|');
    }
    return lines;
}

// The first property of that name, made when there is none.
Property& at(Contact& c, const QString& name)
{
    // Returns the first match only. Later properties of the same name are left alone, which keeps
    // the change lambdas aimed at one line.
    for (Property& p : c.properties) {
        if (p.name == name)
            return p;
    }
    // The new property holds one empty value, so a caller can set .values or append to .types at
    // once. The returned reference points into the vector and can move when the vector grows.
    return c.properties.emplace_back(Property{{}, name, {}, {QString()}, false});
}

Contact withoutCardText(Contact contact)
{
    // Removes every card text property, so that the next CardOf must build its text from the other
    // properties instead of handing back the saved text.
    std::erase_if(contact.properties,
                  [](const Property& p) { return p.name == Layout::CardTextProperty; });
    return contact;
}

// Selects which file format throughFile writes and reads back.
enum class Through { VCard3, VCard4, Csv };

// The contacts as another program gets them in a file of the format, and as they come back.
std::vector<Contact> throughFile(const std::vector<Contact>& contacts, Through format)
{
    // Each case writes the contacts with that format's writer and parses the result with the
    // matching reader, keeping only the parsed contacts.
    switch (format) {
    case Through::VCard3:
        return Format::VCard::Read(Format::VCard::Write(contacts, Format::VCard::Version::V3))
            .contacts;
    case Through::VCard4:
        return Format::VCard::Read(Format::VCard::Write(contacts, Format::VCard::Version::V4))
            .contacts;
    case Through::Csv:
        return Format::Csv::Read(Format::Csv::Write(contacts)).contacts;
    }
    // Reached only for a value outside the three enumerators, and then gives no contacts.
    return {};
}

// The parts of the first property of that name, trailing empty ones left out; none when there
// is no such property or it says nothing.
QStringList partsOf(const Contact& contact, const QString& name)
{
    // Only the first property of that name counts; later ones are never looked at.
    for (const Property& p : contact.properties) {
        if (p.name != name)
            continue;
        QStringList parts = p.values;
        // Trailing empty parts are dropped so that writers padding N or ADR to their full count
        // still compare equal. For example, {"Doe","Jane","","",""} becomes {"Doe","Jane"}, and
        // all-empty parts become an empty list.
        while (!parts.isEmpty() && parts.last().isEmpty())
            parts.removeLast();
        return parts;
    }
    // No property of that name gives the same empty list as one whose parts are all empty.
    return {};
}

// The contact imported, kept as a card under `stored`, exported in the format and read back.
Contact throughCard(const Contact& imported, const QString& stored, Through format)
{
    // Renders the imported contact once, as the import would, and keeps only its text.
    const Layout::Card card = Layout::CardOf(imported);
    // Reads that text back under the stored name, drops the saved text so the export relies on
    // properties alone, then passes it through the chosen file format.
    const std::vector<Contact> back =
        throughFile({withoutCardText(Layout::ContactOf(stored, card.text))}, format);
    // Anything other than exactly one contact read back gives an empty Contact, so a later partsOf
    // comparison fails instead of reading a wrong entry.
    return back.size() == 1 ? back.front() : Contact();
}

// Pairs each row-name suffix with its format, so that each case below is added once per format,
// three rows in all.
const std::array kFormats = {std::pair{"vCard 3.0", Through::VCard3},
                             std::pair{"vCard 4.0", Through::VCard4},
                             std::pair{"CSV", Through::Csv}};

} // namespace

// Through and the change callback also become data columns, which QFETCH can only read once they
// are declared as meta-types.
Q_DECLARE_METATYPE(Through)
Q_DECLARE_METATYPE(std::function<void(Format::Contact&)>)

class tst_CardLayout : public QObject
{
    Q_OBJECT

private slots:
    // Each slot ending in _data fills the table of rows that QTest runs its namesake over, under
    // the columns it adds.
    void valuesPastTenThousandStayInTheNote();
    void nameKeepsItsPartsThroughExport_data();
    void nameKeepsItsPartsThroughExport();
    void addressKeepsItsPartsThroughExport_data();
    void addressKeepsItsPartsThroughExport();
    void datesAsPeopleWriteThem_data();
    void datesAsPeopleWriteThem();
    void noteStaysApartFromTheAddressAbove_data();
    void noteStaysApartFromTheAddressAbove();
    void cardReadsWithoutKnowingTheFormat_data();
    void cardReadsWithoutKnowingTheFormat();
    void displayName_data();
    void displayName();
    void safeCardName_data();
    void safeCardName();
    void cardTextComesBackAsTheSameCard_data();
    void cardTextComesBackAsTheSameCard();
    void linesOfTheLayoutGiveTheirProperties();
    void freeCardGivesWhatCanBeFound_data();
    void freeCardGivesWhatCanBeFound();
    void numbersWrittenInSpacedGroups_data();
    void numbersWrittenInSpacedGroups();
    void numbersLabelledAsSomethingElse_data();
    void numbersLabelledAsSomethingElse();
    void labelWordsOfOtherLanguages_data();
    void labelWordsOfOtherLanguages();
    void addressOnSeveralLines_data();
    void addressOnSeveralLines();
    void splitName_data();
    void splitName();
    void addressParts_data();
    void addressParts();
    void organizationParts_data();
    void organizationParts();
    void exportedCardComesBackByteForByte_data();
    void exportedCardComesBackByteForByte();
    void changedContactGetsTheCardItsPropertiesMake_data();
    void changedContactGetsTheCardItsPropertiesMake();
};

void tst_CardLayout::cardReadsWithoutKnowingTheFormat_data()
{
    // The contact rendered, the name and text CardOf should give, and how many properties it
    // counts as left out of the text.
    QTest::addColumn<Contact>("contact");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("leftOut");

    // The full layout order: telephone, e-mail, address, birthday, organisation, title, web, then
    // the note's lines unlabelled at the end. VERSION and UID show no line of their own, yet
    // leftOut is still 0.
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
    // Marked binary, the photo gets no line, and it alone accounts for the leftOut of 1 in this
    // row.
    Property photo = prop(u"PHOTO"_s, {u"..."_s});
    photo.binary = true;
    // IMPP and X-ANNIVERSARY have no label of their own, so each keeps its property name as the
    // label. A fax TEL is labelled "Fax" with its other type in brackets.
    QTest::newRow("an unknown property keeps its value; a photo is left out")
        << contactOf({prop(u"FN"_s, {u"Bob"_s}), photo,
                      prop(u"IMPP"_s, {u"xmpp:bob@example.com"_s}),
                      prop(u"X-ANNIVERSARY"_s, {u"2001-06-01"_s}),
                      prop(u"TEL"_s, {u"555"_s}, {u"fax"_s, u"home"_s})})
        << u"Bob"_s << u"IMPP: xmpp:bob@example.com\nX-ANNIVERSARY: 2001-06-01\nFax (home): 555"_s
        << 1;
    // A value holding a line break is joined with ", ", so each property keeps exactly one line of
    // the card.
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
    // Checks name, text and leftOut from a single CardOf call.
    const Layout::Card card = Layout::CardOf(contact);
    QCOMPARE(card.name, name);
    QCOMPARE(card.text, text);
    QCOMPARE(card.leftOut, leftOut);
}

void tst_CardLayout::displayName_data()
{
    QTest::addColumn<Contact>("contact");
    QTest::addColumn<QString>("name");
    // FN wins even when N is present and would give another name.
    QTest::newRow("FN") << contactOf(
                               {prop(u"N"_s, {u"Doe"_s, u"J"_s}), prop(u"FN"_s, {u"Jane Doe"_s})})
                        << u"Jane Doe"_s;
    // N's parts are ordered prefix, given, additional, family, suffix: "Dr. Jane Q. Doe PhD".
    QTest::newRow("N, all its parts")
        << contactOf({prop(u"N"_s, {u"Doe"_s, u"Jane"_s, u"Q."_s, u"Dr."_s, u"PhD"_s})})
        << u"Dr. Jane Q. Doe PhD"_s;
    // An FN whose only value is empty counts as missing, so the name falls through to N.
    QTest::newRow("an empty FN, then N")
        << contactOf({prop(u"FN"_s, {QString()}), prop(u"N"_s, {u"Doe"_s, u"Jane"_s})})
        << u"Jane Doe"_s;
    // After FN and N comes ORG, its parts joined with ", ", ahead of any e-mail.
    QTest::newRow("organisation") << contactOf({prop(u"ORG"_s, {u"ACME"_s, u"Sales"_s}),
                                                prop(u"EMAIL"_s, {u"a@b.c"_s})})
                                  << u"ACME, Sales"_s;
    // With no name or organisation, the e-mail is chosen ahead of the telephone, whatever the
    // order of the properties.
    QTest::newRow("e-mail") << contactOf(
                                   {prop(u"TEL"_s, {u"555"_s}), prop(u"EMAIL"_s, {u"a@b.c"_s})})
                            << u"a@b.c"_s;
    QTest::newRow("telephone") << contactOf({prop(u"TEL"_s, {u"555"_s})}) << u"555"_s;
    // A contact with none of FN, N, ORG, EMAIL or TEL is shown as "Unnamed contact".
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
    // A slash becomes a hyphen instead of being dropped, so the name keeps its word boundary.
    QTest::newRow("a slash") << u"AC/DC"_s << u"AC-DC"_s;
    // Tabs and line breaks each become one space.
    QTest::newRow("a tab and a line break") << u"Jane\tDoe\nJr"_s << u"Jane Doe Jr"_s;
    // Leading dots are removed, and a name left with only dots and spaces becomes "Unnamed
    // contact", like the empty one.
    QTest::newRow("leading dots") << u"..hidden"_s << u"hidden"_s;
    QTest::newRow("nothing left") << u" . "_s << u"Unnamed contact"_s;
    QTest::newRow("empty") << QString() << u"Unnamed contact"_s;
    // The cut keeps the UTF-8 length within 249 bytes. "é" takes two bytes, so 124 of them make
    // 248 bytes, while 125 would make 250.
    QTest::newRow("too long, cut between whole characters")
        << QString(200, u'é') << QString(124, u'é');
    // One "a" and 62 emoji of four bytes make 1 + 248 = 249 bytes, which fits exactly; a 63rd
    // would reach 253. No pair is split.
    QTest::newRow("too long, a surrogate pair kept whole")
        << u"a"_s + QString::fromUcs4(U"😀").repeated(80)
        << u"a"_s + QString::fromUcs4(U"😀").repeated(62);
    // "€" takes three bytes, so 83 of them are exactly 249 bytes and are kept whole, while 84
    // would be 252 and lose the last one.
    QTest::newRow("as long as fits, in characters of three bytes")
        << QString(83, u'€') << QString(83, u'€');
    QTest::newRow("one character of three bytes too long")
        << QString(84, u'€') << QString(83, u'€');
    // 84 characters, yet 82 × 3 + 2 = 248 bytes, so nothing is cut: the limit counts bytes, not
    // characters.
    QTest::newRow("more characters than fit of three bytes, but fewer bytes")
        << QString(82, u'€') + u" x"_s << QString(82, u'€') + u" x"_s;
    // A lone high surrogate cannot be written as UTF-8 and is replaced by '?'.
    QTest::newRow("half a surrogate pair") << u"a"_s + QChar(0xD800) + u"b"_s << u"a?b"_s;
}

void tst_CardLayout::safeCardName()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(Layout::SafeCardName(name), safe);
    // Besides the exact result, every row is checked against the byte bound directly.
    QVERIFY(Layout::SafeCardName(name).toUtf8().size() <= 249);
}

void tst_CardLayout::cardTextComesBackAsTheSameCard_data()
{
    QTest::addColumn<QString>("text");
    // Uses every label the layout writes, including a custom X- name with a type, so that reading
    // and rewriting must keep each label's spelling and order.
    QTest::newRow("every label")
        << u"Mobile: +49 170 1234567\nPhone (work): +49 30 1234\nFax: 555\nPager: 556\n"
           "E-mail (work, preferred): jane@example.com\nHome address: Street 1, 10623 Berlin\n"
           "Work address: Road 2\nAddress: Lane 3\nBirthday: 1985-03-04\nAnniversary: 2010-01-01\n"
           "Organization: Example\nTitle: Engineer\nRole: Lead\nWeb: https://example.com\n"
           "Nickname: JD\nCategories: friends\nIMPP: xmpp:j@example.com\nX-SKYPE2 (work): jd\n"
           "Note line one.\n"
           "Note line two."_s;
    // A blank line and a colon inside the note must survive unchanged.
    QTest::newRow("only a note") << u"Lives next door.\n\nHas a dog: Rex."_s;
    // Commas inside the parts, such as "ABC, Inc.", must still split back into the same parts.
    QTest::newRow("addresses and organisations of several parts")
        << u"Home address: PO Box 9, Suite 4, 1600 Amphitheatre Pkwy, 94043 Mountain View, CA, "
           "USA\nWork address: 123 Main Street, 91921-1234 Any Town, CA\n"
           "Organization: ABC, Inc., North American Division, Marketing"_s;
}

// The layout read back, without the saved text, and written again is the same text.
void tst_CardLayout::cardTextComesBackAsTheSameCard()
{
    QFETCH(QString, text);
    // The saved text is dropped so CardOf has to rebuild the text from the parsed properties;
    // keeping it would let CardOf hand back the input unchanged.
    const Contact contact = withoutCardText(Layout::ContactOf(u"Jane Doe"_s, text));
    const Layout::Card card = Layout::CardOf(contact);
    QCOMPARE(card.name, u"Jane Doe"_s);
    QCOMPARE(card.text, text);
}

void tst_CardLayout::linesOfTheLayoutGiveTheirProperties()
{
    // The trailing line break of the text is kept in the saved text property at the end.
    const Contact c = Layout::ContactOf(
        u"Mary Ann Smith"_s,
        u"Mobile (work): 555\nE-mail (home, preferred): m@example.com\nremember: call\n"_s);
    // FN, N, TEL, EMAIL, NOTE and the card text: six properties, in that order.
    QCOMPARE(c.properties.size(), std::size_t(6));
    QCOMPARE(c.properties.at(0).name, u"FN"_s);
    QCOMPARE(c.properties.at(0).values, QStringList{u"Mary Ann Smith"_s});
    QCOMPARE(c.properties.at(1).name, u"N"_s);
    // N is always five parts: family, given, additional, prefix, suffix. The second given name
    // goes to additional.
    QCOMPARE(c.properties.at(1).values,
             (QStringList{u"Smith"_s, u"Mary"_s, u"Ann"_s, QString(), QString()}));
    QCOMPARE(c.properties.at(2).name, u"TEL"_s);
    // The label word gives the first type, and the bracket words follow in their written order;
    // "Mobile" maps to cell and "preferred" to pref.
    QCOMPARE(c.properties.at(2).types, (QStringList{u"cell"_s, u"work"_s}));
    QCOMPARE(c.properties.at(3).name, u"EMAIL"_s);
    QCOMPARE(c.properties.at(3).types, (QStringList{u"home"_s, u"pref"_s}));
    QCOMPARE(c.properties.at(3).values, QStringList{u"m@example.com"_s});
    // A line of no known label is the note's, even when it looks like one.
    QCOMPARE(c.properties.at(4).name, u"NOTE"_s);
    QCOMPARE(c.properties.at(4).values, QStringList{u"remember: call"_s});
    // Last, the card's own text, exactly.
    QCOMPARE(c.properties.at(5).name, u"X-QUILLBOX-CARD"_s);
    QCOMPARE(c.properties.at(5).types, QStringList());
    QCOMPARE(c.properties.at(5).values,
             QStringList{u"Mobile (work): 555\nE-mail (home, preferred): m@example.com\n"
                         "remember: call\n"_s});
}

void tst_CardLayout::freeCardGivesWhatCanBeFound_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("properties");

    // A label word before a number sets its type, with or without a colon, and in any case. "Home"
    // before a bracketed area code still counts.
    QTest::newRow("a label before a telephone number gives its type")
        << u"Mobile 0170 1234567\nWork: +49 30 1234-0\nfax +49 30 1234-99\nHome (030) 555 1234"_s
        << QStringList{u"TEL[cell]=0170 1234567"_s, u"TEL[work]=+49 30 1234-0"_s,
                       u"TEL[fax]=+49 30 1234-99"_s, u"TEL[home]=(030) 555 1234"_s};
    // A comma separates two numbers on one line, and each takes the label nearest before it.
    QTest::newRow("several numbers on a line, each with its label")
        << u"Work +49 30 1234, mobile +49 170 9876543"_s
        << QStringList{u"TEL[work]=+49 30 1234"_s, u"TEL[cell]=+49 170 9876543"_s};
    // Two label words together give both types in order. A bracketed word after the number, such
    // as "(private)", becomes home. "Tel." gives no type, only the property.
    QTest::newRow("label words together, or in brackets after the number")
        << u"Work fax: 030 1234 99\n0170 1234567 (private)\nTel. 112"_s
        << QStringList{u"TEL[work,fax]=030 1234 99"_s, u"TEL[home]=0170 1234567"_s, u"TEL=112"_s};
    // Numbers with no label are still found from their shape: brackets, a leading plus, or a dash
    // between groups.
    QTest::newRow("unlabelled numbers written as telephone numbers")
        << u"(030) 123 4567\n+1 555 0100\n555-0123"_s
        << QStringList{u"TEL=(030) 123 4567"_s, u"TEL=+1 555 0100"_s, u"TEL=555-0123"_s};
    // Angle brackets and a mailto: prefix are stripped, and so is the sentence's final full stop.
    QTest::newRow("e-mail addresses")
        << u"jane@example.com\nWork e-mail: <mailto:jane.doe@work.example>\n"
           "Home: jd+home@mail.example."_s
        << QStringList{u"EMAIL=jane@example.com"_s, u"EMAIL[work]=jane.doe@work.example"_s,
                       u"EMAIL[home]=jd+home@mail.example"_s};
    // The line holding a word besides the URL stays in the note as well. The bare URL line does
    // not, since it gives nothing more.
    QTest::newRow("web addresses, without the sentence's full stop")
        << u"https://example.com/jane?a=1&b=2.\nsee www.example.org"_s
        << QStringList{u"URL=https://example.com/jane?a=1&b=2"_s, u"URL=www.example.org"_s,
                       u"NOTE=see www.example.org"_s};
    // The at-sign inside a web address gives no EMAIL; the whole URL is one property.
    QTest::newRow("an address inside a web address is the web address's")
        << u"https://jane@example.com/x"_s << QStringList{u"URL=https://jane@example.com/x"_s};
    // Dates written in words or as day.month.year become ISO dates; "June 1, 2010" reads month
    // first.
    QTest::newRow("birthdays as people write them")
        << u"Birthday: 4 March 1985\nborn 04.03.1986\nAnniversary: June 1, 2010"_s
        << QStringList{u"BDAY=1985-03-04"_s, u"BDAY=1986-03-04"_s, u"ANNIVERSARY=2010-06-01"_s};
    // Neither text nor an impossible date such as 30 February gives BDAY, and both lines stay in
    // the note as written.
    QTest::newRow("a birthday that is no date stays in the note")
        << u"Birthday: some day in May\nBirthday: 1985-02-30"_s
        << QStringList{u"NOTE=Birthday: some day in May\nBirthday: 1985-02-30"_s};
    // The blank line between kept note lines is kept. The bare "phone:" line gives TEL without a
    // type and leaves the note.
    QTest::newRow("a sentence keeps its line in the note; a bare value line does not")
        << u"Ring her mobile 0170 1234567 after six.\n\nphone: 030 7654321\nLikes tea."_s
        << QStringList{u"TEL[cell]=0170 1234567"_s, u"TEL=030 7654321"_s,
                       u"NOTE=Ring her mobile 0170 1234567 after six.\n\nLikes tea."_s};
    // Street numbers, dates, IBANs, grouped amounts, ZIP codes, room and order numbers and
    // decimals all give no TEL, and every line stays in the note.
    QTest::newRow("numbers that are no telephone numbers")
        << u"Straße des 17. Juni 12, 10623 Berlin\nMet on 1985-03-04 or 4.3.1985\n"
           "IBAN DE89 3704 0044 0532 0130 00\nPaid 1.234.567 in 2019\nZIP 91921-1234\n"
           "Room 1234567\nOrder 0170-1234567\nPi is 3.14159265"_s
        << QStringList{u"NOTE=Straße des 17. Juni 12, 10623 Berlin\nMet on 1985-03-04 or "
                       "4.3.1985\nIBAN DE89 3704 0044 0532 0130 00\nPaid 1.234.567 in 2019\n"
                       "ZIP 91921-1234\nRoom 1234567\nOrder 0170-1234567\nPi is 3.14159265"_s};
    QTest::newRow("lines that look like the layout but are not")
        << u"TODO: call back\nPhone: ask at the desk\nE-mail: none yet\nPHOTO: data:image/png,x"_s
        << QStringList{u"NOTE=TODO: call back\nPhone: ask at the desk\nE-mail: none yet\n"
                       "PHOTO: data:image/png,x"_s};
    // Layout lines leave the note. The free line "second phone …" gives a TEL yet is kept in the
    // note, because it has words besides the number.
    QTest::newRow("layout lines and free lines together")
        << u"Mobile: +49 170 1234567\nE-mail (work): jane@example.com\nIMPP: xmpp:j@example.com\n"
           "second phone 030 1234567\nMet at the fair."_s
        << QStringList{u"TEL[cell]=+49 170 1234567"_s, u"EMAIL[work]=jane@example.com"_s,
                       u"IMPP=xmpp:j@example.com"_s, u"TEL=030 1234567"_s,
                       u"NOTE=second phone 030 1234567\nMet at the fair."_s};
    // "Phone (work)" takes the first matching bracket, and the rest after the colon is the value.
    // "X-SIZE-" is no valid name. "Fax (a(b))" has no readable type, so it gives an untyped TEL
    // and stays in the note. The value after "E-mail (home):" keeps one of its two spaces.
    QTest::newRow("a layout line ends its label at the first bracket or colon that fits")
        << u"Phone (work): 1 (555) 0100: ext. 12\nX-SHOE-SIZE (eu): 42\nX-SIZE-: 4\n"
           "Fax (a(b)): 030 1234567\nE-mail (home):  j@example.com"_s
        << QStringList{u"TEL[work]=1 (555) 0100: ext. 12"_s, u"X-SHOE-SIZE[eu]=42"_s,
                       u"TEL=030 1234567"_s, u"EMAIL[home]= j@example.com"_s,
                       u"NOTE=X-SIZE-: 4\nFax (a(b)): 030 1234567"_s};
    // A key or photo written as an address is kept as a plain value with its type.
    QTest::newRow("a key or a picture given by its address")
        << u"KEY (work): http://www.example.com/jane.asc\nPHOTO: https://example.com/j.jpg"_s
        << QStringList{u"KEY[work]=http://www.example.com/jane.asc"_s,
                       u"PHOTO=https://example.com/j.jpg"_s};
    // An empty text gives no properties beyond the three that found leaves out.
    QTest::newRow("an empty card") << QString() << QStringList();
}

void tst_CardLayout::freeCardGivesWhatCanBeFound()
{
    QFETCH(QString, text);
    QFETCH(QStringList, properties);
    // Only the properties ContactOf finds are compared; the name passed in is the same for every
    // row.
    QCOMPARE(found(Layout::ContactOf(u"Jane Doe"_s, text)), properties);
}

void tst_CardLayout::numbersWrittenInSpacedGroups_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("properties");

    // A spaced slash or dash after the area code stays inside the number, and the whole spaced
    // form is the value.
    QTest::newRow("an area code set apart by a spaced slash or dash")
        << u"Tel. 089 / 12 34 56\nFax 089 / 12 34 57\n+49 89 / 12 34 56\n0171 - 123 45 67"_s
        << QStringList{u"TEL=089 / 12 34 56"_s, u"TEL[fax]=089 / 12 34 57"_s,
                       u"TEL=+49 89 / 12 34 56"_s, u"TEL=0171 - 123 45 67"_s};
    // A mark between two complete numbers splits them into two properties, and both take the
    // line's label.
    QTest::newRow("two whole numbers on either side of a slash or dash")
        << u"Mobil: 0171 1234567 / 0171 7654321\n030 1234567 - 030 7654321\n089123456/089123457"_s
        << QStringList{u"TEL[cell]=0171 1234567"_s, u"TEL[cell]=0171 7654321"_s,
                       u"TEL=030 1234567"_s,        u"TEL=030 7654321"_s,
                       u"TEL=089123456"_s,          u"TEL=089123457"_s};
    // The same spaced marks between years, postcodes, room numbers or date parts give no number,
    // so all four lines stay in the note.
    QTest::newRow("years, dates and ranges with spaced marks are no numbers")
        << u"Lived there 1985 - 2019\nPostcodes 10115 - 10117\nRoom 12 / 14, 2nd floor\n"
           "Met 04 / 03 / 1985"_s
        << QStringList{u"NOTE=Lived there 1985 - 2019\nPostcodes 10115 - 10117\n"
                       "Room 12 / 14, 2nd floor\nMet 04 / 03 / 1985"_s};
    // "-/-" is more than one mark, and four spaces exceed the separator limit, so each number ends
    // before them. Both lines stay in the note, since text follows each number.
    QTest::newRow("more than one mark or three separators end the number")
        << u"Tel. 030 12345 -/- 6\nTel. 030 1234    56"_s
        << QStringList{u"TEL=030 12345"_s, u"TEL=030 1234"_s,
                       u"NOTE=Tel. 030 12345 -/- 6\nTel. 030 1234    56"_s};
}

void tst_CardLayout::numbersWrittenInSpacedGroups()
{
    // Reuses that slot's body: QFETCH reads this slot's rows by the same column names, text and
    // properties.
    freeCardGivesWhatCanBeFound();
}

void tst_CardLayout::numbersLabelledAsSomethingElse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("properties");

    // Every line labels its number as a customer, account, order, invoice, contract, tax or bank
    // number, in German, English, French and Spanish; none may become TEL.
    const QString others =
        u"Kundennr. 4711-0815\nKd.-Nr. 0170 1234567\nKundennummer: 089 1234567\n"
        "Konto 0123 456789\nBestellnr. 0170-1234567\nBestellung 0123 4567890\n"
        "Rechnungsnr. 0123 456789\nRechnung 0815-4711\nVertrag: 0123 4567890\n"
        "Steuernummer 0123 4567 8901\nUSt-IdNr. 0123 456789\n"
        "Customer no. 0123 4567\nAccount number: 0123 456 789\nInvoice #0815-4711\n"
        "Order 0170-1234567\nReference: 0800 123456\nContract 0171 1234567\n"
        "Tax ID 012 345 67890\nVAT 0123 456789\nIBAN DE89 3704 0044 0532 0130 00\n"
        "Numéro de client : 0123 456 789\nN° client 0123 456789\nCompte 0123 456789\n"
        "Commande n° 0123-456789\nFacture 0123 456 789\n"
        "Número de cliente: 0123 456 789\nCliente 0123 456789\nCuenta 0123 4567 89\n"
        "Pedido nº 0123-456789\nFactura 0123 456789"_s;
    // The whole text stays in the note unchanged, and no property is found.
    QTest::newRow("customer, account, order, invoice, contract and tax numbers")
        << others << QStringList{u"NOTE="_s + others};
    // A phone word nearer the number than the order word, or a service word such as customer
    // service, makes it a telephone. Lines holding other words stay in the note; "Telefonnummer:"
    // is a label alone and leaves it.
    QTest::newRow("a telephone word nearer the number, or a word about a service, is a phone")
        << u"Order by phone: 0800 1234567\nKundendienst: 0800 7654321\n"
           "Customer service 0800 123 4567\nTelefonnummer: 030 1234567"_s
        << QStringList{u"TEL=0800 1234567"_s, u"TEL=0800 7654321"_s, u"TEL=0800 123 4567"_s,
                       u"TEL=030 1234567"_s,
                       u"NOTE=Order by phone: 0800 1234567\nKundendienst: 0800 7654321\n"
                       "Customer service 0800 123 4567"_s};
}

void tst_CardLayout::numbersLabelledAsSomethingElse()
{
    // Runs the same body as freeCardGivesWhatCanBeFound on this slot's rows.
    freeCardGivesWhatCanBeFound();
}

void tst_CardLayout::labelWordsOfOtherLanguages_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("properties");

    // German work, home, mobile and fax words each map to their vCard type. A bracketed "Büro"
    // after "Telefon" gives work. Two labels, "Geschäftlich: Handy", give both types.
    QTest::newRow("German")
        << u"Arbeit: 030 12345678\nGeschäftlich 030 1234567\nBüro: 030 7654321\n"
           "Dienstlich: 030 1111111\nPrivat 030 2222222\nZuhause: 030 3333333\n"
           "Handy 0171 1234567\nMobil: 0171 7654321\nMobiltelefon 0171 1111111\n"
           "Telefax: 030 1234599\nTelefon (Büro): 030 1234500\nGeschäftlich: Handy 0172 123"_s
        << QStringList{u"TEL[work]=030 12345678"_s, u"TEL[work]=030 1234567"_s,
                       u"TEL[work]=030 7654321"_s,  u"TEL[work]=030 1111111"_s,
                       u"TEL[home]=030 2222222"_s,  u"TEL[home]=030 3333333"_s,
                       u"TEL[cell]=0171 1234567"_s, u"TEL[cell]=0171 7654321"_s,
                       u"TEL[cell]=0171 1111111"_s, u"TEL[fax]=030 1234599"_s,
                       u"TEL[work]=030 1234500"_s,  u"TEL[work,cell]=0172 123"_s};
    // French labels, with a space before the colon, also type e-mail addresses. "Tél." and
    // "Téléphone" only mark a telephone and give no type.
    QTest::newRow("French")
        << u"Travail : 01 23 45 67 89\nBureau 01 23 45 67 00\nDomicile : 01 98 76 54 32\n"
           "Maison 01 98 76 54 00\nPortable : 06 12 34 56 78\nMobile 07 12 34 56 78\n"
           "Tél. : 01 11 22 33 44\nTéléphone : 01 11 22 33 55\nFax : 01 11 22 33 66\n"
           "Travail : marie@example.fr"_s
        << QStringList{u"TEL[work]=01 23 45 67 89"_s, u"TEL[work]=01 23 45 67 00"_s,
                       u"TEL[home]=01 98 76 54 32"_s, u"TEL[home]=01 98 76 54 00"_s,
                       u"TEL[cell]=06 12 34 56 78"_s, u"TEL[cell]=07 12 34 56 78"_s,
                       u"TEL=01 11 22 33 44"_s,       u"TEL=01 11 22 33 55"_s,
                       u"TEL[fax]=01 11 22 33 66"_s,  u"EMAIL[work]=marie@example.fr"_s};
    // Spanish labels follow the same mapping. "Número de teléfono" gives an untyped TEL.
    QTest::newRow("Spanish") << u"Trabajo: 91 123 45 67\nOficina 91 123 45 00\nCasa: 91 765 43 21\n"
                                "Particular 91 765 43 00\nMóvil: 612 345 678\nCelular 612 345 600\n"
                                "Teléfono: 91 111 22 33\nNúmero de teléfono: 91 111 22 44"_s
                             << QStringList{
                                    u"TEL[work]=91 123 45 67"_s, u"TEL[work]=91 123 45 00"_s,
                                    u"TEL[home]=91 765 43 21"_s, u"TEL[home]=91 765 43 00"_s,
                                    u"TEL[cell]=612 345 678"_s,  u"TEL[cell]=612 345 600"_s,
                                    u"TEL=91 111 22 33"_s,       u"TEL=91 111 22 44"_s};
    // A label word inside a sentence gives no type, and the sentence stays in the note.
    QTest::newRow("a label word inside a sentence keeps the line in the note")
        << u"Im Büro erreichbar unter 030 1234567"_s
        << QStringList{u"TEL=030 1234567"_s, u"NOTE=Im Büro erreichbar unter 030 1234567"_s};
}

void tst_CardLayout::labelWordsOfOtherLanguages()
{
    // Runs the same body as freeCardGivesWhatCanBeFound on this slot's rows.
    freeCardGivesWhatCanBeFound();
}

void tst_CardLayout::addressOnSeveralLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("properties");

    // Consecutive lines of street, then postal code and town, then country become one ADR. The
    // value order is box, extended, street, locality, region, code, country.
    QTest::newRow("street, postal code and town, country")
        << u"Hauptstraße 5\n10115 Berlin\nDeutschland"_s
        << QStringList{u"ADR=||Hauptstraße 5|Berlin||10115|Deutschland"_s};
    // CR LF and a lone trailing CR end lines like LF. "Cupertino, CA 95014" splits into town,
    // region and code.
    QTest::newRow("town, region and ZIP code; CR LF line ends")
        << u"1 Infinite Loop\r\nCupertino, CA 95014\r\nUSA\r"_s
        << QStringList{u"ADR=||1 Infinite Loop|Cupertino|CA|95014|USA"_s};
    // The label on the street line gives the type. A "Suite" line after the street goes to the
    // extended part.
    QTest::newRow("a label with its place on the street line, a suite after it")
        << u"Work address: 350 Fifth Avenue\nSuite 3300\nNew York, NY 10118-0110"_s
        << QStringList{u"ADR[work]=|Suite 3300|350 Fifth Avenue|New York|NY|10118-0110|"_s};
    // A label line of its own ending in a colon types the address below it. A Postfach line goes
    // to the box part, and a country prefix stays with the code.
    QTest::newRow("a label line before a post office box")
        << u"Adresse (privat):\nPostfach 12 34\nD-10115 Berlin"_s
        << QStringList{u"ADR[home]=Postfach 12 34|||Berlin||D-10115|"_s};
    // Blank lines separate addresses. A c/o line becomes the extended part. British, Dutch,
    // Canadian and Swedish codes of letters or two groups are recognised whole.
    QTest::newRow("the forms of other countries")
        << u"c/o Jane Doe\n12, rue de Rivoli\n75001 Paris\nFrance\n\n"
           "221B Baker Street\nLondon NW1 6XE\nUnited Kingdom\n\nDamrak 1\n1012 LG Amsterdam\n\n"
           "Calle Mayor, 5\n28013 Madrid\nEspaña\n\n100 Queen St W\nToronto, ON M5H 2N2\n\n"
           "Drottninggatan 2\n111 51 Stockholm\n\n1600 Pennsylvania Avenue NW\n"
           "Washington, District of Columbia 20500"_s
        << QStringList{
               u"ADR=|c/o Jane Doe|12, rue de Rivoli|Paris||75001|France"_s,
               u"ADR=||221B Baker Street|London||NW1 6XE|United Kingdom"_s,
               u"ADR=||Damrak 1|Amsterdam||1012 LG|"_s,
               u"ADR=||Calle Mayor, 5|Madrid||28013|España"_s,
               u"ADR=||100 Queen St W|Toronto|ON|M5H 2N2|"_s,
               u"ADR=||Drottninggatan 2|Stockholm||111 51|"_s,
               u"ADR=||1600 Pennsylvania Avenue NW|Washington|District of Columbia|20500|"_s};
    // Lines around an address stay in the note in order. The Tel. lines between addresses give TEL
    // and leave the note.
    QTest::newRow("the lines around an address keep their place in the note")
        << u"Her office:\nHauptstraße 5\n10115 Berlin\nRing twice.\n"
           "Tel. 030 1234567\nHauptstraße 7\n10115 Berlin\nTel. 030 7654321"_s
        << QStringList{u"ADR=||Hauptstraße 5|Berlin||10115|"_s, u"TEL=030 1234567"_s,
                       u"ADR=||Hauptstraße 7|Berlin||10115|"_s, u"TEL=030 7654321"_s,
                       u"NOTE=Her office:\nRing twice."_s};
    // Each group fails one rule: a blank line between street and town, a year line, a Tel. line in
    // between, indented lines, a comma line, an unrecognised code, or lone numbered words.
    const QString noAddresses =
        u"Hauptstraße 5\n\n10115 Berlin\nWe met in 2019\n10115 Berlin\n"
        "Tel. 030 1234\n10115 Berlin\n  Hauptstraße 5\n  10115 Berlin\n"
        "Straße des 17. Juni 12, 10623 Berlin\nZIP 91921-1234\nMain Street 5\n"
        "Cupertino 95014\nRoom 5\nMet on 1985-03-04 in Berlin\nTable 4\n1500 guests"_s;
    // Only the Tel. line is found; the note is the whole text with that line removed.
    QTest::newRow("lines that only look like parts of an address")
        << noAddresses
        << QStringList{u"TEL=030 1234"_s,
                       u"NOTE="_s + QString(noAddresses).remove(u"Tel. 030 1234\n"_s)};
}

void tst_CardLayout::addressOnSeveralLines()
{
    // Runs the same body as freeCardGivesWhatCanBeFound on this slot's rows.
    freeCardGivesWhatCanBeFound();
}

void tst_CardLayout::splitName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("n");
    // The last word is the family name and the first is the given name; unused parts stay empty,
    // five in all.
    QTest::newRow("given and family")
        << u"Jane Doe"_s << QStringList{u"Doe"_s, u"Jane"_s, {}, {}, {}};
    // Prefix and initial are found by their words, and the suffix by its place after the comma.
    QTest::newRow("prefix, initial, suffix after a comma")
        << u"Mr. John Q. Public, Esq."_s
        << QStringList{u"Public"_s, u"John"_s, u"Q."_s, u"Mr."_s, u"Esq."_s};
    // Several prefixes are joined with a space; a middle name goes to additional, and "Jr." to the
    // suffix.
    QTest::newRow("several titles, a middle name, a suffix word")
        << u"Prof. Dr. Ann May Lee Jr."_s
        << QStringList{u"Lee"_s, u"Ann"_s, u"May"_s, u"Prof. Dr."_s, u"Jr."_s};
    // A comma followed by a word that is no suffix puts the family name first.
    QTest::newRow("family name first")
        << u"Doe, Jane"_s << QStringList{u"Doe"_s, u"Jane"_s, {}, {}, {}};
    // A lower-case particle joins the family name that follows it.
    QTest::newRow("a particle belongs to the family name")
        << u"Ludwig van Beethoven"_s << QStringList{u"van Beethoven"_s, u"Ludwig"_s, {}, {}, {}};
    QTest::newRow("two given names")
        << u"Mary Ann Smith"_s << QStringList{u"Smith"_s, u"Mary"_s, u"Ann"_s, {}, {}};
    QTest::newRow("one word") << u"Madonna"_s << QStringList{u"Madonna"_s, {}, {}, {}, {}};
    // A name of only spaces gives five empty parts.
    QTest::newRow("nothing") << u"  "_s << QStringList(5);
    // Titles and suffixes match in capitals, and with or without dots. The double space between
    // words is not kept.
    QTest::newRow("titles and suffixes in capitals, with or without dots")
        << u"DR MRS Jane  Doe PHD m.d."_s
        << QStringList{u"Doe"_s, u"Jane"_s, {}, u"DR MRS"_s, u"PHD m.d."_s};
    // A suffix before the comma and one after it are joined, the comma kept.
    QTest::newRow("suffixes both before and after the comma")
        << u"Jane Doe Jr., PhD"_s << QStringList{u"Doe"_s, u"Jane"_s, {}, {}, u"Jr., PhD"_s};
    // Capitalised particles still join the family name, as many as precede it.
    QTest::newRow("particles in capitals, several of them")
        << u"Ursula Von Der Leyen"_s << QStringList{u"Von Der Leyen"_s, u"Ursula"_s, {}, {}, {}};
    // The first word is always the given name, even when it is a particle.
    QTest::newRow("a particle as the first word is the given name")
        << u"Van Morrison"_s << QStringList{u"Morrison"_s, u"Van"_s, {}, {}, {}};
    // With a title and one word left, that word is the family name, not the given name.
    QTest::newRow("a title and one word: the family name")
        << u"Dr. Who"_s << QStringList{u"Who"_s, {}, {}, u"Dr."_s, {}};
    // Only whole words match titles or suffixes, so "Mrsa", "Jrx" and "Esquire" are plain name
    // words.
    QTest::newRow("words that only start like titles or suffixes")
        << u"Mrsa Jrx Doe Esquire"_s << QStringList{u"Esquire"_s, u"Mrsa"_s, u"Jrx Doe"_s, {}, {}};
    // "PhD" after the comma is taken as a suffix, and the family name still comes first.
    QTest::newRow("a word that is no suffix after the comma: family name first")
        << u"Doe, Jane PhD"_s << QStringList{u"Doe"_s, u"Jane"_s, {}, {}, u"PhD"_s};
}

void tst_CardLayout::splitName()
{
    QFETCH(QString, name);
    QFETCH(QStringList, n);
    QCOMPARE(Layout::SplitName(name), n);
    // ContactOf must put the same split at index 1, just after FN.
    QCOMPARE(Layout::ContactOf(name, {}).properties.at(1).values, n);
}

void tst_CardLayout::addressParts_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("adr");
    // Postal code and town share one comma part; the code comes first.
    QTest::newRow("street, postal code and town, country")
        << u"Straße des 17. Juni 12, 10623 Berlin, Deutschland"_s
        << QStringList{
               {}, {}, u"Straße des 17. Juni 12"_s, u"Berlin"_s, {}, u"10623"_s, u"Deutschland"_s};
    // The parts after the town are the region and then the country.
    QTest::newRow("region and country after the town")
        << u"100 Waters Edge, 30314 Baytown, LA, United States of America"_s
        << QStringList{{},      {},         u"100 Waters Edge"_s,         u"Baytown"_s,
                       u"LA"_s, u"30314"_s, u"United States of America"_s};
    // A region code alone after the town is a region, not a country.
    QTest::newRow("a region code alone after the town")
        << u"123 Main Street, 91921-1234 Any Town, CA"_s
        << QStringList{{}, {}, u"123 Main Street"_s, u"Any Town"_s, u"CA"_s, u"91921-1234"_s, {}};
    // "1600" begins a comma part and looks like a code; since a later part holds the code and the
    // town, it stays part of the street.
    QTest::newRow("every part, a house number that looks like a postal code")
        << u"PO Box 9, Suite 4, 1600 Amphitheatre Pkwy, 94043 Mountain View, CA, USA"_s
        << QStringList{u"PO Box 9"_s,
                       u"Suite 4"_s,
                       u"1600 Amphitheatre Pkwy"_s,
                       u"Mountain View"_s,
                       u"CA"_s,
                       u"94043"_s,
                       u"USA"_s};
    // A Postfach part takes the box slot, leaving the street empty.
    QTest::newRow("a post office box in place of a street")
        << u"Postfach 1234, D-10623 Berlin"_s
        << QStringList{u"Postfach 1234"_s, {}, {}, u"Berlin"_s, {}, u"D-10623"_s, {}};
    // Without a code, three parts read as street, town and country.
    QTest::newRow("no postal code: street, town, country")
        << u"Main St 5, Springfield, USA"_s
        << QStringList{{}, {}, u"Main St 5"_s, u"Springfield"_s, {}, {}, u"USA"_s};
    // With four parts and no code, the third is the region.
    QTest::newRow("no postal code: street, town, region, country")
        << u"Elm Road 1, Springfield, Illinois, USA"_s
        << QStringList{{}, {}, u"Elm Road 1"_s, u"Springfield"_s, u"Illinois"_s, {}, u"USA"_s};
    // "G1V 2M2" is a code of two groups. The part before the street is the extended part, while
    // "2875" stays in the street.
    QTest::newRow("a postal code of two words, a house number before it")
        << u"Suite D2-630, 2875 Laurier, G1V 2M2 Quebec, QC, Canada"_s
        << QStringList{{},      u"Suite D2-630"_s, u"2875 Laurier"_s, u"Quebec"_s,
                       u"QC"_s, u"G1V 2M2"_s,      u"Canada"_s};
    // "UK" after the town is the country, not a region.
    QTest::newRow("a British postal code, a country that is no region")
        << u"10 Downing Street, SW1A 2AA London, UK"_s
        << QStringList{{}, {}, u"10 Downing Street"_s, u"London"_s, {}, u"SW1A 2AA"_s, u"UK"_s};
    // A single part is always read as the street, even when it holds a code and a town.
    QTest::newRow("a town alone reads as a street")
        << u"10623 Berlin"_s << QStringList{{}, {}, u"10623 Berlin"_s, {}, {}, {}, {}};
    // An empty string gives seven empty parts.
    QTest::newRow("nothing") << QString() << QStringList(7);
    // Builds the expected parts for the rows whose address is only a street, a code and a town.
    const auto town = [](const QString& street, const QString& code, const QString& locality) {
        return QStringList{{}, {}, street, locality, {}, code, {}};
    };
    // Postal codes of each shape, and what only looks like one.
    QTest::newRow("a Dutch code") << u"Dam 1, 1012 JS Amsterdam"_s
                                  << town(u"Dam 1"_s, u"1012 JS"_s, u"Amsterdam"_s);
    QTest::newRow("a Swedish code") << u"Drottninggatan 13, 111 51 Stockholm"_s
                                    << town(u"Drottninggatan 13"_s, u"111 51"_s, u"Stockholm"_s);
    // Only the last code part is read as the code. The earlier "M1 1AA Manchester" stays whole in
    // the street, and "Piccadilly 1" moves to extended.
    QTest::newRow("British codes of one letter")
        << u"Piccadilly 1, M1 1AA Manchester, W1A 1AA London"_s
        << QStringList{{}, u"Piccadilly 1"_s, u"M1 1AA Manchester"_s, u"London"_s, {}, u"W1A 1AA"_s,
                       {}};
    QTest::newRow("a code with the country's letters")
        << u"Bahnhofstrasse 1, CH-8001 Z\u00fcrich"_s
        << town(u"Bahnhofstrasse 1"_s, u"CH-8001"_s, u"Z\u00fcrich"_s);
    QTest::newRow("a code of digits and hyphens")
        << u"Chiyoda 1-1, 100-0001 Tokyo"_s << town(u"Chiyoda 1-1"_s, u"100-0001"_s, u"Tokyo"_s);
    // A code alone after the street gives an empty town.
    QTest::newRow("a code without its town")
        << u"Main St 5, 10623"_s << town(u"Main St 5"_s, u"10623"_s, u""_s);
    // A second group of three letters is not part of a code, so only the digits are the code and
    // the letters go with the town.
    QTest::newRow("two words of a code with a third letter: the first word is the code")
        << u"Dam 1, 1012 JSX Amsterdam"_s << town(u"Dam 1"_s, u"1012"_s, u"JSX Amsterdam"_s);
    // With no part read as a code, the five comma parts fill extended, street, locality, region
    // and country in order.
    QTest::newRow("too few digits, too many characters, letters after the digits")
        << u"Main St 5, 12 Rome, 1234567890123 Oslo, 10623Berlin, ab-10623 Wien"_s
        << QStringList{
               {}, u"Main St 5"_s,    u"12 Rome"_s, u"1234567890123 Oslo"_s, u"10623Berlin"_s,
               {}, u"ab-10623 Wien"_s};
    // Lower-case or unspaced codes are no codes, so those parts fall into the town and the
    // country.
    QTest::newRow("codes in small letters or without their space are none")
        << u"Main St 5, sw1a 1aa London, G1V2M2 Quebec"_s
        << QStringList{{}, {}, u"Main St 5"_s, u"sw1a 1aa London"_s, {}, {}, u"G1V2M2 Quebec"_s};
    // Post office boxes as they are written, and words that only start like one.
    QTest::newRow("a box without dots or spaces")
        << u"POBox 7, 10623 Berlin"_s
        << QStringList{u"POBox 7"_s, {}, {}, u"Berlin"_s, {}, u"10623"_s, {}};
    // The box words may be in lower case with dots and a no-break space; the text is kept as
    // written.
    QTest::newRow("a box after a no-break space, in small letters")
        << u"p.o.\u00a0box 7, Main St 5, 10623 Berlin"_s
        << QStringList{u"p.o.\u00a0box 7"_s, {}, u"Main St 5"_s, u"Berlin"_s, {}, u"10623"_s, {}};
    // An accented capital in the box words still matches.
    QTest::newRow("a box in French capitals")
        << u"BO\u00ceTE POSTALE 5, 75001 Paris"_s
        << QStringList{u"BO\u00ceTE POSTALE 5"_s, {}, {}, u"Paris"_s, {}, u"75001"_s, {}};
    // "Boxes" and "Postfacher" extend past the box words, so they become extended and street
    // parts.
    QTest::newRow("words that go on past a box's")
        << u"PO Boxes 12, Postfacher 3, 10623 Berlin"_s
        << QStringList{{}, u"PO Boxes 12"_s, u"Postfacher 3"_s, u"Berlin"_s, {}, u"10623"_s, {}};
    // A lone low surrogate after the number keeps this part from matching as a box.
    const QString boxWithByte = u"PO Box 5"_s + QChar(0xDCFF);
    QTest::newRow("a box holding a byte that was no UTF-8 is read as a street")
        << boxWithByte + u", 10623 Berlin"_s << town(boxWithByte, u"10623"_s, u"Berlin"_s);
}

void tst_CardLayout::addressParts()
{
    QFETCH(QString, shown);
    QFETCH(QStringList, adr);
    // AddressParts must split the line exactly into these seven parts.
    QCOMPARE(Layout::AddressParts(shown), adr);
    // What CardOf writes of those parts is what was read.
    if (!shown.isEmpty()) {
        // An ADR with no type renders under the plain "Address" label, which must give back the
        // shown line unchanged.
        const Layout::Card card =
            Layout::CardOf(contactOf({prop(u"FN"_s, {u"x"_s}), prop(u"ADR"_s, adr)}));
        QCOMPARE(card.text, u"Address: "_s + shown);
    }
}

void tst_CardLayout::organizationParts_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("org");
    // Each comma part is a unit of its own.
    QTest::newRow("name and units") << u"Example GmbH, Research, Lab 2"_s
                                    << QStringList{u"Example GmbH"_s, u"Research"_s, u"Lab 2"_s};
    // A legal form after a comma is joined back to the name before it, comma kept.
    QTest::newRow("a legal form stays with its name")
        << u"ABC, Inc., North American Division"_s
        << QStringList{u"ABC, Inc."_s, u"North American Division"_s};
    QTest::newRow("a name alone") << u"Acme"_s << QStringList{u"Acme"_s};
    // Legal forms match in any case, with dots, or as two words. "Pty Ltd" and "g.m.b.h." join the
    // unit before them, not the name.
    QTest::newRow("legal forms of any case, with dots or of two words")
        << u"Acme, INC., Sales, Pty Ltd, g.m.b.h., Lab"_s
        << QStringList{u"Acme, INC."_s, u"Sales, Pty Ltd, g.m.b.h."_s, u"Lab"_s};
    // Only whole words are legal forms, so "Incorporation" starts a new unit.
    QTest::newRow("a word that only starts like a legal form")
        << u"Acme, Incorporation"_s << QStringList{u"Acme"_s, u"Incorporation"_s};
}

void tst_CardLayout::organizationParts()
{
    QFETCH(QString, shown);
    QFETCH(QStringList, org);
    QCOMPARE(Layout::OrganizationParts(shown), org);
}

void tst_CardLayout::exportedCardComesBackByteForByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Through>("format");
    // Each row holds raw card bytes: line endings, escapes, trailing spaces, a byte order mark, a
    // long line, lines shaped like vCard syntax, and an empty card.
    const std::vector<std::pair<const char*, QByteArray>> cards = {
        {"a card in the layout", "Mobile: +49 170 1234567\r\nHome address: Stra\xC3\x9F"
                                 "e des 17. Juni 12, 10623 Berlin\r\nMet at the fair."},
        {"a free card with escapes, spaces and an ending line break",
         "  call Jane; she said \\n is fine, ok\\\r\n\r\nwww.example.com/a,b;c \r\n"},
        {"a card in Windows-1252", "Gr\xFC\xDF"
                                   "e an J\xFCrgen \x80 5\r\nTel 030 1234567"},
        {"a byte order mark and a long line",
         "\xEF\xBB\xBFMobile: 1234\r\n" + QByteArray("\xE2\x82\xAC").repeated(100)},
        {"lines that look like vCard", "END:VCARD\r\nBEGIN:VCARD\r\nX-QUILLBOX-CARD: x\r\nFN: y"},
        {"an empty card", QByteArray()},
    };
    // Only the vCard formats are used here, each row once per version.
    for (const auto& [name, bytes] : cards) {
        QTest::addRow("%s, vCard 3.0", name) << bytes << Through::VCard3;
        QTest::addRow("%s, vCard 4.0", name) << bytes << Through::VCard4;
    }
}

// A card exported and imported again: its bytes as they were, whatever they hold.
void tst_CardLayout::exportedCardComesBackByteForByte()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Through, format);
    // Decode detects the text and its encoding from the bytes. Both are kept so that Encode can
    // rebuild exactly the same bytes.
    const CardCodec::Decoded loaded = CardCodec::Decode(bytes);
    const std::vector<Contact> back =
        throughFile({Layout::ContactOf(u"Jürgen Müller"_s, loaded.text, loaded.encoding)}, format);
    QCOMPARE(back.size(), std::size_t(1));
    const Layout::Card card = Layout::CardOf(back.front());
    QCOMPARE(card.name, u"Jürgen Müller"_s);
    QCOMPARE(card.encoding, loaded.encoding);
    // Encoding the read-back text with that encoding must reproduce every byte, including the byte
    // order mark and trailing whitespace.
    QCOMPARE(CardCodec::Encode(card.text, card.encoding), bytes);
}

void tst_CardLayout::changedContactGetsTheCardItsPropertiesMake_data()
{
    // A free card, whose own text the properties alone would not give back.
    const QString text = u"mobile 0170 1234567\nWork: jane@example.com\nLikes tea."_s;
    // The text to start from, the change another program makes, and the name, card text and
    // leftOut expected after it.
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::function<void(Contact&)>>("change");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("card");
    QTest::addColumn<int>("leftOut");
    using Change = std::function<void(Contact&)>;

    // A reordering, added types, a group, PRODID, UID and a differently written N change no shown
    // value, so the saved text comes back unchanged.
    QTest::newRow("unchanged, written back by another program in its own way")
        << text << Change([](Contact& c) {
               // Reversing moves the saved text property away from the end, so its position alone
               // cannot mark it.
               std::reverse(c.properties.begin(), c.properties.end());
               at(c, u"TEL"_s).types << u"voice"_s;
               // The group is the first field that prop leaves empty.
               at(c, u"TEL"_s).group = "item1";
               // The type case differs from the work type in the text, and an internet type is
               // added, yet nothing counts as changed.
               at(c, u"EMAIL"_s).types = {u"internet"_s, u"WORK"_s};
               c.properties.push_back(prop(u"PRODID"_s, {u"-//Other//EN"_s}));
               c.properties.push_back(prop(u"UID"_s, {u"1234"_s}));
               c.properties.push_back(prop(u"N"_s, {u"Doe"_s, u"J."_s, {}, {}, {}}));
           })
        << u"Jane Doe"_s << text << 0;
    // A new FN only renames the card. A binary photo gets no line and adds 1 to leftOut, so the
    // old text is kept as it was.
    QTest::newRow("renamed, and a photo added: the same text under the new name")
        << text << Change([](Contact& c) {
               at(c, u"FN"_s).values = {u"Jane Roe"_s};
               Property photo = prop(u"PHOTO"_s, {QString()});
               photo.binary = true;
               c.properties.push_back(photo);
           })
        << u"Jane Roe"_s << text << 1;
    // Once a shown value changes, the card is written in the layout. "mobile" becomes "Mobile:"
    // and "Work:" becomes "E-mail (work):", and the note goes last.
    QTest::newRow("a number changed")
        << text << Change([](Contact& c) { at(c, u"TEL"_s).values = {u"0170 7654321"_s}; })
        << u"Jane Doe"_s << u"Mobile: 0170 7654321\nE-mail (work): jane@example.com\nLikes tea."_s
        << 0;
    // A changed type alone also rewrites the whole card in the layout.
    QTest::newRow("a type changed")
        << text << Change([](Contact& c) { at(c, u"EMAIL"_s).types = {u"home"_s}; })
        << u"Jane Doe"_s << u"Mobile: 0170 1234567\nE-mail (home): jane@example.com\nLikes tea."_s
        << 0;
    // The deleted e-mail's line is gone, and the rest is written in the layout.
    QTest::newRow("a line deleted") << text << Change([](Contact& c) {
        std::erase_if(c.properties, [](const Property& p) { return p.name == u"EMAIL"_s; });
    }) << u"Jane Doe"_s << u"Mobile: 0170 1234567\nLikes tea."_s
                                    << 0;
    // A new URL takes the Web line after e-mail and before the note.
    QTest::newRow("a property added")
        << text << Change([](Contact& c) {
               c.properties.push_back(prop(u"URL"_s, {u"https://jane.example"_s}));
           })
        << u"Jane Doe"_s
        << u"Mobile: 0170 1234567\nE-mail (work): jane@example.com\nWeb: https://jane.example\n"
           "Likes tea."_s
        << 0;
    // The edited note replaces the old note line at the end.
    QTest::newRow("the note edited")
        << text << Change([](Contact& c) { at(c, u"NOTE"_s).values = {u"Likes coffee."_s}; })
        << u"Jane Doe"_s
        << u"Mobile: 0170 1234567\nE-mail (work): jane@example.com\nLikes coffee."_s << 0;
}

// Changed in another program after the export, a contact is never put back to its old card.
void tst_CardLayout::changedContactGetsTheCardItsPropertiesMake()
{
    QFETCH(QString, text);
    QFETCH(std::function<void(Contact&)>, change);
    QFETCH(QString, name);
    QFETCH(QString, card);
    QFETCH(int, leftOut);
    std::vector<Contact> back =
        throughFile({Layout::ContactOf(u"Jane Doe"_s, text)}, Through::VCard3);
    QCOMPARE(back.size(), std::size_t(1));
    // Applies this row's edit to the contact as read back.
    change(back.front());
    const Layout::Card made = Layout::CardOf(back.front());
    QCOMPARE(made.name, name);
    QCOMPARE(made.text, card);
    QCOMPARE(made.leftOut, leftOut);
}

// Creates the main function that runs this test class without a GUI application.
QTEST_GUILESS_MAIN(tst_CardLayout)
void tst_CardLayout::valuesPastTenThousandStayInTheNote()
{
    // A pasted list of numbers: each is held many times the size of its line, so past 10,000
    // properties the lines stay in the note as they are.
    QString text;
    // Keeps the lines expected to stay in the note: those with i from 9,998 to 10,004, seven in
    // all.
    QStringList rest;
    for (int i = 0; i < 10'005; ++i) {
        // Numbers start at 1,000,000 so each line's value is distinct and of equal length.
        const QString line = u"Mobile: +49 170 %1"_s.arg(1'000'000 + i);
        text += line + u'\n';
        if (i >= 9'998)
            rest << line;
    }
    // ContactOf puts FN and N before the found properties.
    const Contact contact = Layout::ContactOf(u"Jane"_s, text);
    const auto count = [&contact](const QString& name) {
        return int(std::count_if(contact.properties.begin(), contact.properties.end(),
                                 [&name](const Property& p) { return p.name == name; }));
    };
    // FN, N and 9,998 TEL make 10,000 properties, after which the remaining lines stay in the note
    // instead of becoming TEL.
    QCOMPARE(count(u"TEL"_s), 9'998);
    QCOMPARE(count(u"NOTE"_s), 1);
    const auto note = std::find_if(contact.properties.begin(), contact.properties.end(),
                                   [](const Property& p) { return p.name == u"NOTE"_s; });
    // The note holds exactly those seven lines joined by line breaks, without the trailing one.
    QCOMPARE(note->values, QStringList{rest.join(u'\n')});
    // The saved text is the whole input, including its final line break.
    QCOMPARE(contact.properties.back().values, QStringList{text});
}

#include "tst_cardlayout.moc"

void tst_CardLayout::nameKeepsItsPartsThroughExport_data()
{
    QTest::addColumn<Contact>("imported");
    // Comments the column: the card's name in its group.
    QTest::addColumn<QString>("stored"); // the card's name in its group
    QTest::addColumn<QStringList>("n");  // as the export says it; none for an organisation
    QTest::addColumn<Through>("format");
    // Builds FN, then N only when parts are given, then any further properties.
    const auto named = [](const QString& fn, const QStringList& n,
                          std::vector<Property> more = {}) {
        std::vector<Property> properties = {prop(u"FN"_s, {fn})};
        if (!n.isEmpty())
            properties.push_back(prop(u"N"_s, n));
        properties.insert(properties.end(), more.begin(), more.end());
        return contactOf(std::move(properties));
    };
    // Three parts, with no prefix or suffix.
    const QStringList marquez = {u"García Márquez"_s, u"Gabriel"_s, u"José"_s};
    // Each case gives the imported contact, the card's stored name and the N expected after
    // export. An empty N expects no person's name at all.
    const std::vector<std::tuple<const char*, Contact, QString, QStringList>> cases = {
        {"two family names",
         named(u"Gabriel José García Márquez"_s, marquez + QStringList{u""_s, u""_s}),
         u"Gabriel José García Márquez"_s, marquez},
        {"family name first",
         named(u"Zhang Wei"_s, {u"Zhang"_s, u"Wei"_s}),
         u"Zhang Wei"_s,
         {u"Zhang"_s, u"Wei"_s}},
        {"a name that splits as it is",
         named(u"Jane Doe"_s, {u"Doe"_s, u"Jane"_s}),
         u"Jane Doe"_s,
         {u"Doe"_s, u"Jane"_s}},
        {"a second card of a name",
         named(u"Chloé Dubois-Martin"_s, {u"Dubois-Martin"_s, u"Chloé"_s}),
         u"Chloé Dubois-Martin (2)"_s,
         {u"Dubois-Martin"_s, u"Chloé"_s}},
        {"a company by its legal form",
         named(u"Bäckerei Schmidt GmbH"_s, {u""_s, u""_s, u""_s, u""_s, u""_s}),
         u"Bäckerei Schmidt GmbH"_s,
         {}},
        {"a company by its KIND",
         named(u"Stadtwerke Nord"_s, {}, {prop(u"KIND"_s, {u"org"_s})}),
         u"Stadtwerke Nord"_s,
         {}},
        {"a company by Apple's mark",
         named(u"Blue Harbor Deli"_s, {u""_s, u""_s, u""_s, u""_s, u""_s},
               {prop(u"X-ABSHOWAS"_s, {u"COMPANY"_s})}),
         u"Blue Harbor Deli"_s,
         {}},
        {"a company named as its organisation",
         named(u"Pizza Roma"_s, {}, {prop(u"ORG"_s, {u"Pizza Roma"_s})}),
         u"Pizza Roma"_s,
         {}},
        {"an organisation with a name of its own",
         named(u"Stadtwerke Nord"_s, {u"Nord"_s}, {prop(u"KIND"_s, {u"org"_s})}),
         u"Stadtwerke Nord"_s,
         {u"Nord"_s}},
        {"a name with titles",
         named(u"Dr. Ana Lima"_s, {u"Lima"_s, u"Ana"_s, u""_s, u"Dr."_s}),
         u"Dr. Ana Lima"_s,
         {u"Lima"_s, u"Ana"_s, u""_s, u"Dr."_s}},
        {"a person known by another name", named(u"Gabo"_s, marquez), u"Gabo"_s, marquez},
    };
    // Every case runs once per format in kFormats.
    for (const auto& [name, imported, stored, n] : cases) {
        for (const auto& [formatName, format] : kFormats)
            QTest::addRow("%s, %s", name, formatName) << imported << stored << n << format;
    }
}

// N comes back as it came in, not as splitting the name would guess it; an organisation is
// given no person's name, and the number that tells two cards apart is no part of one.
void tst_CardLayout::nameKeepsItsPartsThroughExport()
{
    QFETCH(Contact, imported);
    QFETCH(QString, stored);
    QFETCH(QStringList, n);
    QFETCH(Through, format);
    // Renders the import, reads it under the stored name, exports it, and compares its trimmed N
    // parts.
    QCOMPARE(partsOf(throughCard(imported, stored, format), u"N"_s), n);
}

void tst_CardLayout::addressKeepsItsPartsThroughExport_data()
{
    QTest::addColumn<QStringList>("adr");
    // Comments the column: the card shows the address on a line of its own.
    QTest::addColumn<bool>("oneLine"); // the card shows the address on a line of its own
    QTest::addColumn<Through>("format");
    // The two-line streets and the street with a comma cannot fit one "Work address:" line and are
    // written as part lines instead.
    const std::vector<std::tuple<const char*, QStringList, bool>> cases = {
        {"a street of two lines",
         {u""_s, u"Apt 4"_s, u"1 Infinite Loop\nBuilding 3"_s, u"Cupertino"_s, u"CA"_s, u"95014"_s,
          u"USA"_s},
         false},
        {"a street of two lines ending in CR LF, one empty",
         {u""_s, u""_s, u"Hof 2\r\n\r\nHaus B"_s, u"Berlin"_s, u""_s, u"10115"_s, u""_s},
         false},
        {"a street with a comma",
         {u""_s, u""_s, u"Flat 2, 10 Downing St"_s, u"London"_s, u""_s, u""_s, u""_s},
         false},
        {"an address the line gives back",
         {u""_s, u""_s, u"Straße des 17. Juni 12"_s, u"Berlin"_s, u""_s, u"10623"_s,
          u"Deutschland"_s},
         true},
        {"a street and a town",
         {u""_s, u""_s, u"Main St 1"_s, u"Springfield"_s, u""_s, u""_s, u""_s},
         true},
    };
    // Every case runs once per format in kFormats.
    for (const auto& [name, adr, oneLine] : cases) {
        for (const auto& [formatName, format] : kFormats)
            QTest::addRow("%s, %s", name, formatName) << adr << oneLine << format;
    }
}

// Every part of an address comes back as it came, its line breaks included; an address its
// one line gives back is written on that line alone.
void tst_CardLayout::addressKeepsItsPartsThroughExport()
{
    QFETCH(QStringList, adr);
    QFETCH(bool, oneLine);
    QFETCH(Through, format);
    const Contact imported =
        contactOf({prop(u"FN"_s, {u"Jane Doe"_s}), prop(u"ADR"_s, adr, {u"work"_s})});
    // The card text is built from the ADR alone, under the work label.
    const QString text = Layout::CardOf(imported).text;
    // A one-line address starts the text with its label, and a multi-line one must not.
    QCOMPARE(text.startsWith(u"Work address: "_s), oneLine);
    // Part lines are indented, each under its own label, such as "  Street: ".
    QCOMPARE(text.contains(u"\n  Street: "_s), !oneLine);
    QStringList expected = adr;
    // CR LF inside a part comes back as LF after the round trip, so the expected parts are changed
    // the same way.
    expected.replaceInStrings(u"\r\n"_s, u"\n"_s);
    // Trailing empty parts are trimmed to match partsOf.
    while (!expected.isEmpty() && expected.last().isEmpty())
        expected.removeLast();
    // The ADR after export must give these parts, line breaks included.
    QCOMPARE(partsOf(throughCard(imported, u"Jane Doe"_s, format), u"ADR"_s), expected);
}

void tst_CardLayout::datesAsPeopleWriteThem_data()
{
    // Comments the column: a birthday as the imported contact gives it.
    QTest::addColumn<QString>("written"); // a birthday as the imported contact gives it
    // Comments the column: the date as an export gives it, empty when no date is exported.
    QTest::addColumn<QString>("bday");    // as an export gives it; empty when no date
    QTest::addColumn<bool>("warned");
    QTest::newRow("ISO") << u"1975-04-12"_s << u"1975-04-12"_s << false;
    QTest::newRow("no year") << u"--0412"_s << u"--0412"_s << false;
    QTest::newRow("no year, extended") << u"--04-12"_s << u"--04-12"_s << false;
    // Dots mean day first, so "12.4.1975" is 12 April.
    QTest::newRow("day.month.year") << u"12.4.1975"_s << u"1975-04-12"_s << false;
    QTest::newRow("month name first") << u"April 12, 1975"_s << u"1975-04-12"_s << false;
    // A first number above 12 cannot be a month, so it is the day.
    QTest::newRow("day first, by a day above 12") << u"13/4/1975"_s << u"1975-04-13"_s << false;
    QTest::newRow("month first, by a day above 12") << u"4/13/1975"_s << u"1975-04-13"_s << false;
    // Either reading gives 4 April, so there is nothing to warn about.
    QTest::newRow("the same either way") << u"4/4/1975"_s << u"1975-04-04"_s << false;
    // Either reading is a real date, 4 December or 12 April, so no date is exported and one
    // warning is given.
    QTest::newRow("either way") << u"4/12/1975"_s << QString() << true;
    // Neither reading is a date, so nothing is exported and no warning is given.
    QTest::newRow("no such day") << u"31/31/1975"_s << QString() << false;
}

// A date in a shape people write comes back as a date; one that reads as two days is kept as
// written, said as a warning, and exported as no date.
void tst_CardLayout::datesAsPeopleWriteThem()
{
    QFETCH(QString, written);
    QFETCH(QString, bday);
    QFETCH(bool, warned);
    const Contact imported =
        contactOf({prop(u"FN"_s, {u"Jane Doe"_s}), prop(u"BDAY"_s, {written})});
    const Layout::Card card = Layout::CardOf(imported);
    // The card always shows the birthday as written, whether it reads as a date or not.
    QCOMPARE(card.text, u"Birthday: "_s + written);
    QCOMPARE(card.warnings.size(), warned ? 1 : 0);
    // The warning must quote the written value, so the user can find it.
    if (warned)
        QVERIFY(card.warnings.first().contains(written));
    // Reading the card back is what an export would do with it.
    const Contact exported = Layout::ContactOf(card.name, card.text);
    // A recognised date gives one ISO BDAY; otherwise no BDAY is given.
    QCOMPARE(partsOf(exported, u"BDAY"_s), bday.isEmpty() ? QStringList() : QStringList{bday});
    const QString note = partsOf(exported, u"NOTE"_s).value(0);
    // When no date is found, the whole card text, with its label, falls to the note.
    QCOMPARE(note, bday.isEmpty() ? card.text : QString());
    // The "Anniversary:" label must read the same shapes into ANNIVERSARY.
    const Contact anniversary = Layout::ContactOf(u"Jane Doe"_s, u"Anniversary: "_s + written);
    QCOMPARE(partsOf(anniversary, u"ANNIVERSARY"_s),
             bday.isEmpty() ? QStringList() : QStringList{bday});
}

void tst_CardLayout::noteStaysApartFromTheAddressAbove_data()
{
    QTest::addColumn<QStringList>("adr");
    QTest::addColumn<QString>("note");
    // The note's first line uses the indented part-line label that the address above is written
    // with.
    QTest::newRow("a note line that reads as a part under an address's part lines")
        << QStringList{u""_s, u"Apt 4"_s, u"1 Infinite Loop"_s} << u"  Street: a note\nmore"_s;
    // The note's first line is a code and a town, which would complete the street above it.
    QTest::newRow("a note line that reads as the town of the street above")
        << QStringList{u""_s, u""_s, u"Hauptstraße 5"_s} << u"10115 Berlin\nmore"_s;
}

// A note written under the card's last line is never read as part of the address there.
void tst_CardLayout::noteStaysApartFromTheAddressAbove()
{
    QFETCH(QStringList, adr);
    QFETCH(QString, note);
    const Contact imported =
        contactOf({prop(u"FN"_s, {u"Jane Doe"_s}), prop(u"ADR"_s, adr), prop(u"NOTE"_s, {note})});
    const Layout::Card card = Layout::CardOf(imported);
    // Rendering and then reading must keep the address and note apart.
    const Contact back = Layout::ContactOf(card.name, card.text);
    // The address parts must come back unchanged, with none taken from the note.
    QCOMPARE(partsOf(back, u"ADR"_s), adr);
    // The note must come back whole, as a single value.
    QCOMPARE(partsOf(back, u"NOTE"_s), QStringList{note});
}
