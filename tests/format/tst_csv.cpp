/*
 * Tests the CSV reader and writer in Format::Csv. One set of tests reads exports of several
 * address-book layouts into contacts of vCard-style properties, and checks the problems reported
 * and their line numbers. Another set writes Google-style columns and reads them back, either
 * directly or through CardLayout's card text. The helpers turn contacts into sorted "index
 * NAME[types]=values" lines, so each table row can be compared as plain text. cellsByColumn parses
 * written bytes apart from the reader, so the writer's column choice is checked on its own. Qt
 * runs each _data slot first to fill a table, then runs the matching slot once per row, fetching
 * that row's columns.
 */
#include "format/Csv.h"

#include "format/CardLayout.h"

#include <QHash>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <iterator>
#include <utility>

using namespace Qt::StringLiterals;
using Format::Contact;
using Format::Property;

namespace {

// Every property of every contact as "contact NAME[types]=value;value", sorted, so that a table
// row reads like the card it expects. Types are sorted: their order carries no meaning.
QStringList render(const std::vector<Contact>& contacts)
{
    // Lines from every contact go into one list; the index prefix below keeps them apart after
    // sorting.
    QStringList lines;
    // The prefix is the contact's position in the vector, not the file line it came from, so
    // expected tables number contacts 0, 1, 2 regardless of blank lines.
    for (std::size_t i = 0; i < contacts.size(); ++i) {
        for (const Property& p : contacts[i].properties) {
            // A copy is sorted because contacts is const; for TEL with types {work, fax} the line
            // becomes "0 TEL[fax,work]=...".
            QStringList types = p.types;
            types.sort();
            QString line = QString::number(i) + u' ' + p.name;
            // A property without types gets no brackets at all, which is why expectations read "0
            // FN=Ann" rather than "0 FN[]=Ann".
            if (!types.isEmpty())
                line += u'[' + types.join(u',') + u']';
            // Values join with ';', so N with the five values Lee, Ann, May, "", "" renders as
            // "N=Lee;Ann;May;;" with two trailing separators for the empty parts.
            line += u'=' + p.values.join(u';');
            lines.append(line);
        }
    }
    // Sorting makes the order of properties within a contact irrelevant; the sort is lexical, so
    // "10 …" would precede "2 …", which is harmless because both sides of every comparison are
    // sorted the same way.
    lines.sort();
    return lines;
}

// Builds the failure message for QVERIFY2: one "line: what" per problem, newline-separated, and an
// empty string when there are none.
QString problemsOf(const Format::ReadResult& result)
{
    QStringList lines;
    for (const Format::Problem& p : result.problems)
        lines.append(QString::number(p.line) + u": "_s + p.what);
    return lines.join(u'\n');
}

// Takes the list by value so a table's expected list is sorted in a copy, matching the ordering
// render applies to the actual result.
QStringList sorted(QStringList lines)
{
    lines.sort();
    return lines;
}

// Builds a Property in one expression; types default to none, which render shows as no brackets.
Property prop(const QString& name, const QStringList& values, const QStringList& types = {})
{
    Property p;
    p.name = name;
    p.values = values;
    p.types = types;
    return p;
}

// Only properties are set; every other Contact field, such as line, keeps its default.
Contact contactOf(std::vector<Property> properties)
{
    Contact c;
    c.properties = std::move(properties);
    return c;
}

// The cells of the second line of a file the writer made, by the first line's names: a small
// reader of its own, so that what the writer put where is seen apart from what the reader makes.
QHash<QString, QString> cellsByColumn(const QByteArray& bytes)
{
    // Starts with one empty row so the very first cell has a row to land in.
    std::vector<QStringList> rows(1);
    QString cell;
    // True between an opening quote and the quote that closes it; delimiters and line ends seen
    // meanwhile are text.
    bool quoted = false;
    // The whole output is decoded as UTF-8 at once, matching the writer's UTF-8 output as
    // writerQuotes checks it.
    const QString text = QString::fromUtf8(bytes);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one literal quote; the pre-increment
            // consumes the second quote so it is not read as a closing one.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"')
                cell += text[++i];
            else if (c == u'"')
                quoted = false;
            else
                cell += c;
        } else if (c == u'"') {
            // Any quote outside quotes opens quoting, even in the middle of a cell; this is enough
            // for the writer's output, which only quotes whole cells.
            quoted = true;
        } else if (c == u',') {
            // std::exchange moves the finished cell into the row and leaves cell empty for the
            // next one.
            rows.back().append(std::exchange(cell, {}));
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            rows.back().append(std::exchange(cell, {}));
            // Every CRLF opens a new row, so output ending in CRLF leaves a trailing empty row,
            // which is never looked at.
            rows.emplace_back();
            ++i;
        } else {
            cell += c;
        }
    }
    QHash<QString, QString> cells;
    // Fewer than two rows, or a data row whose cell count differs from the header's, yields an
    // empty hash, so a later contains() or value() check fails visibly instead of pairing cells
    // wrongly.
    if (rows.size() < 2 || rows[0].size() != rows[1].size())
        return cells;
    // Only the header and the first data row are paired; with a repeated header name,
    // QHash::insert keeps the later cell.
    for (qsizetype i = 0; i < rows[0].size(); ++i)
        cells.insert(rows[0][i], rows[1][i]);
    return cells;
}

} // namespace

// Registers Contact with the meta-type system, which QTest::addColumn<Contact> and QFETCH(Contact,
// …) need.
Q_DECLARE_METATYPE(Format::Contact)

class tst_Csv : public QObject
{
    Q_OBJECT

private slots:
    // Each _data slot declares columns and rows for the slot of the same name without the suffix,
    // and QtTest runs that slot once per row.
    void readsExports_data();
    void readsExports();
    void problems_data();
    void problems();
    void contactsKeepTheirLines();
    void writerQuotes_data();
    void writerQuotes();
    void writerWidensColumnGroups();
    void writerHeaderIsGoogles_data();
    void writerHeaderIsGoogles();
    void roundTrip_data();
    void roundTrip();
    void cardLinesThroughCsv_data();
    void cardLinesThroughCsv();
    void everyCardLineAtOnce();
    void namesThroughCsv_data();
    void namesThroughCsv();
    void writerLabelsAndBirthday_data();
    void writerLabelsAndBirthday();
    void datesByLayout_data();
    void datesByLayout();
    void googleSystemLabels_data();
    void googleSystemLabels();
    void encodingPerRecord_data();
    void encodingPerRecord();
    void anyBytesAreSafe();
    void largeInputsAreReadWhole();
};

