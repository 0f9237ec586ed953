/*
 * Checks the vCard reader and writer against small files shaped like real exports, against
 * hand-built cards, and against large, cut and random input. Each Fixture pairs input bytes with
 * the expected dump of its cards and its list of problems, and fixtures() feeds the same list to
 * whole reads, to round trips through Write in 3.0 and 4.0, to reads fed in pieces and to the
 * damage test. dump and problems turn a ReadResult into string lists so that QCOMPARE shows
 * differences line by line. Writing is checked byte for byte, for folding at 75 octets on whole
 * UTF-8 characters, and together with CardLayout for labels kept as types.
 */
#include "ReadInPieces.h"
#include "format/CardLayout.h"
#include "format/VCard.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;
using Format::VCard::Version;

namespace {

// One line per card ("card 4", where it began) and per property:
// "group.NAME[type,type]=value|value", or "NAME[types] binary".
QStringList dump(const std::vector<Format::Contact>& contacts)
{
    // "card N" gives the line of the card's BEGIN, counted in physical lines with continuation
    // lines included; a binary property shows no value, so no expectation has to hold base64 data.
    QStringList lines;
    for (const Format::Contact& contact : contacts) {
        lines.append(u"card %1"_s.arg(contact.line));
        for (const Format::Property& property : contact.properties) {
            QString line;
            // Ungrouped properties carry an empty group and show the bare name; the group is
            // turned into text as Latin-1.
            if (!property.group.isEmpty())
                line += QString::fromLatin1(property.group) + u'.';
            line += property.name;
            if (!property.types.isEmpty())
                line += u'[' + property.types.join(u',') + u']';
            // Values are joined with '|', so a structured value such as N shows each component,
            // empty ones as "||".
            line += property.binary ? u" binary"_s : u'=' + property.values.join(u'|');
            lines.append(line);
        }
    }
    return lines;
}

QStringList problems(const Format::ReadResult& result)
{
    // Each problem becomes "line: message", the form the fixtures' expected problem lists are
    // written in.
    QStringList lines;
    for (const Format::Problem& problem : result.problems)
        lines.append(u"%1: %2"_s.arg(problem.line).arg(problem.what));
    return lines;
}

// The message the reader gives for a card that is never closed, reused in the expectations for
// unfinished cards.
const QString kUnfinished = u"a card without END:VCARD"_s;

// name becomes the data row's name; cards and problems are what dump and problems must give for
// bytes.
struct Fixture
{
    const char* name;
    QByteArray bytes;
    QStringList cards;
    QStringList problems;
};

// One card with many lists of types, more than a file usually has, each list read as given:
// some lists come back later, some with the same types in another order.
Fixture manyListsOfTypes()
{
    // The card is opened here and only closed after all TEL lines, so tel can keep appending to
    // both the bytes and the expectation.
    Fixture fixture{"many lists of types, some again, some in another order",
                    "BEGIN:VCARD\r\nVERSION:3.0\r\n"_ba,
                    {u"card 1"_s},
                    {}};
    // Adds one TEL line with the given TYPE list to the input and the matching dump line to the
    // expectation, with the types lowercased and in the order written.
    const auto tel = [&fixture](const QByteArray& types, int number, const QString& read) {
        fixture.bytes += "TEL;TYPE=" + types + ':' + QByteArray::number(number) + "\r\n";
        fixture.cards += u"TEL[%1]=%2"_s.arg(read).arg(number);
    };
    // Forty different lists X1,VOICE to X40,VOICE, so that many distinct lists have been seen
    // before the ones below.
    for (int n = 1; n <= 40; ++n)
        tel("X" + QByteArray::number(n) + ",VOICE", n, u"x%1,voice"_s.arg(n));
    // These four repeat or reorder earlier lists: each must come back in its own order, and X40
    // alone must not take the types of the earlier X40,VOICE.
    tel("VOICE,X1", 41, u"voice,x1"_s);
    tel("X1,VOICE", 42, u"x1,voice"_s);
    tel("X40,VOICE", 43, u"x40,voice"_s);
    tel("X40", 44, u"x40"_s);
    fixture.bytes += "END:VCARD\r\n";
    return fixture;
}

// More different headers than a file usually has, then some of them again: each property is
// read as its own header says, however many came before it.
Fixture manyHeaders()
{
    Fixture fixture{"many different headers, some again",
                    "BEGIN:VCARD\r\nVERSION:3.0\r\n"_ba,
                    {u"card 1"_s},
                    {}};
    // Property n is X-Pn with the single type Tn, and its expected dump line is X-Pn[tn]=value.
    const auto property = [&fixture](int n, const QByteArray& value) {
        const QByteArray number = QByteArray::number(n);
        fixture.bytes += "X-P" + number + ";TYPE=T" + number + ':' + value + "\r\n";
        fixture.cards += u"X-P%1[t%1]=%2"_s.arg(n).arg(QString::fromLatin1(value));
    };
    for (int n = 1; n <= 80; ++n)
        property(n, "v" + QByteArray::number(n));
    // Repeats of the first, last, second and next to last headers, each of which must still read
    // as its own header.
    for (const int n : {1, 80, 2, 79})
        property(n, "again");
    // A header longer than any a reader keeps, twice.
    for (const char* value : {"long", "long again"}) {
        // Only TYPE becomes a type; the 300-byte X-PARAM does not appear in the expected dump
        // line.
        fixture.bytes += "X-LONG;X-PARAM=" + QByteArray(300, 'a') + ";TYPE=home:" + value + "\r\n";
        fixture.cards += u"X-LONG[home]="_s + QString::fromLatin1(value);
    }
    fixture.bytes += "END:VCARD\r\n";
    return fixture;
}

// Small files shaped like real exports, and what must be read from them.
std::vector<Fixture> fixtures()
{
    std::vector<Fixture> fixtures = {
        {"2.1 quoted-printable, ISO-8859-1, soft break",
         "BEGIN:VCARD\r\n"
         "VERSION:2.1\r\n"
         "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FCrgen;;;\r\n"
         "FN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:J=FCrgen M=FC=\r\n"
         "ller\r\n"
         "NOTE;ENCODING=QUOTED-PRINTABLE:Line one=0D=0ALine=20two=\r\n"
         "=3D=\r\n"
         "END:VCARD\r\n"
         "BEGIN:VCARD\r\n"
         "VERSION:2.1\r\n"
         "FN;CHARSET=UTF-8;QUOTED-PRINTABLE:Ren=C3=A9 =E2=82=AC\r\n"
         "NOTE;ENCODING=QUOTED-PRINTABLE:cut mid-escape =4\r\n"
         "NOTE;ENCODING=QUOTED-PRINTABLE:a soft break before the end=\r\n"
         "END:VCARD\r\n"_ba,
         {u"card 1"_s, u"N=Müller|Jürgen|||"_s, u"FN=Jürgen Müller"_s,
          u"NOTE=Line one\nLine two="_s, u"card 9"_s, u"FN=René €"_s, u"NOTE=cut mid-escape =4"_s,
          u"NOTE=a soft break before the end"_s},
         {}},
        {"2.1 bare types",
         "BEGIN:VCARD\r\n"
         "VERSION:2.1\r\n"
         "N:Doe;Jane\r\n"
         "TEL;CELL;PREF:+1 555 0100\r\n"
         "TEL;WORK;VOICE:555 0101\r\n"
         "ADR;HOME:;;1 Main St;Springfield;IL;62701;USA\r\n"
         "END:VCARD\r\n"_ba,
         {u"card 1"_s, u"N=Doe|Jane"_s, u"TEL[cell,pref]=+1 555 0100"_s,
          u"TEL[work,voice]=555 0101"_s, u"ADR[home]=||1 Main St|Springfield|IL|62701|USA"_s},
         {}},
        {"3.0 item groups, repeated and quoted types",
         "BEGIN:VCARD\r\n"
         "VERSION:3.0\r\n"
         "FN:Jane Doe\r\n"
         "item1.EMAIL;type=INTERNET;type=pref:jane@example.com\r\n"
         "item1.X-ABLabel:_$!<Other>!$_\r\n"
         "ITEM2.tel;TYPE=\"work,voice\":555 0102\r\n"
         "END:VCARD\r\n"_ba,
         {u"card 1"_s, u"FN=Jane Doe"_s, u"item1.EMAIL[internet,pref,other]=jane@example.com"_s,
          u"ITEM2.TEL[work,voice]=555 0102"_s},
         {}},
        // A label is a type of the properties of its group, and Apple's own properties what
        // they stand for; what has nothing to label stays as it is.
        {"Apple's labels and grouped properties",
         "BEGIN:VCARD\r\n"
         "VERSION:3.0\r\n"
         "FN:Jane Doe\r\n"
         "item1.TEL:555 0100\r\n"
         "item1.X-ABLabel:B\xC3\xBCro, Zentrale\r\n"
         "item2.TEL:555 0101\r\n"
         "ITEM2.X-ABLabel:_$!<Mobile>!$_\r\n"
         "item3.X-ABDATE;type=pref:2001-06-01\r\n"
         "item3.X-ABLabel:_$!<Anniversary>!$_\r\n"
         "item4.X-ABDATE:2010-01-01\r\n"
         "item4.X-ABLabel:Met\r\n"
         "item5.X-ABRELATEDNAMES:Mary Doe\r\n"
         "item5.X-ABLabel:_$!<Mother>!$_\r\n"
         "item6.ADR;type=HOME:;;1 Main St;Springfield;IL;62701;USA\r\n"
         "item6.X-ABADR:us\r\n"
         "item7.X-ABLabel:nothing to label\r\n"
         "X-ABLabel:in no group\r\n"
         "END:VCARD\r\n"_ba,
         {u"card 1"_s, u"FN=Jane Doe"_s, u"item1.TEL[büro zentrale]=555 0100"_s,
          u"item2.TEL[cell]=555 0101"_s, u"item3.ANNIVERSARY[pref]=2001-06-01"_s,
          u"item4.X-ABDATE[met]=2010-01-01"_s, u"item5.RELATED[mother]=Mary Doe"_s,
          u"item6.ADR[home]=||1 Main St|Springfield|IL|62701|USA"_s, u"X-ABLABEL=in no group"_s},
         {}},
        {"Android's own properties",
         "BEGIN:VCARD\r\n"
         "VERSION:2.1\r\n"
         "FN:Jane Doe\r\n"
         "BDAY:1980-02-03\r\n"
         "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Annie;1;;;;;;;;;;;;;\r\n"
         "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Smith;3;;;;;;;;;;;;;\r\n"
         "X-ANDROID-CUSTOM:vnd.android.cursor.item/relation;John Doe;14;;;;;;;;;;;;;\r\n"
         "X-ANDROID-CUSTOM:vnd.android.cursor.item/relation;Bob;0;Best Man;;;;;;;;;;;;\r\n"
         "X-ANDROID-CUSTOM:vnd.android.cursor.item/contact_event;2005-07-09;1;;;;;;;;;;;;;\r\n"
         "X-ANDROID-CUSTOM:vnd.android.cursor.item/contact_event;1980-02-03;3;;;;;;;;;;;;;\r\n"
         "X-ANDROID-CUSTOM:vnd.android.cursor.item/contact_event;1981-04-05;3;;;;;;;;;;;;;\r\n"
         "X-ANDROID-CUSTOM:vnd.android.cursor.item/contact_event;1999-01-01;2;;;;;;;;;;;;;\r\n"
         "X-ANDROID-CUSTOM:vnd.android.cursor.item/contact_event;2015-05-05;0;Moved;;;;;;;;;;;;\r\n"
         "X-ANDROID-CUSTOM:vnd.android.cursor.item/other;a\\;b;c\r\n"
         "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname\r\n"
         "END:VCARD\r\n"_ba,
         {u"card 1"_s, u"FN=Jane Doe"_s, u"BDAY=1980-02-03"_s, u"NICKNAME=Annie"_s,
          u"NICKNAME[maiden name]=Smith"_s, u"RELATED[spouse]=John Doe"_s,
          u"RELATED[best man]=Bob"_s, u"ANNIVERSARY=2005-07-09"_s, u"BDAY=1981-04-05"_s,
          u"X-ABDATE[other]=1999-01-01"_s, u"X-ABDATE[moved]=2015-05-05"_s,
          u"X-ANDROID-CUSTOM=vnd.android.cursor.item/other;a;b;c"_s,
          u"X-ANDROID-CUSTOM=vnd.android.cursor.item/nickname"_s},
         {}},
        {"folded with space and tab",
         "BEGIN:VCARD\r\n"
         "VERSION:3.0\r\n"
         "FN:Jane\r\n"
         " Doe\r\n"
         "NOTE:This is a lo\r\n"
         " ng note\r\n"
         "\t that goes on\r\n"
         "END:VCARD\r\n"_ba,
         {u"card 1"_s, u"FN=JaneDoe"_s, u"NOTE=This is a long note that goes on"_s},
         {}},
        {"2.1 folded at a space, which stays; not in a card without VERSION",
         "BEGIN:VCARD\r\n"
         "VERSION:2.1\r\n"
         "FN:Jane\r\n"
         " Doe\r\n"
         "NOTE:three\r\n"
         "\tparts\r\n"
         "  here\r\n"
         "END:VCARD\r\n"
         "BEGIN:VCARD\r\n"
         "FN:Ja\r\n"
         " ne\r\n"
         "END:VCARD\r\n"_ba,
         {u"card 1"_s, u"FN=Jane Doe"_s, u"NOTE=three\tparts  here"_s, u"card 9"_s, u"FN=Jane"_s},
         {}},
        {"CR line ends",
         "BEGIN:VCARD\rVERSION:3.0\rFN:Old Mac\rNOTE:a\r b\rEND:VCARD\r"
         "BEGIN:VCARD\rVERSION:3.0\rFN:Second\rEND:VCARD"_ba,
         {u"card 1"_s, u"FN=Old Mac"_s, u"NOTE=ab"_s, u"card 7"_s, u"FN=Second"_s},
         {}},
        {"LF line ends, byte order mark",
         "\xEF\xBB\xBF"
         "BEGIN:VCARD\nVERSION:4.0\nFN:Unix\nEND:VCARD\n"_ba,
         {u"card 1"_s, u"FN=Unix"_s},
         {}},
        {"4.0 telephone URIs",
         "BEGIN:VCARD\r\n"
         "VERSION:4.0\r\n"
         "FN:Tel Four\r\n"
         "TEL;VALUE=uri;TYPE=\"voice,home\":tel:+1-555-555-5555\r\n"
         "TEL;VALUE=uri;PREF=1;TYPE=cell:tel:+33-1-23-45\r\n"
         "TEL;VALUE=text:555 0103\r\n"
         "END:VCARD\r\n"_ba,
         {u"card 1"_s, u"FN=Tel Four"_s, u"TEL[voice,home]=+1-555-555-5555"_s,
          u"TEL[pref,cell]=+33-1-23-45"_s, u"TEL=555 0103"_s},
         {}},
        {"escapes",
         "BEGIN:VCARD\r\n"
         "VERSION:3.0\r\n"
         "FN:Escapes\r\n"
         "NOTE:a\\, b\\; c\\\\d\\ne\\Nf\r\n"
         "ORG:Acme\\, Inc.;Sales\\;Marketing\r\n"
         "ADR;TYPE=work:;;12 Rue X\\, Bât. B;Paris;;75001;France\r\n"
         "X-PATH:C:\\temp\\x\r\n"
         "END:VCARD\r\n"_ba,
         {u"card 1"_s, u"FN=Escapes"_s, u"NOTE=a, b; c\\d\ne\nf"_s,
          u"ORG=Acme, Inc.|Sales;Marketing"_s,
          u"ADR[work]=||12 Rue X, Bât. B|Paris||75001|France"_s, u"X-PATH=C:\\temp\\x"_s},
         {}},
        // Escapes are undone and structured values split on the bytes: what stands beside them,
        // a part's encoding and a word of eight bytes must not change what is read.
        {"escapes and parts beside characters of more than one byte",
         "BEGIN:VCARD\r\n"
         "VERSION:3.0\r\n"
         "NOTE:caf\xC3\xA9\\, cr\xC3\xA8me\\n\\q\xC3\xA9\\\xC3\xA9 ends with \\\r\n"
         "ADR:;;12345678;abcdefg\\;hijklmnop;\xC3\xA9;;\r\n"
         "ORG:\xEF\xBB\xBF"
         "Acme;\xEF\xBB\xBFSales\r\n"
         "N:Caf\xC3\xA9;\xE9t\xE9\\,x;;;\r\n"
         "X-LONG:abcdefghijklmnopqrstuvwxyz\\;0123456789\\\\\r\n"
         "END:VCARD\r\n"_ba,
         {u"card 1"_s, u"NOTE=caf\u00E9, cr\u00E8me\n\\q\u00E9\\\u00E9 ends with \\"_s,
          u"ADR=||12345678|abcdefg;hijklmnop|\u00E9||"_s, u"ORG=\uFEFFAcme|\uFEFFSales"_s,
          // Not UTF-8 as a whole, though its first part is: all of it is Windows-1252.
          u"N=Caf\u00C3\u00A9|\u00E9t\u00E9,x|||"_s,
          u"X-LONG=abcdefghijklmnopqrstuvwxyz;0123456789\\"_s},
         {}},
        {"parameters in and out of quotes, spaced, empty, and names without a property",
         "BEGIN:VCARD\r\n"
         "VERSION:3.0\r\n"
         "TEL;X-NOTE=\"a;b\";TYPE=\"work,main\",voice:1\r\n"
         "TEL;type = CELL ;TYPE=home:2\r\n"
         "EMAIL;\"TYPE\"=x:3\r\n"
         "item1.TEL;TYPE=a,,b;PREF=1:4\r\n"
         "item1.:5\r\n"
         ";TYPE=x:6\r\n"
         "TEL;TYPE=home;:7\r\n"
         "END:VCARD\r\n"_ba,
         {u"card 1"_s, u"TEL[work,main,voice]=1"_s, u"TEL[cell,home]=2"_s, u"EMAIL=3"_s,
          u"item1.TEL[a,b,pref]=4"_s, u"TEL[home]=7"_s},
         {}},
        {"missing END:VCARD",
         "BEGIN:VCARD\r\n"
         "VERSION:3.0\r\n"
         "FN:Lost\r\n"
         "BEGIN:VCARD\r\n"
         "VERSION:3.0\r\n"
         "FN:Kept\r\n"
         "END:VCARD\r\n"
         "BEGIN:VCARD\r\n"
         "FN:Cut at the end\r\n"_ba,
         {u"card 4"_s, u"FN=Kept"_s},
         {u"1: "_s + kUnfinished, u"8: "_s + kUnfinished}},
        {"junk and blank lines between cards, any case",
         "Exported by an address book\r\n"
         "\r\n"
         "begin:vcard\r\n"
         "version:3.0\r\n"
         "\r\n"
         "fn:Lower Case\r\n"
         "end:vcard\r\n"
         "--\r\n"
         "FN:outside any card\r\n"
         "END:VCARD\r\n"
         "  BEGIN:VCARD  \r\n"
         "FN:Second\r\n"
         "a line that is no property\r\n"
         "END:VCARD\r\n"_ba,
         {u"card 3"_s, u"FN=Lower Case"_s, u"card 11"_s, u"FN=Second"_s},
         {}},
        {"not UTF-8, no charset",
         "BEGIN:VCARD\r\n"
         "VERSION:3.0\r\n"
         "FN:Ren\xE9 \x80 \x93\r\n"
         "NOTE:caf\xC3\xA9\r\n"
         "END:VCARD\r\n"_ba,
         {u"card 1"_s, u"FN=René € “"_s, u"NOTE=café"_s},
         {}},
        {"a charset the decoder knows",
         "BEGIN:VCARD\r\n"
         "VERSION:2.1\r\n"
         "N;CHARSET=windows-1251:\xCF\xE5\xF2\xF0\xEE\xE2;\xC8\xE2\xE0\xED\r\n"
         "FN;CHARSET=KOI8-R;ENCODING=QUOTED-PRINTABLE:=E9=D7=C1=CE\r\n"
         "END:VCARD\r\n"_ba,
         {u"card 1"_s, u"N=Петров|Иван"_s, u"FN=Иван"_s},
         {}},
        {"unknown charset",
         "BEGIN:VCARD\r\n"
         "VERSION:2.1\r\n"
         "FN;CHARSET=X-NO-SUCH-SET:Zo\xEB\r\n"
         "NOTE;CHARSET=X-NO-SUCH-SET:Zo\xC3\xAB\r\n"
         "END:VCARD\r\n"_ba,
         {u"card 1"_s, u"FN=Zoë"_s, u"NOTE=Zoë"_s},
         {u"3: an unknown character set \"X-NO-SUCH-SET\", read as UTF-8 or Windows-1252"_s,
          u"4: an unknown character set \"X-NO-SUCH-SET\", read as UTF-8 or Windows-1252"_s}},
        {"photos as binary",
         "BEGIN:VCARD\r\n"
         "VERSION:2.1\r\n"
         "FN:Pictured\r\n"
         "PHOTO;ENCODING=BASE64;TYPE=JPEG:/9j/4AAQSkZJRgABAQ\r\n"
         "  AAAQABAAD/2wBDAAgGBg\r\n"
         "\r\n"
         "LOGO;TYPE=GIF;BASE64:R0lGODlh\r\n"
         "END:VCARD\r\n"
         "BEGIN:VCARD\r\n"
         "VERSION:3.0\r\n"
         "FN:Pictured\r\n"
         "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRg==\r\n"
         "END:VCARD\r\n"
         "BEGIN:VCARD\r\n"
         "VERSION:4.0\r\n"
         "FN:Pictured\r\n"
         "PHOTO:data:image/jpeg;base64,/9j/4AAQ\r\n"
         "LOGO;VALUE=uri:http://example.com/logo.png\r\n"
         "END:VCARD\r\n"_ba,
         {u"card 1"_s, u"FN=Pictured"_s, u"PHOTO[jpeg] binary"_s, u"LOGO[gif] binary"_s,
          u"card 9"_s, u"FN=Pictured"_s, u"PHOTO[jpeg] binary"_s, u"card 14"_s, u"FN=Pictured"_s,
          u"PHOTO binary"_s, u"LOGO=http://example.com/logo.png"_s},
         {}},
        {"folded lines, then a line alone, then folded again",
         "BEGIN:VCARD\r\n"
         "VERSION:3.0\r\n"
         "NOTE:a long note on two li\r\n"
         " nes\r\n"
         "FN:Jane\r\n"
         "TITLE:Bo\r\n"
         " ss\r\n"
         "END:VCARD\r\n"_ba,
         {u"card 1"_s, u"NOTE=a long note on two lines"_s, u"FN=Jane"_s, u"TITLE=Boss"_s},
         {}},
        {"empty file", QByteArray(), {}, {}},
    };
    // The generated fixtures go last, so every test that loops over fixtures() covers them too.
    fixtures.push_back(manyListsOfTypes());
    fixtures.push_back(manyHeaders());
    return fixtures;
}

// The writer leaves binary properties out, so a round trip can only be compared against the text
// properties of the original card.
std::vector<Format::Property> textProperties(const Format::Contact& contact)
{
    std::vector<Format::Property> properties;
    for (const Format::Property& property : contact.properties) {
        if (!property.binary)
            properties.push_back(property);
    }
    return properties;
}

// The file's bytes fed to the vCard reader in pieces (see ReadInPieces).
Format::ReadResult readInPieces(QByteArrayView bytes, qsizetype size)
{
    // A fresh Reader for each call, so no state is carried over from an earlier read.
    Format::VCard::Reader reader;
    return ReadInPieces(reader, bytes, size);
}

// Group, name, types and values in one string, so that QCOMPARE on two lists shows which property
// differs; the binary flag is not part of it.
QString describe(const Format::Property& p)
{
    return QString::fromLatin1(p.group) + u'.' + p.name + u'[' + p.types.join(u',') + u"]="_s +
           p.values.join(u'|');
}

} // namespace