// Rows pair the raw bytes of one export with the sorted property lines the reader must produce,
// and reading must report no problem.
void tst_Csv::readsExports_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");

    // Labels become types: "Mobile" gives cell and "Work Fax" gives fax plus work. "* myContacts"
    // is dropped from the categories. FN joins first, middle and last. The address comes from the
    // street, city, region, postal code and country parts in value places three to seven, not from
    // the Formatted cell.
    QTest::newRow("Google, current layout")
        << QByteArray("First Name,Middle Name,Last Name,Nickname,Birthday,Notes,Organization Name,"
                      "Organization Title,E-mail 1 - Label,E-mail 1 - Value,Phone 1 - Label,"
                      "Phone 1 - Value,Phone 2 - Label,Phone 2 - Value,Address 1 - Label,"
                      "Address 1 - Formatted,Address 1 - Street,Address 1 - City,"
                      "Address 1 - Region,Address 1 - Postal Code,Address 1 - Country,"
                      "Website 1 - Label,Website 1 - Value,Labels\r\n"
                      "Ann,May,Lee,Annie,1980-05-17,Met at the fair,Acme,Engineer,Work,"
                      "ann@acme.example,Mobile,+1 555 0100,Work Fax,+1 555 0199,Home,"
                      "\"1 Main St\nSpringfield\",1 Main St,Springfield,IL,62701,USA,Blog,"
                      "https://ann.example,* myContacts ::: Friends\r\n")
        << QStringList{u"0 FN=Ann May Lee"_s,
                       u"0 N=Lee;Ann;May;;"_s,
                       u"0 NICKNAME=Annie"_s,
                       u"0 BDAY=1980-05-17"_s,
                       u"0 NOTE=Met at the fair"_s,
                       u"0 ORG=Acme"_s,
                       u"0 TITLE=Engineer"_s,
                       u"0 EMAIL[work]=ann@acme.example"_s,
                       u"0 TEL[cell]=+1 555 0100"_s,
                       u"0 TEL[fax,work]=+1 555 0199"_s,
                       u"0 ADR[home]=;;1 Main St;Springfield;IL;62701;USA"_s,
                       u"0 URL[blog]=https://ann.example"_s,
                       u"0 CATEGORIES=Friends"_s};

    // Messenger columns choose the property by their service: Google Talk gives X-GOOGLE-TALK,
    // Jabber gives IMPP, and Signal gives X-SIGNAL. Signal's empty label adds no type. A relation
    // label becomes a RELATED type, and a custom field label becomes an X- name, so "Shoe size"
    // turns into X-SHOE-SIZE.
    QTest::newRow("Google, events, messengers, relations and custom fields")
        << QByteArray("First Name,Photo,Event 1 - Label,Event 1 - Value,IM 1 - Label,"
                      "IM 1 - Service,IM 1 - Value,IM 2 - Label,IM 2 - Service,IM 2 - Value,"
                      "IM 3 - Label,IM 3 - Service,IM 3 - Value,Relation 1 - Label,"
                      "Relation 1 - Value,Custom Field 1 - Label,Custom Field 1 - Value\r\n"
                      "Ann,https://photos.example/ann.jpg,Anniversary,2001-06-30,Work,"
                      "Google Talk,ann@chat.example,Home,Jabber,xmpp:ann@jabber.example,,Signal,"
                      "+1 555 0100,Mother,Eve Lee,Shoe size,38\r\n")
        << QStringList{u"0 FN=Ann"_s,
                       u"0 N=;Ann;;;"_s,
                       u"0 PHOTO=https://photos.example/ann.jpg"_s,
                       u"0 ANNIVERSARY=2001-06-30"_s,
                       u"0 X-GOOGLE-TALK[work]=ann@chat.example"_s,
                       u"0 IMPP[home]=xmpp:ann@jabber.example"_s,
                       u"0 X-SIGNAL=+1 555 0100"_s,
                       u"0 RELATED[mother]=Eve Lee"_s,
                       u"0 X-SHOE-SIZE=38"_s};

    // In this layout "Name" supplies FN. A "* " before a type adds pref. " ::: " splits one cell
    // into two EMAIL properties with the same types. A Formatted address with no parts fills only
    // the street place: ";;2 Quarry Rd, Rockville;;;;".
    QTest::newRow("Google, older layout, several values in a cell")
        << QByteArray("Name,Given Name,Additional Name,Family Name,E-mail 1 - Type,"
                      "E-mail 1 - Value,Phone 1 - Type,Phone 1 - Value,Organization 1 - Name,"
                      "Organization 1 - Title,Address 1 - Type,Address 1 - Formatted\r\n"
                      "Bob Stone,Bob,,Stone,* Home,bob@home.example ::: bob@old.example,"
                      "Mobile,555-0101,Stone & Co,Owner,Work,\"2 Quarry Rd, Rockville\"\r\n")
        << QStringList{u"0 FN=Bob Stone"_s,
                       u"0 N=Stone;Bob;;;"_s,
                       u"0 EMAIL[home,pref]=bob@home.example"_s,
                       u"0 EMAIL[home,pref]=bob@old.example"_s,
                       u"0 TEL[cell]=555-0101"_s,
                       u"0 ORG=Stone & Co"_s,
                       u"0 TITLE=Owner"_s,
                       u"0 ADR[work]=;;2 Quarry Rd, Rockville;;;;"_s};

    // FN gathers title, first, last and suffix into "Dr. Carla Diaz Jr.", skipping the empty
    // middle. ORG joins company and department. The two home street lines join with a newline. The
    // month-first date 5/17/1980 becomes 1980-05-17 because this layout fixes the order.
    QTest::newRow("Outlook")
        << QByteArray("Title,First Name,Middle Name,Last Name,Suffix,Company,Department,Job Title,"
                      "Business Street,Business City,Business State,Business Postal Code,"
                      "Business Country/Region,Home Street,Home Street 2,Home City,Business Fax,"
                      "Business Phone,Home Phone,Mobile Phone,Birthday,E-mail Address,"
                      "E-mail 2 Address,Notes,Web Page\r\n"
                      "Dr.,Carla,,Diaz,Jr.,Globex,Research,Chemist,9 Lab Way,Austin,TX,73301,"
                      "United States,4 Elm St,Apt 2,Austin,512-555-0102,512-555-0103,512-555-0104,"
                      "512-555-0105,5/17/1980,carla@globex.example,carla@mail.example,Allergic "
                      "to cats,http://carla.example\r\n")
        << QStringList{u"0 FN=Dr. Carla Diaz Jr."_s,
                       u"0 N=Diaz;Carla;;Dr.;Jr."_s,
                       u"0 ORG=Globex;Research"_s,
                       u"0 TITLE=Chemist"_s,
                       u"0 ADR[work]=;;9 Lab Way;Austin;TX;73301;United States"_s,
                       u"0 ADR[home]=;;4 Elm St\nApt 2;Austin;;;"_s,
                       u"0 TEL[fax,work]=512-555-0102"_s,
                       u"0 TEL[work]=512-555-0103"_s,
                       u"0 TEL[home]=512-555-0104"_s,
                       u"0 TEL[cell]=512-555-0105"_s,
                       u"0 BDAY=1980-05-17"_s,
                       u"0 EMAIL=carla@globex.example"_s,
                       u"0 EMAIL=carla@mail.example"_s,
                       u"0 NOTE=Allergic to cats"_s,
                       u"0 URL=http://carla.example"_s};

    // Every cell is quoted, and 0/0/00 in both date columns means no date, so neither BDAY nor
    // ANNIVERSARY appears.
    QTest::newRow("Outlook's birthday that is not known")
        << QByteArray("First Name,Last Name,Birthday,Anniversary\r\n"
                      "\"Eli\",\"Fox\",\"0/0/00\",\"0/0/00\"\r\n")
        << QStringList{u"0 FN=Eli Fox"_s, u"0 N=Fox;Eli;;;"_s};

    // Display Name wins over first plus last for FN, and the header's trailing comma makes an
    // empty last column. Birth year, month and day combine padded as 1975-03-09. The second row
    // has no year, so it gives the yearless form --12-24.
    QTest::newRow("Thunderbird")
        << QByteArray("First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,"
                      "Work Phone,Home Phone,Fax Number,Pager Number,Mobile Number,Home Address,"
                      "Home Address 2,Home City,Home State,Home ZipCode,Home Country,Work Address,"
                      "Work City,Job Title,Department,Organization,Web Page 1,Birth Year,"
                      "Birth Month,Birth Day,Notes,\r\n"
                      "Dan,Ek,Danny Ek,De,dan@ek.example,dan2@ek.example,111,222,333,444,555,"
                      "Storgatan 1,,Uppsala,,75320,Sweden,Kungsgatan 2,Stockholm,Editor,News,"
                      "Daily,https://daily.example,1975,3,9,Likes jazz,\r\n"
                      "Eva,,,,,,,,,,,,,,,,,,,,,,,,12,24,,\r\n")
        << QStringList{u"0 FN=Danny Ek"_s,
                       u"0 N=Ek;Dan;;;"_s,
                       u"0 NICKNAME=De"_s,
                       u"0 EMAIL=dan@ek.example"_s,
                       u"0 EMAIL=dan2@ek.example"_s,
                       u"0 TEL[work]=111"_s,
                       u"0 TEL[home]=222"_s,
                       u"0 TEL[fax]=333"_s,
                       u"0 TEL[pager]=444"_s,
                       u"0 TEL[cell]=555"_s,
                       u"0 ADR[home]=;;Storgatan 1;Uppsala;;75320;Sweden"_s,
                       u"0 ADR[work]=;;Kungsgatan 2;Stockholm;;;"_s,
                       u"0 TITLE=Editor"_s,
                       u"0 ORG=Daily;News"_s,
                       u"0 URL=https://daily.example"_s,
                       u"0 BDAY=1975-03-09"_s,
                       u"0 NOTE=Likes jazz"_s,
                       u"1 FN=Eva"_s,
                       u"1 N=;Eva;;;"_s,
                       u"1 BDAY=--12-24"_s};

    // The delimiter comes out as ';' for this file, so the comma in "1,50" is text and the quoted
    // field's semicolon is too.
    QTest::newRow("semicolons, as a spreadsheet in a comma-decimal locale saves")
        << QByteArray("First Name;Last Name;E-mail Address;Notes\r\n"
                      "Fay;Gold;fay@gold.example;\"owes 1,50; pays Friday\"\r\n")
        << QStringList{u"0 FN=Fay Gold"_s, u"0 N=Gold;Fay;;;"_s, u"0 EMAIL=fay@gold.example"_s,
                       u"0 NOTE=owes 1,50; pays Friday"_s};

    // Tabs delimit and LF ends lines, so the comma and semicolon in the company cell stay literal
    // without any quoting.
    QTest::newRow("tabs") << QByteArray("First Name\tLast Name\tCompany\n"
                                        "Gus\tHart\tHart, Hart; and Sons\n")
                          << QStringList{u"0 FN=Gus Hart"_s, u"0 N=Hart;Gus;;;"_s,
                                         u"0 ORG=Hart, Hart; and Sons"_s};

    // The "sep=;" line picks the delimiter and is not taken as the header, so "First Name;Notes"
    // is the header and "a, b" stays one note.
    QTest::newRow("a first line that names the delimiter")
        << QByteArray("sep=;\r\nFirst Name;Notes\r\nIda;a, b\r\n")
        << QStringList{u"0 FN=Ida"_s, u"0 N=;Ida;;;"_s, u"0 NOTE=a, b"_s};

    // Only a quote that opens a field quotes: one inside a name hides no delimiter after it.
    QTest::newRow("a quote inside a column's name")
        << QByteArray("Nick\"name;First Name;Last Name\r\nx;Al;Bo\r\n")
        << QStringList{u"0 FN=Al Bo"_s, u"0 N=Bo;Al;;;"_s, u"0 X-NICK-NAME=x"_s};

    // The UTF-8 byte order mark is stripped before the header is matched; otherwise the first
    // column would not be recognised as First Name.
    QTest::newRow("byte order mark before the first column")
        << QByteArray("\xEF\xBB\xBF"
                      "First Name,Last Name\r\nHal,Ito\r\n")
        << QStringList{u"0 FN=Hal Ito"_s, u"0 N=Ito;Hal;;;"_s};

    // Cell bytes are decoded as UTF-8 when they form valid UTF-8 throughout.
    QTest::newRow("UTF-8 text")
        << QByteArray("Display Name,Notes\r\nZo\xC3\xAB M\xC3\xBCller,\xE2\x82\xAC 5\r\n")
        << QStringList{u"0 FN=Zoë Müller"_s, u"0 NOTE=€ 5"_s};

    // Inside quotes, a CRLF and a lone CR both become LF, so "a\rb\nc" reads as three lines joined
    // by "\n", and doubled quotes collapse to one.
    QTest::newRow("quoted delimiters, quotes and line breaks of each kind")
        << QByteArray("Display Name,Notes,Home Street\r\n"
                      "\"Ives, Jo\",\"She said \"\"hi\"\"\r\nthen left\",\"a\rb\nc\"\r\n")
        << QStringList{u"0 FN=Ives, Jo"_s, u"0 NOTE=She said \"hi\"\nthen left"_s,
                       u"0 ADR[home]=;;a\nb\nc;;;;"_s};

    // "\r\r" is two line ends with a blank line between them. The rows "," and " \t, " and "\"\","
    // hold only empty or whitespace cells, so none of them makes a contact.
    QTest::newRow("LF and lone CR line ends; blank lines and rows of empty cells skipped")
        << QByteArray("First Name,Last Name\nKim,Lo\r\rMo,Ng\n,\n \t, \n\"\",\n")
        << QStringList{u"0 FN=Kim Lo"_s, u"0 N=Lo;Kim;;;"_s, u"1 FN=Mo Ng"_s, u"1 N=Ng;Mo;;;"_s};

    // Unknown headers become X- names: uppercased, with each run of other characters turned into
    // '-' and none left trailing. So "Customer No." becomes X-CUSTOMER-NO, and the blank fourth
    // header becomes X-COLUMN-4 by its position counted from 1.
    QTest::newRow("columns no layout knows are kept")
        << QByteArray("First Name,Customer No.,Relation 1 - Note,,Assistant's Phone\r\n"
                      "Ola,C-17,Boss,blank header,555\r\n")
        << QStringList{u"0 FN=Ola"_s,
                       u"0 N=;Ola;;;"_s,
                       u"0 X-CUSTOMER-NO=C-17"_s,
                       u"0 X-RELATION-1-NOTE=Boss"_s,
                       u"0 X-COLUMN-4=blank header"_s,
                       u"0 X-ASSISTANT-S-PHONE=555"_s};

    // A header already starting with X- keeps its name, uppercased, with the space in "x-jabber
    // id" becoming '-'.
    QTest::newRow("a column named as an X- property keeps its name")
        << QByteArray("First Name,X-Spouse,x-jabber id\r\nTea,Uma,tea@chat.example\r\n")
        << QStringList{u"0 FN=Tea"_s, u"0 N=;Tea;;;"_s, u"0 X-SPOUSE=Uma"_s,
                       u"0 X-JABBER-ID=tea@chat.example"_s};

    // The second Notes column cannot be another NOTE, so it becomes X-NOTES; the empty Company
    // cell produces no ORG at all.
    QTest::newRow("a second column of the same meaning is kept")
        << QByteArray("First Name,Notes,Last Name,Notes,Company\r\nVal,one,Wu,two,\r\n")
        << QStringList{u"0 FN=Val Wu"_s, u"0 N=Wu;Val;;;"_s, u"0 NOTE=one"_s, u"0 X-NOTES=two"_s};

    // Cells beyond the header's single column are named by their position from 1, so cells two and
    // four get names and the empty third cell is skipped.
    QTest::newRow("cells past the last column are kept")
        << QByteArray("First Name\r\nPia,extra,,more\r\n")
        << QStringList{u"0 FN=Pia"_s, u"0 N=;Pia;;;"_s, u"0 X-COLUMN-2=extra"_s,
                       u"0 X-COLUMN-4=more"_s};

    // With first and last name empty, the contact has neither N nor FN; the name columns only need
    // to exist in the header.
    QTest::newRow("a contact with no name part has no N")
        << QByteArray(
               "First Name,Last Name,Organization,Primary Email\r\n,,Acme,desk@acme.example\r\n")
        << QStringList{u"0 ORG=Acme"_s, u"0 EMAIL=desk@acme.example"_s};

    // A label the reader does not know becomes a single lowercased type, spaces and all: "beach
    // house".
    QTest::newRow("a label of other words is one type")
        << QByteArray("First Name,Phone 1 - Label,Phone 1 - Value\r\nQi,Beach House,123\r\n")
        << QStringList{u"0 FN=Qi"_s, u"0 N=;Qi;;;"_s, u"0 TEL[beach house]=123"_s};

    // Header names are trimmed and compared without case, so " first name " and "LAST NAME" still
    // count as name columns.
    QTest::newRow("header names differ in case and spacing")
        << QByteArray(" first name , LAST NAME\r\nRu,Sa\r\n")
        << QStringList{u"0 FN=Ru Sa"_s, u"0 N=Sa;Ru;;;"_s};
}