class tst_VCard : public QObject
{
    Q_OBJECT

private slots:
    void readsRealExports_data();
    void readsRealExports();
    void roundTrip_data();
    void roundTrip();
    void writesCards_data();
    void writesCards();
    void foldsWithoutSplittingCharacters_data();
    void foldsWithoutSplittingCharacters();
    void labelsStayWithTheirPropertyOnCardAndExport_data();
    void labelsStayWithTheirPropertyOnCardAndExport();
    void readInPiecesAsWhole_data();
    void readInPiecesAsWhole();
    void largeInput_data();
    void largeInput();
    void aCardOfTooManyPropertiesIsPassedOver();
    void damagedInputIsReadSafely();
};

void tst_VCard::readsRealExports_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<QStringList>("problems");
    for (const Fixture& fixture : fixtures())
        QTest::newRow(fixture.name) << fixture.bytes << fixture.cards << fixture.problems;
}

void tst_VCard::readsRealExports()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, cards);
    QFETCH(QStringList, problems);
    // The whole buffer is read in one call, the standard that readInPiecesAsWhole compares
    // piecewise reading against.
    const Format::ReadResult result = Format::VCard::Read(bytes);
    QCOMPARE(dump(result.contacts), cards);
    // The leading :: reaches the helper, because the fetched local QStringList named problems
    // hides it here.
    QCOMPARE(::problems(result), problems);
}

void tst_VCard::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Version>("version");
    for (const Fixture& fixture : fixtures()) {
        // Every fixture is written in both versions, so every round trip runs twice.
        QTest::addRow("%s, 3.0", fixture.name) << fixture.bytes << Version::V3;
        QTest::addRow("%s, 4.0", fixture.name) << fixture.bytes << Version::V4;
    }
}

// Every text property comes back as it was; FN, and N for 3.0, come first where the card had
// none.
void tst_VCard::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Version, version);
    const std::vector<Format::Contact> original = Format::VCard::Read(bytes).contacts;
    const QByteArray written = Format::VCard::Write(original, version);
    const Format::ReadResult again = Format::VCard::Read(written);
    // Whatever the writer makes of a fixture, damaged ones included, must read back without a
    // single problem.
    QVERIFY(again.problems.empty());
    // Card counts match even for the empty file and for fixtures whose unfinished cards were
    // dropped on the first read, because only read cards are written.
    QCOMPARE(again.contacts.size(), original.size());
    for (size_t c = 0; c < original.size(); ++c) {
        QStringList expected;
        QStringList actual;
        // Looks in the card as first read, not in the card read back, to know whether the writer
        // had to add a property.
        const auto has = [&](const QString& name) {
            for (const Format::Property& p : original[c].properties) {
                if (p.name == name)
                    return true;
            }
            return false;
        };
        std::vector<Format::Property> back = again.contacts[c].properties;
        // An added FN comes before everything else, so it is checked and removed before the N test
        // looks at the front.
        if (!has(u"FN"_s)) {
            QVERIFY(!back.empty() && back.front().name == u"FN"_s);
            back.erase(back.begin());
        }
        // In 3.0 a missing N is added with five empty components, right after an added FN; 4.0
        // adds no N.
        if (version == Version::V3 && !has(u"N"_s)) {
            QVERIFY(!back.empty() && back.front().name == u"N"_s);
            QCOMPARE(back.front().values, QStringList(5, QString()));
            back.erase(back.begin());
        }
        // The original's text properties in their order must equal what remains after the added FN
        // and N are removed, groups and types included.
        for (const Format::Property& p : textProperties(original[c]))
            expected.append(describe(p));
        for (const Format::Property& p : back)
            actual.append(describe(p));
        QCOMPARE(actual, expected);
    }
}