// Runs one readsExports row: any reported problem fails the row, and its lines are printed as the
// message.
void tst_Csv::readsExports()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    const Format::ReadResult result = Format::Csv::Read(bytes);
    QVERIFY2(result.problems.empty(), qPrintable(problemsOf(result)));
    QCOMPARE(render(result.contacts), sorted(expected));
}

// Each row must give exactly one problem, at the given line, whose message contains every listed
// word; the contacts read before or around it are still compared.
void tst_Csv::problems_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("contacts");
    QTest::addColumn<int>("line");
    QTest::addColumn<QStringList>("said"); // words the problem must hold

    QTest::newRow("a quote never closed; what came before is kept")
        << QByteArray("First Name,Notes\r\nAda,fine\r\nBea,\"never closed\r\nCy,lost\r\n")
        << QStringList{u"0 FN=Ada"_s, u"0 N=;Ada;;;"_s, u"0 NOTE=fine"_s} << 3
        << QStringList{u"quote"_s};
    QTest::newRow("a quote never closed after a quoted line break")
        << QByteArray("First Name,Notes\n\"Di\",\"two\nlines\"\n\"Ed")
        << QStringList{u"0 FN=Di"_s, u"0 N=;Di;;;"_s, u"0 NOTE=two\nlines"_s} << 4
        << QStringList{u"quote"_s};
    QTest::newRow("a quote never closed in the first line")
        << QByteArray("\"First Name,Last Name\r\nAl,Bo\r\n") << QStringList{} << 1
        << QStringList{u"quote"_s};
    QTest::newRow("no name column")
        << QByteArray("E-mail Address,Mobile Phone\r\nx@y.example,555\r\n") << QStringList{} << 1
        << QStringList{u"First Name"_s,  u"Last Name"_s,    u"Given Name"_s,
                       u"Family Name"_s, u"Display Name"_s, u"\"Name\""_s};
    // Middle Name alone does not count; the message must still name First Name.
    QTest::newRow("a middle name alone is not a name column")
        << QByteArray("Middle Name,Notes\r\nQ,x\r\n") << QStringList{} << 1
        << QStringList{u"First Name"_s};
    QTest::newRow("an empty file") << QByteArray() << QStringList{} << 0 << QStringList{};
    QTest::newRow("a line of more than 100,000 fields is passed over, not those around it")
        << "First Name\r\nAda\r\n"_ba + "b,"_ba.repeated(100'000) + "b\r\nCy\r\n"
        << QStringList{u"0 FN=Ada"_s, u"0 N=;Ada;;;"_s, u"1 FN=Cy"_s, u"1 N=;Cy;;;"_s} << 3
        << QStringList{u"100,000 fields"_s};
    QTest::newRow("a first line of more than 100,000 columns")
        << "First Name"_ba + ",c"_ba.repeated(100'000) + "\r\nAda\r\n"
        << QStringList{} << 1 << QStringList{u"100,000 columns"_s};
}

// Requires exactly one problem, so a second report, such as a warning, fails the row as well.
void tst_Csv::problems()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, contacts);
    QFETCH(int, line);
    QFETCH(QStringList, said);
    const Format::ReadResult result = Format::Csv::Read(bytes);
    QCOMPARE(render(result.contacts), sorted(contacts));
    QCOMPARE(result.problems.size(), std::size_t(1));
    QCOMPARE(result.problems.front().line, line);
    for (const QString& word : said)
        QVERIFY2(result.problems.front().what.contains(word),
                 qPrintable(result.problems.front().what));
}

// A contact's line is where its record starts, even when a quoted note spans several lines.
void tst_Csv::contactsKeepTheirLines()
{
    const QByteArray bytes = "First Name,Notes\r\n"
                             "A,\"one\r\ntwo\r\nthree\"\r\n"
                             "\r\n"
                             "B,x\r\n";
    const Format::ReadResult result = Format::Csv::Read(bytes);
    QCOMPARE(result.contacts.size(), std::size_t(2));
    QCOMPARE(result.contacts[0].line, 2);
    QCOMPARE(result.contacts[1].line, 6);

    const Format::ReadResult named = Format::Csv::Read("sep=,\nFirst Name\nA\n\"B\n");
    QCOMPARE(named.contacts.size(), std::size_t(1));
    QCOMPARE(named.contacts[0].line, 3);
    QCOMPARE(named.problems.size(), std::size_t(1));
    QCOMPARE(named.problems[0].line, 4);
}

// The expected cell includes the commas on both sides, so it matches only when the note forms a
// whole field exactly as written.
void tst_Csv::writerQuotes_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<QByteArray>("cell");
    // A cell is quoted only when it holds a comma, a quote or a line break; quotes inside it are
    // doubled.
    QTest::newRow("plain") << u"plain words"_s << QByteArray(",plain words,");
    QTest::newRow("comma") << u"a, b"_s << QByteArray(",\"a, b\",");
    QTest::newRow("quote") << u"say \"hi\""_s << QByteArray(",\"say \"\"hi\"\"\",");
    QTest::newRow("line break") << u"one\ntwo"_s << QByteArray(",\"one\ntwo\",");
    QTest::newRow("not ASCII, as UTF-8") << u"Zoë €"_s << QByteArray(",Zo\xC3\xAB \xE2\x82\xAC,");
}

// Writes one contact with the row's note, checks the raw bytes, then reads them back to the same
// note.
void tst_Csv::writerQuotes()
{
    QFETCH(QString, note);
    QFETCH(QByteArray, cell);
    Contact contact;
    contact.properties = {prop(u"FN"_s, {u"X Y"_s}), prop(u"N"_s, {u"Y"_s, u"X"_s, {}, {}, {}}),
                          prop(u"NOTE"_s, {note})};
    const QByteArray bytes = Format::Csv::Write({contact});
    // The writer adds no byte order mark.
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY2(bytes.contains(cell), bytes.constData());
    QVERIFY(bytes.endsWith("\r\n"));
    // Exactly two CRLFs, one ending the header and one ending the row, shows that the LF inside a
    // quoted note is written bare, not widened to CRLF.
    QCOMPARE(bytes.count("\r\n"), 2);

    const Format::ReadResult back = Format::Csv::Read(bytes);
    QVERIFY2(back.problems.empty(), qPrintable(problemsOf(back)));
    QCOMPARE(back.contacts.size(), std::size_t(1));
    // Reading back must yield the note unchanged, quotes, commas and line breaks included.
    QVERIFY(render(back.contacts).contains(u"0 NOTE="_s + note));
}

// Column groups are as wide as the contact needing the most: two e-mails give groups 1 and 2,
// three phones give groups 1 to 3, and with no address there are no address columns.
void tst_Csv::writerWidensColumnGroups()
{
    Contact one;
    one.properties = {prop(u"FN"_s, {u"One"_s}), prop(u"EMAIL"_s, {u"a@x.example"_s}),
                      prop(u"TEL"_s, {u"1"_s}), prop(u"TEL"_s, {u"2"_s}), prop(u"TEL"_s, {u"3"_s})};
    Contact two;
    two.properties = {prop(u"FN"_s, {u"Two"_s}), prop(u"EMAIL"_s, {u"b@x.example"_s}),
                      prop(u"EMAIL"_s, {u"c@x.example"_s})};
    const QByteArray bytes = Format::Csv::Write({one, two});
    // The header is everything before the first CRLF; splitting it on ',' is sound because no
    // header name here contains a comma.
    const QByteArray header = bytes.left(bytes.indexOf("\r\n"));
    const QList<QByteArray> columns = header.split(',');
    QVERIFY(columns.contains("E-mail 2 - Value"));
    QVERIFY(!columns.contains("E-mail 3 - Value"));
    QVERIFY(columns.contains("Phone 3 - Label"));
    QVERIFY(!columns.contains("Phone 4 - Value"));
    QVERIFY(!columns.contains("Address 1 - Street"));
    QVERIFY(columns.contains("First Name"));
    // Every row fits the header: no cell is read back as one past the last column.
    const Format::ReadResult back = Format::Csv::Read(bytes);
    // An X- name could only come from a cell with no header of its own, which would mean a row
    // longer than the header.
    for (const Contact& c : back.contacts) {
        for (const Property& p : c.properties)
            QVERIFY2(!p.name.startsWith(u"X-"), qPrintable(p.name));
    }
    QCOMPARE(back.contacts.size(), std::size_t(2));
}

// The fixed columns are always written. They include one e-mail group and one phone group even
// when the contact has neither.
void tst_Csv::writerHeaderIsGoogles_data()
{
    QTest::addColumn<Contact>("contact");
    QTest::addColumn<QByteArray>("header");
    const QByteArray fixed =
        "First Name,Middle Name,Last Name,Phonetic First Name,Phonetic Middle Name,"
        "Phonetic Last Name,Name Prefix,Name Suffix,Nickname,File As,Organization Name,"
        "Organization Title,Organization Department,Birthday,Notes,Photo,Labels,"
        "E-mail 1 - Label,E-mail 1 - Value,Phone 1 - Label,Phone 1 - Value";
    QTest::newRow("a name alone: one e-mail and one phone group, as Google writes")
        << contactOf({prop(u"FN"_s, {u"Ann Lee"_s})}) << fixed;
    // An address adds a nine-column group, and a web site adds a two-column group, both after the
    // fixed columns in this order.
    QTest::newRow("an address and a web site")
        << contactOf({prop(u"FN"_s, {u"Ann Lee"_s}),
                      prop(u"ADR"_s, {{}, {}, u"1 Main St"_s, u"Springfield"_s, {}, {}, {}}),
                      prop(u"URL"_s, {u"https://ann.example"_s})})
        << fixed + ",Address 1 - Label,Address 1 - Formatted,Address 1 - Street,Address 1 - City,"
                   "Address 1 - PO Box,Address 1 - Region,Address 1 - Postal Code,"
                   "Address 1 - Country,Address 1 - Extended Address,Website 1 - Label,"
                   "Website 1 - Value";
}

// Compares the exact header line and checks that the row has as many delimiters as the header.
void tst_Csv::writerHeaderIsGoogles()
{
    QFETCH(Contact, contact);
    QFETCH(QByteArray, header);
    const QByteArray bytes = Format::Csv::Write({contact});
    // Splitting on '\n' gives header, row and the empty piece after the final line end, which
    // holds only because no cell here contains a line break.
    const QList<QByteArray> lines = bytes.split('\n');
    QCOMPARE(lines.size(), 3); // the header, the row, nothing after the last line end
    // The header piece keeps its '\r' because the split was on '\n' alone.
    QCOMPARE(lines[0], header + '\r');
    // Every row has as many cells as the header has columns.
    QCOMPARE(lines[1].count(','), header.count(','));
}

// Each row is one contact that must read back exactly, with the same properties, types and values,
// nothing added or lost.
void tst_Csv::roundTrip_data()
{
    QTest::addColumn<Contact>("contact");
    QTest::newRow("everything the layout holds") << contactOf({
        prop(u"FN"_s, {u"Dr. Ann May Lee Jr."_s}),
        prop(u"N"_s, {u"Lee"_s, u"Ann"_s, u"May"_s, u"Dr."_s, u"Jr."_s}),
        prop(u"NICKNAME"_s, {u"Annie"_s}),
        prop(u"ORG"_s, {u"Acme"_s, u"Research"_s}),
        prop(u"TITLE"_s, {u"Engineer"_s}),
        prop(u"BDAY"_s, {u"1980-05-17"_s}),
        prop(u"EMAIL"_s, {u"ann@acme.example"_s}, {u"work"_s, u"pref"_s}),
        prop(u"EMAIL"_s, {u"ann@home.example"_s}, {u"home"_s}),
        prop(u"EMAIL"_s, {u"ann@any.example"_s}),
        prop(u"TEL"_s, {u"+1 555 0100"_s}, {u"cell"_s}),
        prop(u"TEL"_s, {u"+1 555 0199"_s}, {u"work"_s, u"fax"_s}),
        prop(u"TEL"_s, {u"+1 555 0198"_s}, {u"pager"_s}),
        prop(u"ADR"_s,
             {u"PO 9"_s, u"Suite 4"_s, u"1 Main St"_s, u"Springfield"_s, u"IL"_s, u"62701"_s,
              u"USA"_s},
             {u"home"_s}),
        prop(u"ADR"_s, {{}, {}, u"9 Lab Way"_s, u"Austin"_s, {}, {}, {}}, {u"work"_s}),
        prop(u"URL"_s, {u"https://ann.example"_s}),
        prop(u"NOTE"_s, {u"Met at the fair"_s}),
    });
    // FN differs from what the N parts would make, and both must survive the trip.
    QTest::newRow("a display name the name parts do not make") << contactOf(
        {prop(u"FN"_s, {u"The Boss"_s}), prop(u"N"_s, {u"Lee"_s, u"Ann"_s, {}, {}, {}})});
    // With no N, reading back must not invent one from FN, and the unusual type main must come
    // back on TEL.
    QTest::newRow("no name parts at all") << contactOf(
        {prop(u"FN"_s, {u"Acme Front Desk"_s}), prop(u"TEL"_s, {u"555"_s}, {u"main"_s})});
    // X- properties not in the layout must still come back under their own names.
    QTest::newRow("X- properties") << contactOf({
        prop(u"FN"_s, {u"Vic"_s}),
        prop(u"X-SPOUSE"_s, {u"Wen"_s}),
        prop(u"X-ANNIVERSARY"_s, {u"2001-06-30"_s}),
    });
    // Commas, quotes, semicolons, tabs, line breaks and non-ASCII text in every field test the
    // writer's quoting together with the reader's unquoting.
    QTest::newRow("awkward text in every field") << contactOf({
        prop(u"FN"_s, {u"Ives, \"Jo\""_s}),
        prop(u"N"_s, {u"Ives"_s, u"Jo, \"J\""_s, {}, {}, {}}),
        prop(u"NOTE"_s, {u"line one\nline \"two\", with a comma; and a semicolon\n\ttab"_s}),
        prop(u"ADR"_s, {{}, {}, u"4 Elm St\nApt 2"_s, u"Zürich"_s, {}, {}, u"Schweiz"_s},
             {u"other"_s}),
        prop(u"ORG"_s, {u"Müller & Söhne, GmbH"_s}),
    });
}