void tst_VCard::writesCards_data()
{
    QTest::addColumn<QList<Format::Property>>("properties");
    QTest::addColumn<Version>("version");
    QTest::addColumn<QByteArray>("written");
    using P = Format::Property;
    const QStringList noTypes;
    // The added FN is built from N's components as prefix, given, additional and family name:
    // Doe;Jane;Q.;Dr. gives "Dr. Jane Q. Doe", written before N.
    QTest::newRow("3.0 adds FN from N, keeps groups and types")
        << QList<P>{{{}, u"N"_s, noTypes, {u"Doe"_s, u"Jane"_s, u"Q."_s, u"Dr."_s, u""_s}, false},
                    {"item1", u"TEL"_s, {u"cell"_s, u"work"_s}, {u"+1 555"_s}, false}}
        << Version::V3
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Dr. Jane Q. Doe\r\nN:Doe;Jane;Q.;Dr.;\r\n"
           "item1.TEL;TYPE=cell,work:+1 555\r\nEND:VCARD\r\n"_ba;
    // When only N is added it comes before the card's own FN, as the first line after VERSION.
    QTest::newRow("3.0 adds an empty N, 4.0 does not")
        << QList<P>{{{}, u"FN"_s, noTypes, {u"Acme"_s}, false}} << Version::V3
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:Acme\r\nEND:VCARD\r\n"_ba;
    // With neither N nor FN, the FN is taken from ORG's first component, "Acme".
    QTest::newRow("4.0 adds FN from ORG")
        << QList<P>{{{}, u"ORG"_s, noTypes, {u"Acme"_s, u"Sales"_s}, false}} << Version::V4
        << "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Acme\r\nORG:Acme;Sales\r\nEND:VCARD\r\n"_ba;
    // In a text value ',' and '\' are escaped but ';' is not, while each of LF, CR LF and CR
    // becomes the two characters \n; inside a structured ADR part both ',' and ';' are escaped.
    QTest::newRow("escaping")
        << QList<P>{{{}, u"FN"_s, noTypes, {u"a,b;c\\d"_s}, false},
                    {{}, u"NOTE"_s, noTypes, {u"one\ntwo\r\nthree\rfour"_s}, false},
                    {{}, u"ADR"_s, {u"home"_s}, {u""_s, u""_s, u"1, Main; St"_s}, false}}
        << Version::V4
        << "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:a\\,b;c\\\\d\r\nNOTE:one\\ntwo\\nthree\\nfour\r\n"
           "ADR;TYPE=home:;;1\\, Main\\; St\r\nEND:VCARD\r\n"_ba;
    // Both versions alike: "," escaped in text, ";" only inside a structured value.
    QTest::newRow("escaping, 3.0")
        << QList<P>{{{}, u"FN"_s, noTypes, {u"a,b;c\\d"_s}, false},
                    {{}, u"N"_s, noTypes, {u"O;Brien"_s, u"A,B"_s, {}, {}, {}}, false}}
        << Version::V3
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:a\\,b;c\\\\d\r\nN:O\\;Brien;A\\,B;;;\r\n"
           "END:VCARD\r\n"_ba;
    // NICKNAME and CATEGORIES are lists, so their commas stay unescaped in both versions and a ';'
    // in CATEGORIES stays as it is.
    const QList<P> lists = {{{}, u"FN"_s, noTypes, {u"Jim"_s}, false},
                            {{}, u"NICKNAME"_s, noTypes, {u"Jim,Jimmie"_s}, false},
                            {{}, u"CATEGORIES"_s, noTypes, {u"Friends,Work;Gym"_s}, false}};
    QTest::newRow("a list keeps its commas, 3.0")
        << lists << Version::V3
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:Jim\r\nNICKNAME:Jim,Jimmie\r\n"
           "CATEGORIES:Friends,Work;Gym\r\nEND:VCARD\r\n"_ba;
    QTest::newRow("a list keeps its commas, 4.0")
        << lists << Version::V4
        << "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Jim\r\nNICKNAME:Jim,Jimmie\r\n"
           "CATEGORIES:Friends,Work;Gym\r\nEND:VCARD\r\n"_ba;
    // In 3.0 the URL is written as a URI with only '\' doubled; 4.0 also escapes its comma, as the
    // two rows below expect.
    const QList<P> web = {{{}, u"FN"_s, noTypes, {u"W"_s}, false},
                          {{}, u"URL"_s, noTypes, {u"https://x.example/a,b;c?d\\e"_s}, false}};
    QTest::newRow("a web address is a URI in 3.0")
        << web << Version::V3
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:W\r\n"
           "URL:https://x.example/a,b;c?d\\\\e\r\nEND:VCARD\r\n"_ba;
    QTest::newRow("a web address escapes its commas in 4.0")
        << web << Version::V4
        << "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:W\r\n"
           "URL:https://x.example/a\\,b;c?d\\\\e\r\nEND:VCARD\r\n"_ba;
    // A pref type is kept in TYPE for 3.0 but becomes PREF=1 in 4.0 at the place where it stood,
    // splitting the TYPE list; a BDAY that is no date needs VALUE=text in 4.0 only.
    const QList<P> preferred = {{{}, u"FN"_s, noTypes, {u"P"_s}, false},
                                {{}, u"TEL"_s, {u"cell"_s, u"pref"_s, u"work"_s}, {u"1"_s}, false},
                                {{}, u"EMAIL"_s, {u"pref"_s}, {u"p@x.example"_s}, false},
                                {{}, u"BDAY"_s, noTypes, {u"in May"_s}, false},
                                {{}, u"ANNIVERSARY"_s, noTypes, {u"2001-06-01"_s}, false}};
    QTest::newRow("3.0: preferred is a type; a birthday as it is")
        << preferred << Version::V3
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:P\r\nTEL;TYPE=cell,pref,work:1\r\n"
           "EMAIL;TYPE=pref:p@x.example\r\nBDAY:in May\r\nANNIVERSARY:2001-06-01\r\n"
           "END:VCARD\r\n"_ba;
    QTest::newRow("4.0: preferred is PREF=1, in its place; a birthday that is no date is text")
        << preferred << Version::V4
        << "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:P\r\nTEL;TYPE=cell;PREF=1;TYPE=work:1\r\n"
           "EMAIL;PREF=1:p@x.example\r\nBDAY;VALUE=text:in May\r\nANNIVERSARY:2001-06-01\r\n"
           "END:VCARD\r\n"_ba;
    // In 3.0 PHOTO is marked VALUE=uri and KEY VALUE=text; in 4.0 both are written without a VALUE
    // parameter.
    const QList<P> addressed = {{{}, u"FN"_s, noTypes, {u"A"_s}, false},
                                {{}, u"PHOTO"_s, noTypes, {u"https://x.example/a.jpg"_s}, false},
                                {{}, u"KEY"_s, noTypes, {u"https://x.example/a.asc"_s}, false}};
    QTest::newRow("3.0 says a picture is an address, a key text")
        << addressed << Version::V3
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:A\r\n"
           "PHOTO;VALUE=uri:https://x.example/a.jpg\r\nKEY;VALUE=text:https://x.example/a.asc\r\n"
           "END:VCARD\r\n"_ba;
    QTest::newRow("4.0 takes them as addresses by itself")
        << addressed << Version::V4
        << "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:A\r\nPHOTO:https://x.example/a.jpg\r\n"
           "KEY:https://x.example/a.asc\r\nEND:VCARD\r\n"_ba;
    // A binary PHOTO, a VERSION property and a name with a space are all left out, leaving FN
    // alone.
    QTest::newRow("binary and misnamed properties left out")
        << QList<P>{{{}, u"FN"_s, noTypes, {u"X"_s}, false},
                    {{}, u"PHOTO"_s, {u"jpeg"_s}, {u"/9j/"_s}, true},
                    {{}, u"VERSION"_s, noTypes, {u"2.1"_s}, false},
                    {{}, u"BAD NAME"_s, noTypes, {u"x"_s}, false}}
        << Version::V4 << "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:X\r\nEND:VCARD\r\n"_ba;
}