// Compares rendered lines, so types are compared as sets but every property must match.
void tst_Csv::roundTrip()
{
    QFETCH(Contact, contact);
    const Format::ReadResult back = Format::Csv::Read(Format::Csv::Write({contact}));
    QVERIFY2(back.problems.empty(), qPrintable(problemsOf(back)));
    QCOMPARE(render(back.contacts), render({contact}));
}

// Each line a card can hold goes into the CSV, in Google's column for it or as that line of the
// notes, and an import of the CSV gives the card back.
void tst_Csv::cardLinesThroughCsv_data()
{
    // line is card text; column is the header it must land under; cell is the exact written
    // content of that column.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("cell");

    // A plain struct of three UTF-8 C strings keeps the long table compact; the rows are turned
    // into QStrings below.
    const struct
    {
        const char* line;
        const char* column;
        const char* cell;
    } rows[] = {
        {"Mobile: +49 170 1234567", "Phone 1 - Label", "Mobile"},
        {"Mobile (work): +49 170 7654321", "Phone 1 - Label", "Work Mobile"},
        {"Fax (home): +49 30 99", "Phone 1 - Label", "Home Fax"},
        {"Pager: 555 0101", "Phone 1 - Label", "Pager"},
        {"Phone (main): 555 0102", "Phone 1 - Label", "Main"},
        {"E-mail (work, preferred): ann@acme.example", "E-mail 1 - Label", "* Work"},
        {"Home address: 1 Main St, 62701 Springfield, USA", "Address 1 - Postal Code", "62701"},
        {"Work address: 9 Lab Way, 73301 Austin, TX", "Address 1 - Region", "TX"},
        {"Address: Kungsgatan 2, 111 51 Stockholm, Sweden", "Address 1 - City", "Stockholm"},
        {"Birthday: 1975-04-12", "Birthday", "1975-04-12"},
        {"Birthday: --04-12", "Birthday", "--04-12"},
        {"Anniversary: 2001-06-30", "Event 1 - Label", "Anniversary"},
        {"Anniversary: --06-30", "Event 1 - Value", "--06-30"},
        {"DEATHDATE: 2070-01-02", "Event 1 - Value", "2070-01-02"},
        {"Organization: Acme, Research, Lab", "Organization Department", "Research, Lab"},
        {"Title: Engineer", "Organization Title", "Engineer"},
        {"Role: Team lead", "Notes", "Role: Team lead"},
        {"Web: https://ann.example", "Website 1 - Value", "https://ann.example"},
        {"Nickname: Annie", "Nickname", "Annie"},
        {"Categories: Friends, Chess club", "Labels", "Friends ::: Chess club"},
        {"IMPP: xmpp:ann@chat.example", "IM 1 - Service", "Jabber"},
        {"IMPP (home): sip:ann@voip.example", "IM 1 - Value", "sip:ann@voip.example"},
        {"X-JABBER: ann@chat.example", "IM 1 - Service", "Jabber"},
        {"X-SKYPE (work): live:ann", "IM 1 - Label", "Work"},
        {"RELATED (spouse): Bob Lee", "Relation 1 - Label", "Spouse"},
        {"RELATED: urn:uuid:03a0e51f-d1aa-4385-8a53-e29025acd8af", "Relation 1 - Value",
         "urn:uuid:03a0e51f-d1aa-4385-8a53-e29025acd8af"},
        {"X-SPOUSE: Bob", "Custom Field 1 - Label", "X-SPOUSE"},
        {"X-SHOE-SIZE: 42", "Custom Field 1 - Value", "42"},
        {"X-ALLERGY (severe): cats", "Notes", "X-ALLERGY (severe): cats"},
        {"PHOTO: https://ann.example/me.jpg", "Photo", "https://ann.example/me.jpg"},
        {"GENDER: F", "Notes", "GENDER: F"},
        {"KIND: individual", "Notes", "KIND: individual"},
        {"LANG (work): de", "Notes", "LANG (work): de"},
        {"TZ: Europe/Berlin", "Notes", "TZ: Europe/Berlin"},
        {"GEO: geo:52.52,13.40", "Notes", "GEO: geo:52.52,13.40"},
        {"SOURCE: https://dir.example/ann.vcf", "Notes", "SOURCE: https://dir.example/ann.vcf"},
        {"XML: <note/>", "Notes", "XML: <note/>"},
        {"MEMBER: mailto:bob@example.com", "Notes", "MEMBER: mailto:bob@example.com"},
        {"CLIENTPIDMAP: 1;urn:uuid:1", "Notes", "CLIENTPIDMAP: 1;urn:uuid:1"},
        {"FBURL: https://ann.example/busy", "Notes", "FBURL: https://ann.example/busy"},
        {"CALADRURI: mailto:cal@ann.example", "Notes", "CALADRURI: mailto:cal@ann.example"},
        {"CALURI: https://ann.example/cal", "Notes", "CALURI: https://ann.example/cal"},
        {"LABEL: 1 Main St", "Notes", "LABEL: 1 Main St"},
        {"MAILER: Pine", "Notes", "MAILER: Pine"},
        {"SORT-STRING: Lee", "Notes", "SORT-STRING: Lee"},
        {"CLASS: PRIVATE", "Notes", "CLASS: PRIVATE"},
        {"NAME: Ann's card", "Notes", "NAME: Ann's card"},
        {"BIRTHPLACE: Springfield", "Notes", "BIRTHPLACE: Springfield"},
        {"DEATHPLACE: Austin", "Notes", "DEATHPLACE: Austin"},
        {"EXPERTISE: chemistry", "Notes", "EXPERTISE: chemistry"},
        {"HOBBY: chess", "Notes", "HOBBY: chess"},
        {"INTEREST: jazz", "Notes", "INTEREST: jazz"},
        {"ORG-DIRECTORY: https://acme.example/people", "Notes",
         "ORG-DIRECTORY: https://acme.example/people"},
        {"CONTACT-URI: mailto:desk@acme.example", "Notes", "CONTACT-URI: mailto:desk@acme.example"},
        {"LOGO: https://acme.example/logo.png", "Notes", "LOGO: https://acme.example/logo.png"},
        {"SOUND: https://ann.example/name.ogg", "Notes", "SOUND: https://ann.example/name.ogg"},
        {"KEY: https://ann.example/key.asc", "Notes", "KEY: https://ann.example/key.asc"},
        {"Met at the fair, \"twice\".", "Notes", "Met at the fair, \"twice\"."},
        {"Work address:\n  Extended address: Apt 4\n  Street: 1 Infinite Loop\n"
         "  Street: Building 3\n  City: Cupertino",
         "Address 1 - Street", "1 Infinite Loop\nBuilding 3"},
    };
    // Each row's name is its first card line only, so the multi-line address row still gets a
    // one-line name.
    for (const auto& row : rows) {
        const QString line = QString::fromUtf8(row.line);
        QTest::addRow("%s", qPrintable(line.section(u'\n', 0, 0)))
            << line << QString::fromUtf8(row.column) << QString::fromUtf8(row.cell);
    }
}

// Makes a contact from a card named Ann Lee holding the line, and writes it. The chosen column is
// checked with the independent parser. After reading back, CardOf must give the same name and
// exactly the same text.
void tst_Csv::cardLinesThroughCsv()
{
    QFETCH(QString, line);
    QFETCH(QString, column);
    QFETCH(QString, cell);
    const Contact contact = Format::CardLayout::ContactOf(u"Ann Lee"_s, line);
    const QByteArray bytes = Format::Csv::Write({contact});
    const QHash<QString, QString> cells = cellsByColumn(bytes);
    QVERIFY2(cells.contains(column), bytes.constData());
    QCOMPARE(cells.value(column), cell);

    const Format::ReadResult back = Format::Csv::Read(bytes);
    QVERIFY2(back.problems.empty(), qPrintable(problemsOf(back)));
    QCOMPARE(back.contacts.size(), std::size_t(1));
    const Format::CardLayout::Card card = Format::CardLayout::CardOf(back.contacts.front());
    QCOMPARE(card.name, u"Ann Lee"_s);
    QCOMPARE(card.text, line);
}

// All of them on one card: every line comes back, whatever column it went through.
void tst_Csv::everyCardLineAtOnce()
{
    // A mix of lines meant for columns, lines meant for the notes, and a closing free-text note;
    // each must reappear after one write and one read.
    const QStringList lines = {u"Mobile (work): +49 170 7654321"_s,
                               u"Phone: 555 0102"_s,
                               u"E-mail (home): ann@home.example"_s,
                               u"Home address: 1 Main St, 62701 Springfield, USA"_s,
                               u"Birthday: 1975-04-12"_s,
                               u"Anniversary: 2001-06-30"_s,
                               u"Organization: Acme, Research"_s,
                               u"Title: Engineer"_s,
                               u"Role: Team lead"_s,
                               u"Web: https://ann.example"_s,
                               u"Nickname: Annie"_s,
                               u"Categories: Friends"_s,
                               u"IMPP: xmpp:ann@chat.example"_s,
                               u"X-SKYPE: ann.lee"_s,
                               u"RELATED (spouse): Bob Lee"_s,
                               u"X-SPOUSE: Bob"_s,
                               u"GENDER: F"_s,
                               u"LANG: de"_s,
                               u"Met at the fair."_s};
    // The lines form one card text separated by newlines, as ContactOf receives them in
    // cardLinesThroughCsv.
    const Contact contact = Format::CardLayout::ContactOf(u"Ann Lee"_s, lines.join(u'\n'));
    const Format::ReadResult back = Format::Csv::Read(Format::Csv::Write({contact}));
    QVERIFY2(back.problems.empty(), qPrintable(problemsOf(back)));
    QCOMPARE(back.contacts.size(), std::size_t(1));
    const QString text = Format::CardLayout::CardOf(back.contacts.front()).text;
    // Line order may change on the way, so the comparison is on sorted lines; the check below pins
    // only the note's position.
    QCOMPARE(sorted(text.split(u'\n')), sorted(lines));
    // The note stays after every line of a property.
    QVERIFY2(text.endsWith(u"\nMet at the fair."_s), qPrintable(text));
}

// The name columns hold N's parts, never the number that tells two cards apart; "File As" the
// card's name where the parts do not make it.
void tst_Csv::namesThroughCsv_data()
{
    // name is the card's name, text its body, and cells the expected First Name, Last Name and
    // File As values, in that order.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("cells"); // First Name, Last Name, File As
    // The "(2)" that tells two cards apart appears only in File As; the name columns get the bare
    // parts Ann and Lee.
    QTest::newRow("a second card of a name")
        << u"Ann Lee (2)"_s << QString() << QStringList{u"Ann"_s, u"Lee"_s, u"Ann Lee (2)"_s};
    // The body gives the parts explicitly, and File As stays empty because those parts already
    // make the card's name.
    QTest::newRow("parts the name would not split into")
        << u"Gabriel García Márquez"_s
        << u"Given name: Gabriel\nFamily name: García Márquez\nMobile: +57 1 555 0100"_s
        << QStringList{u"Gabriel"_s, u"García Márquez"_s, QString()};
    // An organisation has no name parts; File As carries the whole name so it can come back.
    QTest::newRow("an organisation has no person's name")
        << u"Bäckerei Schmidt GmbH"_s << u"Phone: 030 1234567"_s
        << QStringList{QString(), QString(), u"Bäckerei Schmidt GmbH"_s};
}

void tst_Csv::namesThroughCsv()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QStringList, cells);
    const QByteArray bytes = Format::Csv::Write({Format::CardLayout::ContactOf(name, text)});
    const QHash<QString, QString> written = cellsByColumn(bytes);
    // The braced list sits in parentheses so its commas are not taken as extra macro arguments.
    QCOMPARE((QStringList{written.value(u"First Name"_s), written.value(u"Last Name"_s),
                          written.value(u"File As"_s)}),
             cells);
    const Format::ReadResult back = Format::Csv::Read(bytes);
    QCOMPARE(back.contacts.size(), std::size_t(1));
    const Format::CardLayout::Card card = Format::CardLayout::CardOf(back.contacts.front());
    // Reading back must restore the name exactly, "(2)" included, and the card text without
    // change.
    QCOMPARE(card.name, name);
    QCOMPARE(card.text, text);
}

// The labels Google knows read back as the same types; the "Birthday" column holds a date.
void tst_Csv::writerLabelsAndBirthday_data()
{
    QTest::addColumn<Contact>("contact");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("cell");
    // Builds a contact whose only other property is one TEL with the given types, so Phone 1 is
    // that phone.
    const auto tel = [](const QStringList& types) {
        return contactOf({prop(u"FN"_s, {u"Ann"_s}), prop(u"TEL"_s, {u"555 0100"_s}, types)});
    };
    // Builds a contact with only FN and a BDAY of the given value.
    const auto bday = [](const QString& value) {
        return contactOf({prop(u"FN"_s, {u"Ann"_s}), prop(u"BDAY"_s, {value})});
    };
    // Known types map to labels regardless of their order: fax plus work and home plus fax give
    // "Work Fax" and "Home Fax", and pref adds a "* " prefix.
    QTest::newRow("mobile") << tel({u"cell"_s}) << u"Phone 1 - Label"_s << u"Mobile"_s;
    QTest::newRow("mobile at work")
        << tel({u"cell"_s, u"work"_s}) << u"Phone 1 - Label"_s << u"Work Mobile"_s;
    QTest::newRow("work fax") << tel({u"fax"_s, u"work"_s}) << u"Phone 1 - Label"_s
                              << u"Work Fax"_s;
    QTest::newRow("home fax") << tel({u"home"_s, u"fax"_s}) << u"Phone 1 - Label"_s
                              << u"Home Fax"_s;
    QTest::newRow("preferred mobile")
        << tel({u"cell"_s, u"pref"_s}) << u"Phone 1 - Label"_s << u"* Mobile"_s;
    // A type the writer does not know is written with its first letter capitalised: "beach house"
    // becomes "Beach house".
    QTest::newRow("a label of its own")
        << tel({u"beach house"_s}) << u"Phone 1 - Label"_s << u"Beach house"_s;
    // The work type on ORG does not move it out of Organization Name.
    QTest::newRow("an organisation with a type is still the organisation")
        << contactOf({prop(u"FN"_s, {u"Ann"_s}), prop(u"ORG"_s, {u"Acme"_s}, {u"work"_s})})
        << u"Organization Name"_s << u"Acme"_s;
    QTest::newRow("birthday") << bday(u"1975-04-12"_s) << u"Birthday"_s << u"1975-04-12"_s;
    // The basic form 19750412 is written with hyphens as 1975-04-12; the anniversary in basic form
    // gets the same treatment in its event value.
    QTest::newRow("birthday, basic form")
        << bday(u"19750412"_s) << u"Birthday"_s << u"1975-04-12"_s;
    QTest::newRow("an anniversary, basic form")
        << contactOf({prop(u"FN"_s, {u"Ann"_s}), prop(u"ANNIVERSARY"_s, {u"20010630"_s})})
        << u"Event 1 - Value"_s << u"2001-06-30"_s;
    // The yearless basic form --0412 becomes --04-12. --02-29 is kept because, without a year, the
    // 29th of February can exist.
    QTest::newRow("birthday without a year") << bday(u"--0412"_s) << u"Birthday"_s << u"--04-12"_s;
    QTest::newRow("the 29th of February without a year")
        << bday(u"--02-29"_s) << u"Birthday"_s << u"--02-29"_s;
    // A value that is not a date goes into the notes as "Birthday: …", leaving the Birthday column
    // empty.
    QTest::newRow("a birthday that is no date goes to the notes")
        << bday(u"spring 1975"_s) << u"Notes"_s << u"Birthday: spring 1975"_s;
    // The year 2001 has no 29th of February, so this date also goes to the notes.
    QTest::newRow("a day that does not exist goes to the notes")
        << bday(u"2001-02-29"_s) << u"Notes"_s << u"Birthday: 2001-02-29"_s;
}