void tst_VCard::writesCards()
{
    QFETCH(QList<Format::Property>, properties);
    QFETCH(Version, version);
    QFETCH(QByteArray, written);
    Format::Contact contact;
    // Properties come as a QList for the test column and are copied into the contact's vector.
    contact.properties.assign(properties.cbegin(), properties.cend());
    QCOMPARE(Format::VCard::Write({contact}, version), written);
}

void tst_VCard::foldsWithoutSplittingCharacters_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<Version>("version");
    // One character each of one to four UTF-8 octets, so that a fold might fall inside a character
    // of every width.
    const std::pair<const char*, QString> characters[] = {
        {"one octet", u"a"_s},
        {"two octets", u"é"_s},
        {"three octets", u"€"_s},
        {"four octets", u"\U0001D11E"_s},
    };
    for (const auto& [name, character] : characters) {
        QTest::addRow("%s, 3.0", name) << character << Version::V3;
        QTest::addRow("%s, 4.0", name) << character << Version::V4;
    }
}

void tst_VCard::foldsWithoutSplittingCharacters()
{
    QFETCH(QString, character);
    QFETCH(Version, version);
    // Lengths around the fold, so that each character lands on the 75th octet once.
    for (int count = 1; count < 120; ++count) {
        const QString value = character.repeated(count);
        Format::Contact contact;
        contact.properties.push_back({{}, u"NOTE"_s, {}, {value}, false});
        contact.properties.push_back({{}, u"FN"_s, {}, {u"x"_s}, false});
        // A type's letters outside ASCII are folded whole too.
        const QString type = QString(count, u'ü');
        contact.properties.push_back({{}, u"EMAIL"_s, {type}, {u"a@b.example"_s}, false});
        const QByteArray written = Format::VCard::Write({contact}, version);
        QVERIFY(written.endsWith("\r\n"));
        // The final CR LF is chopped before splitting on LF, so that each piece except the last
        // must still end in CR, which means every line ended with CR LF.
        const QList<QByteArray> lines = written.chopped(2).split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            QVERIFY2(line.endsWith('\r') || i == lines.size() - 1, line.constData());
            const QByteArray bare = line.endsWith('\r') ? line.chopped(1) : line;
            // The length is measured without the CR, so a line holds at most 75 octets, the
            // continuation's leading space included.
            QVERIFY2(bare.size() <= 75, bare.constData());
            // Invalid UTF-8 would not survive decoding and encoding unchanged, so equality shows
            // that no character was split at a fold.
            QVERIFY2(QString::fromUtf8(bare).toUtf8() == bare, bare.constData()); // whole chars
            // No value or type here holds a space, so a line that starts with two spaces would
            // mean the writer put in an extra one.
            QVERIFY(!bare.startsWith("  "));
        }
        const Format::ReadResult back = Format::VCard::Read(written);
        QCOMPARE(back.contacts.size(), size_t(1));
        const auto note =
            std::find_if(back.contacts[0].properties.begin(), back.contacts[0].properties.end(),
                         [](const Format::Property& p) { return p.name == u"NOTE"_s; });
        QVERIFY(note != back.contacts[0].properties.end());
        QCOMPARE(note->values, QStringList{value});
        // EMAIL was pushed last and the writer only adds properties ahead of the card's own, so
        // back() is the EMAIL; its type must come back unchanged.
        QCOMPARE(back.contacts[0].properties.back().types, QStringList{type});
    }
}

void tst_VCard::labelsStayWithTheirPropertyOnCardAndExport_data()
{
    QTest::addColumn<QByteArray>("property"); // with its label, in a card of Jane's
    QTest::addColumn<QString>("card");        // the card's line
    QTest::addColumn<QByteArray>("exported"); // its line in a 4.0 export of that card
    // Each row gives the card line CardOf must show and the line a 4.0 export must hold: the label
    // becomes a TYPE, or the property takes the name the label stands for, as ANNIVERSARY does for
    // the dated row.
    QTest::newRow("Apple's label")
        << "item1.EMAIL;type=INTERNET:a@b.example\r\nitem1.X-ABLabel:_$!<Other>!$_\r\n"_ba
        << u"E-mail (other): a@b.example"_s << "EMAIL;TYPE=other:a@b.example"_ba;
    QTest::newRow("a label of the user's own")
        << "item1.TEL:555 0100\r\nitem1.X-ABLabel:B\xC3\xBCro Zentrale\r\n"_ba
        << u"Phone (büro zentrale): 555 0100"_s << "TEL;TYPE=b\xC3\xBCro zentrale:555 0100"_ba;
    QTest::newRow("Apple's anniversary")
        << "item2.X-ABDATE:2001-06-01\r\nitem2.X-ABLabel:_$!<Anniversary>!$_\r\n"_ba
        << u"Anniversary: 2001-06-01"_s << "ANNIVERSARY:2001-06-01"_ba;
    QTest::newRow("Android's relation")
        << "X-ANDROID-CUSTOM:vnd.android.cursor.item/relation;Mary Doe;8;;;;;;;;;;;;;\r\n"_ba
        << u"RELATED (mother): Mary Doe"_s << "RELATED;TYPE=mother;VALUE=text:Mary Doe"_ba;
    QTest::newRow("Android's nickname")
        << "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Annie;1;;;;;;;;;;;;;\r\n"_ba
        << u"Nickname: Annie"_s << "NICKNAME:Annie"_ba;
    // Such a line on a card (typed, or imported before) is the card's, and stays so.
    QTest::newRow("a card's line of Android's")
        << "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname\\;Annie\\;1\r\n"_ba
        << u"X-ANDROID-CUSTOM: vnd.android.cursor.item/nickname;Annie;1"_s
        << "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname\\;Annie\\;1"_ba;
}