void tst_Csv::writerLabelsAndBirthday()
{
    QFETCH(Contact, contact);
    QFETCH(QString, column);
    QFETCH(QString, cell);
    const QByteArray bytes = Format::Csv::Write({contact});
    const QHash<QString, QString> cells = cellsByColumn(bytes);
    QCOMPARE(cells.value(column), cell);
    // When the value went to the notes, the Birthday column must be empty rather than holding it
    // as well.
    if (column == u"Notes")
        QVERIFY(cells.value(u"Birthday"_s).isEmpty());
    // A phone comes back with its types.
    const Format::ReadResult back = Format::Csv::Read(bytes);
    QCOMPARE(back.contacts.size(), std::size_t(1));
    // Only TEL properties are checked: each must render, as contact 0, to a line found among the
    // read-back lines, so its types must come back as a set.
    for (const Property& p : contact.properties) {
        if (p.name == u"TEL")
            QVERIFY2(render(back.contacts).contains(render({contactOf({p})}).front()),
                     qPrintable(render(back.contacts).join(u" | ")));
    }
}

// A date month first is a date only where the file's layout says so.
void tst_Csv::datesByLayout_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("dates");
    // These headers are taken as a layout that puts the month first, so slashed dates there are
    // converted.
    const QByteArray outlook = "First Name,Last Name,E-mail Address,Birthday,Anniversary\r\n";
    QTest::newRow("Outlook: month, day, year")
        << outlook + "Ann,Lee,ann@x.example,4/12/1975,6/30/2001\r\n"
        << QStringList{u"BDAY=1975-04-12"_s, u"ANNIVERSARY=2001-06-30"_s};
    // 12/24/1975 becomes 1975-12-24; read day-first it would have no valid month.
    QTest::newRow("Outlook: a day past the 12th") << outlook + "Ann,Lee,,12/24/1975,\r\n"
                                                  << QStringList{u"BDAY=1975-12-24"_s};
    // February has no 30th, so the value stays text rather than being moved to another date.
    QTest::newRow("Outlook: a day that does not exist stays text")
        << outlook + "Ann,Lee,,2/30/1975,\r\n"
        << QStringList{u"BDAY=2/30/1975"_s};
    // A two-digit year is not guessed; the value stays as it was written.
    QTest::newRow("Outlook: a year of two digits stays text") << outlook + "Ann,Lee,,4/12/75,\r\n"
                                                              << QStringList{u"BDAY=4/12/75"_s};
    // 0/0/00 means no date, so neither date property exists.
    QTest::newRow("Outlook: a date not known is none") << outlook + "Ann,Lee,,0/0/00,0/0/00\r\n"
                                                       << QStringList{};
    // These headers belong to a layout that does not fix the order, so 4/12/1975 is kept as text.
    QTest::newRow("Google's layout does not say the order")
        << QByteArray("First Name,Birthday,E-mail 1 - Label,E-mail 1 - Value\r\n"
                      "Ann,4/12/1975,,\r\n")
        << QStringList{u"BDAY=4/12/1975"_s};
    QTest::newRow("no layout says the order")
        << QByteArray("First Name,Birthday,Anniversary\r\nAnn,4/12/1975,6/30/2001\r\n")
        << QStringList{u"BDAY=4/12/1975"_s, u"ANNIVERSARY=6/30/2001"_s};
    // The event label Anniversary gives ANNIVERSARY. The label Other gives X-EVENT with the type
    // other, and the yearless value is kept.
    QTest::newRow("Google's events")
        << QByteArray("First Name,Event 1 - Label,Event 1 - Value,Event 2 - Label,"
                      "Event 2 - Value\r\nAnn,Anniversary,2001-06-30,Other,--04-01\r\n")
        << QStringList{u"ANNIVERSARY=2001-06-30"_s, u"X-EVENT[other]=--04-01"_s};
}

void tst_Csv::datesByLayout()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, dates);
    const Format::ReadResult result = Format::Csv::Read(bytes);
    QVERIFY2(result.problems.empty(), qPrintable(problemsOf(result)));
    QStringList found;
    for (const QString& line : render(result.contacts)) {
        // Leaves out the FN, N and EMAIL lines, so only date properties remain; section from field
        // 1 drops the "0 " prefix.
        if (!line.contains(u" FN=") && !line.contains(u" N=") && !line.contains(u" EMAIL"))
            found.append(line.section(u' ', 1));
    }
    // found keeps render's sorted order, so the expected dates are sorted to match.
    QCOMPARE(found, sorted(dates));
}

// Google's own groups ("* myContacts", "* starred") are none of the contact's categories.
void tst_Csv::googleSystemLabels_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("categories");
    // The system labels "* myContacts" and "* starred" are dropped, and the remaining labels join
    // with ", " into one CATEGORIES value.
    QTest::newRow("system labels among others")
        << QByteArray("First Name,Labels\r\nAnn,* myContacts ::: Friends ::: * starred ::: "
                      "Chess club\r\n")
        << QStringList{u"0 CATEGORIES=Friends, Chess club"_s};
    // With only system labels, no CATEGORIES property is produced.
    QTest::newRow("system labels alone")
        << QByteArray("First Name,Labels\r\nAnn,* myContacts\r\n") << QStringList{};
    // The older Group Membership column drops "* My Contacts" the same way.
    QTest::newRow("the older layout's group membership")
        << QByteArray("Name,Group Membership\r\nAnn,* My Contacts ::: Work\r\n")
        << QStringList{u"0 CATEGORIES=Work"_s};
    // Only a star followed by a space at a label's start marks a system label; "*Stars" and "5 *
    // rated" are kept whole.
    QTest::newRow("a star within a label is the label's")
        << QByteArray("First Name,Labels\r\nAnn,*Stars ::: 5 * rated\r\n")
        << QStringList{u"0 CATEGORIES=*Stars, 5 * rated"_s};
    // In a Categories column the parts split on ';' and no label is treated as a system one, so "*
    // Business" is kept.
    QTest::newRow("Outlook's categories are parted by semicolons")
        << QByteArray("First Name,Categories\r\nAnn,* Business;Friends\r\n")
        << QStringList{u"0 CATEGORIES=* Business, Friends"_s};
}

void tst_Csv::googleSystemLabels()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, categories);
    const Format::ReadResult result = Format::Csv::Read(bytes);
    QVERIFY2(result.problems.empty(), qPrintable(problemsOf(result)));
    // filter keeps render's sorted order, and each test contact has at most one CATEGORIES line.
    const QStringList found = render(result.contacts).filter(u" CATEGORIES="_s);
    QCOMPARE(found, categories);
}

// In a file that is not UTF-8 throughout, each record is read in its own encoding, and those
// read by the guess say so at their line.
void tst_Csv::encodingPerRecord_data()
{
    // warnings lists the lines of records read by guessing Windows-1252, in the order reported.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QList<int>>("warnings");

    QTest::newRow("one Windows-1252 row among UTF-8 rows")
        << QByteArray("First Name,Notes\r\nJ\xC3\xBCrgen,one\r\nJ\xFCrgen,two\r\n"
                      "Zo\xC3\xAB,three\r\n")
        << QStringList{u"0 FN=Jürgen"_s, u"0 N=;Jürgen;;;"_s, u"0 NOTE=one"_s,
                       u"1 FN=Jürgen"_s, u"1 N=;Jürgen;;;"_s, u"1 NOTE=two"_s,
                       u"2 FN=Zoë"_s,    u"2 N=;Zoë;;;"_s,    u"2 NOTE=three"_s}
        << QList<int>{3};
    QTest::newRow("a record over several lines is one encoding")
        << QByteArray("First Name,Notes\r\nAnn,\"caf\xC3\xA9\r\nna\xEFve\"\r\nBo,\xC3\xA9\r\n")
        << QStringList{u"0 FN=Ann"_s, u"0 N=;Ann;;;"_s, u"0 NOTE=caf\u00C3\u00A9\nna\u00EFve"_s,
                       u"1 FN=Bo"_s,  u"1 N=;Bo;;;"_s,  u"1 NOTE=\u00E9"_s}
        << QList<int>{2};
    QTest::newRow("a whole file of Windows-1252")
        << QByteArray("Display Name,Notes\r\nZo\xEB M\xFCller,\x80 5 \x93quoted\x94\r\n"
                      "Al,plain\r\nB\xE9"
                      "a,\r\n")
        << QStringList{u"0 FN=Zoë Müller"_s, u"0 NOTE=€ 5 \u201Cquoted\u201D"_s, u"1 FN=Al"_s,
                       u"1 NOTE=plain"_s, u"2 FN=Béa"_s}
        << QList<int>{2, 4};
    QTest::newRow("a warning, then a quote never closed")
        << QByteArray("First Name,Notes\r\nAn\xE9,x\r\nIda,\"open\r\n")
        << QStringList{u"0 FN=Ané"_s, u"0 N=;Ané;;;"_s, u"0 NOTE=x"_s} << QList<int>{2};
    // A byte order mark does not stop a later byte from being read as Windows-1252 with a warning.
    QTest::newRow("byte order mark, then a byte that is not UTF-8")
        << QByteArray("\xEF\xBB\xBF"
                      "First Name,Notes\r\nHal,caf\xE9\r\n")
        << QStringList{u"0 FN=Hal"_s, u"0 N=;Hal;;;"_s, u"0 NOTE=café"_s} << QList<int>{2};
    // The split after \xDF keeps the 'e' out of the escape. A header not in UTF-8 gives no
    // warning, and the last line's lone byte makes a row the reader counts as blank, also without
    // warning.
    QTest::newRow("a header not in UTF-8 warns of nothing, a blank row neither")
        << QByteArray("First Name,Stra\xDF"
                      "e\r\nAnn,Hauptstra\xC3\x9F"
                      "e 1\r\n\xA0,\r\n")
        << QStringList{u"0 FN=Ann"_s, u"0 N=;Ann;;;"_s, u"0 X-STRA-E=Hauptstraße 1"_s}
        << QList<int>{};
}