// The card shows a label as a type of its property, and an export of that card says it again.
void tst_VCard::labelsStayWithTheirPropertyOnCardAndExport()
{
    QFETCH(QByteArray, property);
    QFETCH(QString, card);
    QFETCH(QByteArray, exported);
    // The property is wrapped in a 3.0 card that already has FN, so no FN is added and the card's
    // line stands on its own.
    const Format::ReadResult read = Format::VCard::Read(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jane\r\n" + property + "END:VCARD\r\n");
    QCOMPARE(read.contacts.size(), size_t(1));
    const Format::CardLayout::Card made = Format::CardLayout::CardOf(read.contacts[0]);
    QCOMPARE(made.text, card);

    // ContactOf turns the card's name and text back into a contact, the way an edited card is
    // exported.
    Format::Contact back = Format::CardLayout::ContactOf(made.name, made.text);
    // The card's saved text travels too; what is looked at here is the line of the property.
    back.properties.erase(std::remove_if(back.properties.begin(), back.properties.end(),
                                         [](const Format::Property& p) {
                                             return p.name == Format::CardLayout::CardTextProperty;
                                         }),
                          back.properties.end());
    const QByteArray written = Format::VCard::Write({back}, Version::V4);
    // The expected line has to stand between two CR LFs, so the match is a whole line and not part
    // of a longer one.
    QVERIFY2(written.contains("\r\n" + exported + "\r\n"), written.constData());
    const Format::ReadResult again = Format::VCard::Read(written);
    QCOMPARE(again.contacts.size(), size_t(1));
    // Reading the export again must give the same card text, so the label goes through a second
    // trip too.
    QCOMPARE(Format::CardLayout::CardOf(again.contacts[0]).text, card);
}

void tst_VCard::readInPiecesAsWhole_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Every fixture, plus the inputs below, which place piece ends at awkward points.
    for (const Fixture& fixture : fixtures())
        QTest::newRow(fixture.name) << fixture.bytes;
    // Where a piece may end: inside a marker, between CR and LF, inside a line never ended.
    QTest::newRow("lines outside cards, the last never ended")
        << "junk\r\nBEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\nBEGIN:VCAR more junk"_ba;
    QTest::newRow("a card never ended, then one that is")
        << "BEGIN:VCARD\r\nFN:A\r\nBEGIN:VCARD\r\nFN:B\r\nEND:VCARD\r\n"_ba;
    QTest::newRow("lines ended by CR alone, by LF alone and by CR LF")
        << "BEGIN:VCARD\rFN:A\rEND:VCARD\r\r\nBEGIN:VCARD\nFN:B\r\nEND:VCARD"_ba;
    QTest::newRow("an indented BEGIN in a card goes on the line above")
        << "BEGIN:VCARD\r\nNOTE:a\r\n BEGIN:VCARD\r\nFN:B\r\nEND:VCARD\r\n"_ba;
    QTest::newRow("an indented BEGIN outside cards begins one")
        << "x\r\n  begin:vcard  \r\nFN:A\r\n end:vcard\r\nEND:VCARD\r\n"_ba;
    QTest::newRow("a soft line break before END")
        << "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;ENCODING=QUOTED-PRINTABLE:a=\r\nEND:VCARD\r\n"_ba;
}

// Fed in pieces cut anywhere, the reader gives what reading the whole gives, lines included.
void tst_VCard::readInPiecesAsWhole()
{
    QFETCH(QByteArray, bytes);
    const Format::ReadResult whole = Format::VCard::Read(bytes);
    // The sizes include 1, so that every byte boundary is a piece end, a few small odd sizes, and
    // 0.
    for (const qsizetype size : {1, 2, 3, 7, 64, 0}) {
        const Format::ReadResult pieces = readInPieces(bytes, size);
        // dump includes each card's BEGIN line, so line counting across piece ends is checked as
        // well as the properties.
        QCOMPARE(dump(pieces.contacts), dump(whole.contacts));
        QCOMPARE(problems(pieces), problems(whole));
    }
}

void tst_VCard::largeInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("properties");
    QTest::addColumn<qsizetype>("firstValueSize");
    const QByteArray begin = "BEGIN:VCARD\r\nVERSION:3.0\r\n"_ba;
    const QByteArray end = "END:VCARD\r\n"_ba;
    // The first value's expected size is checked so that a long line is neither cut short nor
    // padded.
    QTest::newRow("a 10 MB line") << begin + "NOTE:" + QByteArray(10'000'000, 'x') + "\r\n" + end
                                  << 1 << qsizetype(10'000'000);
    // A binary value is expected with a first value of size 0, so the 10 MB of base64 do not
    // appear in values.
    QTest::newRow("a 10 MB photo")
        << begin + "PHOTO;ENCODING=b:" + QByteArray(10'000'000, 'A') + "\r\n" + end << 1
        << qsizetype(0);
    // 10,000 properties each read as "555", so the first value has 3 characters.
    QTest::newRow("10,000 properties")
        << begin + "TEL;TYPE=cell:555\r\n"_ba.repeated(10'000) + end << 10'000 << qsizetype(3);
    // "ab=" plus a line end repeated 100,000 times, then "c": each soft break joins the lines, so
    // the value is 2 × 100,000 + 1 = 200,001 characters.
    QTest::newRow("100,000 soft line breaks")
        << begin + "NOTE;QUOTED-PRINTABLE:" + "ab=\r\n"_ba.repeated(100'000) + "c\r\n" + end << 1
        << qsizetype(200'001);
    // Each fold's leading space is removed in 3.0, so again "ab" 100,000 times plus "c", 200,001
    // characters.
    QTest::newRow("100,000 folded lines")
        << begin + "NOTE:" + "ab\r\n "_ba.repeated(100'000) + "c\r\n" + end << 1
        << qsizetype(200'001);
    // A value of only ';' splits into empty components, the first of which has size 0.
    QTest::newRow("a million components")
        << begin + "ADR:" + QByteArray(1'000'000, ';') + "\r\n" + end << 1 << qsizetype(0);
}

void tst_VCard::largeInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, properties);
    QFETCH(qsizetype, firstValueSize);
    const Format::ReadResult result = Format::VCard::Read(bytes);
    // None of these sizes may be reported as a problem.
    QVERIFY(result.problems.empty());
    QCOMPARE(result.contacts.size(), size_t(1));
    QCOMPARE(int(result.contacts[0].properties.size()), properties);
    // values.first() assumes the first property has at least one value, which every row above
    // gives.
    QCOMPARE(result.contacts[0].properties[0].values.first().size(), firstValueSize);
}

void tst_VCard::aCardOfTooManyPropertiesIsPassedOver()
{
    const QByteArray begin = "BEGIN:VCARD\r\nVERSION:3.0\r\n"_ba;
    const QByteArray end = "END:VCARD\r\n"_ba;
    // 100,000 properties are read; one more, and the card is passed over, not the next.
    const QByteArray bytes = begin + "TEL:1\r\n"_ba.repeated(100'000) + end + begin +
                             "TEL:1\r\n"_ba.repeated(100'001) + end + begin + "FN:Jane\r\n" + end;
    const Format::ReadResult result = Format::VCard::Read(bytes);
    // The problem is reported at the BEGIN line of the card that was passed over.
    QCOMPARE(problems(result),
             QStringList{u"100004: a card of more than 100,000 properties; it was passed over"_s});
    QCOMPARE(result.contacts.size(), std::size_t(2));
    QCOMPARE(result.contacts[0].properties.size(), std::size_t(100'000));
    // Only the first and third cards are kept, and the third keeps its own BEGIN line, so skipping
    // the large card did not upset the line count.
    QCOMPARE(result.contacts[1].line, 200'008);
    QCOMPARE(result.contacts[1].properties.at(0).values, QStringList{u"Jane"_s});
}

// Cut, damaged and random input: whatever is read has sensible lines, and what is read can be
// written and read back whole.
void tst_VCard::damagedInputIsReadSafely()
{
    std::vector<QByteArray> inputs;
    // A fixed seed, so every run builds the same inputs and any failure repeats.
    QRandomGenerator random(20261213);
    for (const Fixture& fixture : fixtures()) {
        // Every prefix of every fixture, from empty up to one byte short of the whole.
        for (qsizetype cut = 0; cut < fixture.bytes.size(); ++cut)
            inputs.push_back(fixture.bytes.first(cut));
        // The empty fixture is skipped, because bounded needs a size above zero to pick a
        // position.
        for (int n = 0; n < 50 && !fixture.bytes.isEmpty(); ++n) {
            QByteArray damaged = fixture.bytes;
            for (int k = 0; k < 4; ++k)
                damaged[random.bounded(damaged.size())] = char(random.bounded(256));
            inputs.push_back(damaged);
        }
    }
    // Markers, separators, quotes, escapes, spaces, tabs and some non-ASCII bytes, so that random
    // strings hit the parser's special cases often.
    const QByteArray alphabet = "BEGIN:VCARD\r\nEND:VCARD\r\n;:,=\"\\ \t.\xC3\xA9\x80"_ba;
    for (int n = 0; n < 300; ++n) {
        QByteArray bytes;
        const int size = random.bounded(400);
        for (int k = 0; k < size; ++k) {
            // Even rounds draw from the alphabet and odd rounds from all 256 byte values.
            bytes += n % 2 ? char(random.bounded(256)) : alphabet[random.bounded(alphabet.size())];
        }
        inputs.push_back(bytes);
    }
    for (const QByteArray& bytes : inputs) {
        const Format::ReadResult result = Format::VCard::Read(bytes);
        // CR and LF are counted apart, so a CR LF counts twice; this is an upper bound on any line
        // number the reader may give.
        const int lines = int(bytes.count('\n') + bytes.count('\r')) + 1;
        for (const Format::Contact& contact : result.contacts)
            QVERIFY(contact.line >= 1 && contact.line <= lines);
        for (const Format::Problem& problem : result.problems)
            QVERIFY(problem.line >= 1 && problem.line <= lines);
        // The same input fed through readInPieces with size 0 must give equal contacts and
        // problems; the percent-encoded bytes identify the input that failed.
        const Format::ReadResult pieces = readInPieces(bytes, 0);
        QVERIFY2(pieces.contacts == result.contacts && pieces.problems == result.problems,
                 bytes.toPercentEncoding().constData());
        // Whatever was read, however damaged, must be written in both versions and read back with
        // no problems and the same number of cards.
        for (const Version version : {Version::V3, Version::V4}) {
            const Format::ReadResult again =
                Format::VCard::Read(Format::VCard::Write(result.contacts, version));
            QVERIFY2(again.problems.empty(), bytes.toPercentEncoding().constData());
            QCOMPARE(again.contacts.size(), result.contacts.size());
        }
    }
}

QTEST_APPLESS_MAIN(tst_VCard)
#include "tst_vcard.moc"