void tst_Csv::encodingPerRecord()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    QFETCH(QList<int>, warnings);
    const Format::ReadResult result = Format::Csv::Read(bytes);
    // The contacts must match whatever problems came with them.
    QCOMPARE(render(result.contacts), sorted(expected));
    QList<int> lines;
    for (const Format::Problem& p : result.problems) {
        // A problem is a warning exactly when its message names Windows-1252, which ties the flag
        // to the encoding guess.
        QCOMPARE(p.warning, p.what.contains(u"Windows-1252"_s));
        if (p.warning)
            lines.append(p.line);
    }
    QCOMPARE(lines, warnings);

    // Fed a byte at a time, as an import reads a file in pieces, the reader finds the same.
    QByteArrayView rest(bytes);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    Format::Csv::Reader reader(false);
    Format::ReadResult pieces;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        // Each call gets one byte, and the second argument is true only with the last byte, so a
        // record split across any pair of bytes must still be joined.
        Format::ReadResult piece = reader.Feed(rest.sliced(i, 1), i + 1 == rest.size());
        std::move(piece.contacts.begin(), piece.contacts.end(),
                  std::back_inserter(pieces.contacts));
        std::move(piece.problems.begin(), piece.problems.end(),
                  std::back_inserter(pieces.problems));
    }
    // Contacts and problems must be equal, line numbers included, however the input is cut.
    QVERIFY(pieces.contacts == result.contacts);
    QVERIFY(pieces.problems == result.problems);
}

// Whatever the bytes, reading ends, and what comes back is well formed.
void tst_Csv::anyBytesAreSafe()
{
    // What is wrong with the result of reading the bytes; nothing when it is well formed.
    const auto check = [](const QByteArray& bytes) -> QString {
        // Reads the bytes and reports the first sign of a malformed result.
        const Format::ReadResult result = Format::Csv::Read(bytes);
        // Counting LF and CR separately, plus one, bounds every line number, since a CRLF can only
        // raise the count beyond the real number of lines.
        const int lines = int(bytes.count('\n') + bytes.count('\r')) + 1;
        for (const Contact& c : result.contacts) {
            if (c.line < 2 || c.line > lines)
                return u"a contact at line "_s + QString::number(c.line);
            if (c.properties.empty())
                return u"a contact without properties"_s;
            for (const Property& p : c.properties) {
                if (p.name.isEmpty() || p.values.isEmpty())
                    return u"a property without a name or value: "_s + p.name;
            }
        }
        for (const Format::Problem& p : result.problems) {
            if (p.line < 0 || p.line > lines || p.what.isEmpty())
                return u"a problem at line "_s + QString::number(p.line) + u": "_s + p.what;
        }
        return {};
    };

    // A fixed seed makes each run use the same inputs, so a failure repeats.
    QRandomGenerator random(20240517);
    // The _ba literal keeps its embedded zero byte as the last character; the alphabet mixes
    // quotes, delimiters, line ends, label separators and high bytes.
    const QByteArray alphabet = "\",;\t\r\n\"aZ ::: -1\xC3\xA9\xFF\x80\x00"_ba;
    // Random text after nothing, after a header, and after a line naming an odd delimiter.
    const QList<QByteArray> starts = {
        QByteArray(),
        "First Name,E-mail 1 - Value,Phone 1 - Label\r\n"_ba,
        "sep=\"\nFirst Name\"Notes\n"_ba,
        "sep=a\rFirst NameaOrganization\r"_ba,
    };
    // 4000 rounds cycle through the four starts; one round in three uses any byte from 0 to 255,
    // the rest draw from the alphabet.
    for (int round = 0; round < 4000; ++round) {
        QByteArray bytes = starts[round % starts.size()];
        // Between 0 and 199 random bytes follow the start.
        const int size = int(random.bounded(200));
        for (int i = 0; i < size; ++i) {
            bytes += round % 3 != 0 ? alphabet[random.bounded(int(alphabet.size()))]
                                    : char(random.bounded(256));
        }
        // The message carries the input as hex so a failing case can be rebuilt exactly.
        QVERIFY2(check(bytes).isEmpty(),
                 qPrintable(check(bytes) + u' ' + QString::fromLatin1(bytes.toHex())));
    }

    // Every cut of a real export, and a thousand columns.
    const QByteArray exported = Format::Csv::Write([] {
        Contact c;
        c.properties = {prop(u"FN"_s, {u"A \"B\""_s}), prop(u"N"_s, {u"B"_s, u"A"_s, {}, {}, {}}),
                        prop(u"NOTE"_s, {u"x,\ny"_s}), prop(u"TEL"_s, {u"1"_s}, {u"cell"_s})};
        return std::vector<Contact>{c, c};
    }());
    // Every prefix, from empty to whole, must read without malformed output and never yield more
    // than the two contacts written.
    for (qsizetype cut = 0; cut <= exported.size(); ++cut) {
        const QByteArray part = exported.left(cut);
        QVERIFY2(check(part).isEmpty(), qPrintable(check(part)));
        QVERIFY(Format::Csv::Read(part).contacts.size() <= 2);
    }
    // The header has 1001 columns, and the row "A" plus 1000 commas has 1001 cells, so it fits
    // exactly and is one contact.
    QByteArray wide = "First Name";
    for (int i = 0; i < 1000; ++i)
        wide += ",Column " + QByteArray::number(i);
    wide += "\r\nA" + QByteArray(1000, ',') + "\r\n";
    const Format::ReadResult result = Format::Csv::Read(wide);
    QCOMPARE(result.contacts.size(), std::size_t(1));
    QCOMPARE(check(wide), QString());
}

// Many rows and one very long field come back whole; reading that took time growing with the
// square of the input would run past the test's time limit here.
void tst_Csv::largeInputsAreReadWhole()
{
    // 100,000 short rows before one long quoted note.
    QByteArray bytes = "First Name,Notes\r\n";
    const int rows = 100000;
    for (int i = 0; i < rows; ++i)
        bytes += "N" + QByteArray::number(i) + ",x\r\n";
    // The plain rows are kept before the long note is added; they are reused for the
    // unclosed-quote case at the end.
    const QByteArray plainRows = bytes;
    QByteArray note;
    // Each of the 200,000 pieces is seven bytes in the file. It unquotes to six characters, a
    // quote, a comma and a line break among them: 200,000 × 6 = 1,200,000.
    for (int i = 0; i < 200000; ++i)
        note += "ab\"\"c,\n";
    bytes += "Last,\"" + note + "\"\r\n";
    const Format::ReadResult result = Format::Csv::Read(bytes);
    QVERIFY(result.problems.empty());
    // The 100,000 plain rows plus "Last" make 100,001 contacts.
    QCOMPARE(result.contacts.size(), std::size_t(rows + 1));
    // The note must be the last property of the last contact for this check to reach it.
    const Property& last = result.contacts.back().properties.back();
    QCOMPARE(last.name, u"NOTE"_s);
    QCOMPARE(last.values.front().size(), qsizetype(200000) * 6);
    // The start shows that doubled quotes collapsed and that the comma and line break stayed
    // inside the field.
    QVERIFY(last.values.front().startsWith(u"ab\"c,\nab\"c,"_s));

    // A thousand rows of a thousand columns no layout knows, read and written again.
    QByteArray wide = "First Name";
    // 1000 headers no layout knows, each becoming an X- property.
    for (int i = 0; i < 1000; ++i)
        wide += ",Extra " + QByteArray::number(i);
    wide += "\r\n";
    for (int row = 0; row < 1000; ++row) {
        wide += "R" + QByteArray::number(row);
        for (int i = 0; i < 1000; ++i)
            wide += ",v";
        wide += "\r\n";
    }
    const Format::ReadResult wideRead = Format::Csv::Read(wide);
    QCOMPARE(wideRead.contacts.size(), std::size_t(1000));
    // Each row gives FN, N and 1000 X- properties: 1002.
    QCOMPARE(wideRead.contacts.back().properties.size(), std::size_t(1002)); // FN, N, X-
    // Writing 1000 contacts of 1002 properties and reading them again must return the same lines.
    const Format::ReadResult wideAgain = Format::Csv::Read(Format::Csv::Write(wideRead.contacts));
    QCOMPARE(render(wideAgain.contacts), render(wideRead.contacts));

    // An unclosed quote at the start of a long file is one problem, found once.
    const Format::ReadResult unclosed = Format::Csv::Read("First Name\r\n\"" + plainRows);
    QCOMPARE(unclosed.contacts.size(), std::size_t(0));
    QCOMPARE(unclosed.problems.size(), std::size_t(1));
    QCOMPARE(unclosed.problems.front().line, 2);
}

// Generates main without an application object.
QTEST_APPLESS_MAIN(tst_Csv)
#include "tst_csv.moc"
