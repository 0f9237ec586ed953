#include "format/Csv.h"

#include "format/CardLayout.h"
#include "format/FreeText.h"
#include "format/Properties.h"
#include "platform/CardCodec.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <optional>

using namespace Qt::StringLiterals;

namespace Format::Csv {

// ---- Records -------------------------------------------------------------------------------

struct Record
{
    int line = 0;
    QStringList fields;
    bool tooWide = false; // more than kMostFields, of which the first are kept
};

namespace {

// No address book writes this many columns: a line with more is not held as millions of
// fields, each many times the size of its text, and is passed over.
constexpr qsizetype kMostFields = 100000;

bool isLineEnd(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// The delimiters a first line may use. Before it is known which, each of them ends a field.
bool mayDelimit(QChar c)
{
    return c == u',' || c == u';' || c == u'\t';
}

// The delimiter that the first line uses most outside quotes; a comma when it uses none.
QChar findDelimiter(QStringView text)
{
    qsizetype commas = 0, semicolons = 0, tabs = 0;
    QuoteScan scan;
    for (const QChar c : text) {
        if (scan.Step(c, mayDelimit(c) || isLineEnd(c)) != QuoteScan::Role::Outside)
            continue;
        if (isLineEnd(c))
            break;
        commas += c == u',';
        semicolons += c == u';';
        tabs += c == u'\t';
    }
    if (semicolons > commas && semicolons >= tabs)
        return u';';
    if (tabs > commas && tabs > semicolons)
        return u'\t';
    return u',';
}

// Builds records from the text as QuoteScan reads it.
class RecordSplitter
{
public:
    RecordSplitter(int line, QChar delimiter) : m_line(line), m_delimiter(delimiter)
    {
        m_record.line = line;
    }

    // Splits the text into records, line breaks inside quotes read as "\n". A quote that is
    // never closed is a problem at the line where it opened, and the record it began is left
    // out.
    std::vector<Record> split(QStringView text, std::vector<Problem>& problems)
    {
        const auto separates = [this](QChar c) { return c == m_delimiter || isLineEnd(c); };
        const qsizetype n = text.size();
        bool begun = false; // something of a record not yet ended has been read
        for (qsizetype i = 0; i < n;) {
            const QChar c = text[i];
            begun = true;
            const QuoteScan::Role role = m_scan.Step(c, separates(c));
            if (role == QuoteScan::Role::QuoteMark) {
                if (m_scan.InQuotes()) {
                    m_anyQuoted = true;
                    m_openedAt = m_line;
                }
                ++i;
            } else if (isLineEnd(c)) {
                i = afterLineEnd(text, i);
                if (role == QuoteScan::Role::Quoted) {
                    m_field += u'\n';
                } else {
                    endRecord();
                    begun = false;
                }
            } else if (role == QuoteScan::Role::Outside && c == m_delimiter) {
                endField();
                ++i;
            } else {
                const qsizetype end = m_scan.RunEnd(text, i + 1, separates);
                m_field += text.sliced(i, end - i);
                i = end;
            }
        }
        if (m_scan.InQuotes()) {
            problems.push_back({m_openedAt, u"a quoted field that is never closed; nothing "
                                            u"from this line on was read"_s});
        } else if (begun) {
            endRecord();
        }
        return std::move(m_records);
    }

    int line() const { return m_line; }

private:
    // Steps over the line end at `i`: CR LF, CR or LF.
    qsizetype afterLineEnd(QStringView text, qsizetype i)
    {
        ++m_line;
        return text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? i + 2 : i + 1;
    }

    void endField()
    {
        if (m_record.fields.size() < kMostFields)
            m_record.fields.append(std::move(m_field));
        else
            m_record.tooWide = true;
        m_field = QString();
    }

    void endRecord()
    {
        endField();
        const bool blank =
            !m_anyQuoted && m_record.fields.size() == 1 && m_record.fields[0].isEmpty();
        if (!blank)
            m_records.push_back(std::move(m_record));
        m_record = Record{m_line, {}, false};
        m_anyQuoted = false;
    }

    int m_line;
    QChar m_delimiter;
    QuoteScan m_scan;
    std::vector<Record> m_records;
    Record m_record;
    QString m_field;
    bool m_anyQuoted = false;
    int m_openedAt = 0;
};

std::vector<Record> splitRecords(QStringView text, int& line, QChar delimiter,
                                 std::vector<Problem>& problems)
{
    RecordSplitter splitter(line, delimiter);
    std::vector<Record> records = splitter.split(text, problems);
    line = splitter.line();
    return records;
}

// ---- What the columns mean -----------------------------------------------------------------

enum class Field {
    DisplayName,
    FileAs,
    Given,
    Additional,
    Family,
    Prefix,
    Suffix,
    Nickname,
    Birthday,
    BirthYear,
    BirthMonth,
    BirthDay,
    Note,
    OrgName,
    OrgDepartment,
    Title,
    Categories,
    Labels,      // Google's: parted by " ::: ", its own system groups marked "* "
    Anniversary, // Outlook's
    Photo,       // Google's: the picture's address
    Grouped,     // one of the columns of a numbered group: an e-mail address, a phone...
    Unknown,
};

using Component = Properties::AddressPart;
using enum Properties::AddressPart;
constexpr int ComponentCount = AddressPartCount;

enum class GroupKind { Email, Phone, Address, Website, Event, Im, Relation, Custom };

// The columns that together make one e-mail address, phone number, address, web site, event,
// messenger, relation or custom field.
struct Group
{
    GroupKind kind = GroupKind::Email;
    QStringList types; // from the column's name, when there is no label column
    int labelColumn = -1;
    int valueColumn = -1;   // the value, or for an address its formatted text
    int serviceColumn = -1; // an instant messenger's
    std::array<std::vector<int>, ComponentCount> components;
};

struct Layout
{
    std::vector<Field> fields;   // one per column
    std::vector<QString> xNames; // the X- name of each column, for values no property takes
    std::vector<Group> groups;
    bool severalValues = false; // Google's " ::: " between values in one cell
    bool hasNameColumn = false;
    bool monthFirst = false; // Outlook's English layout: dates are month/day/year
};

const QHash<QString, Field>& singleFields()
{
    static const QHash<QString, Field> fields = {
        {u"display name"_s, Field::DisplayName},
        {u"name"_s, Field::DisplayName},
        {u"file as"_s, Field::FileAs},
        {u"first name"_s, Field::Given},
        {u"given name"_s, Field::Given},
        {u"middle name"_s, Field::Additional},
        {u"additional name"_s, Field::Additional},
        {u"last name"_s, Field::Family},
        {u"family name"_s, Field::Family},
        {u"name prefix"_s, Field::Prefix},
        {u"title"_s, Field::Prefix}, // Outlook's "Mr.", "Dr."
        {u"name suffix"_s, Field::Suffix},
        {u"suffix"_s, Field::Suffix},
        {u"nickname"_s, Field::Nickname},
        {u"birthday"_s, Field::Birthday},
        {u"birth year"_s, Field::BirthYear},
        {u"birth month"_s, Field::BirthMonth},
        {u"birth day"_s, Field::BirthDay},
        {u"notes"_s, Field::Note},
        {u"organization name"_s, Field::OrgName},
        {u"organization"_s, Field::OrgName},
        {u"company"_s, Field::OrgName},
        {u"organization department"_s, Field::OrgDepartment},
        {u"department"_s, Field::OrgDepartment},
        {u"organization title"_s, Field::Title},
        {u"job title"_s, Field::Title},
        {u"labels"_s, Field::Labels},
        {u"group membership"_s, Field::Labels},
        {u"anniversary"_s, Field::Anniversary},
        {u"photo"_s, Field::Photo},
        {u"categories"_s, Field::Categories},
    };
    return fields;
}

struct FixedColumn
{
    GroupKind kind;
    QStringList types;
};

// Outlook's and Thunderbird's e-mail, phone and web site columns, one value each.
const QHash<QString, FixedColumn>& fixedColumns()
{
    static const QHash<QString, FixedColumn> columns = {
        {u"e-mail address"_s, {GroupKind::Email, {}}},
        {u"e-mail 2 address"_s, {GroupKind::Email, {}}},
        {u"e-mail 3 address"_s, {GroupKind::Email, {}}},
        {u"primary email"_s, {GroupKind::Email, {}}},
        {u"secondary email"_s, {GroupKind::Email, {}}},
        {u"mobile phone"_s, {GroupKind::Phone, {u"cell"_s}}},
        {u"mobile number"_s, {GroupKind::Phone, {u"cell"_s}}},
        {u"home phone"_s, {GroupKind::Phone, {u"home"_s}}},
        {u"home phone 2"_s, {GroupKind::Phone, {u"home"_s}}},
        {u"business phone"_s, {GroupKind::Phone, {u"work"_s}}},
        {u"business phone 2"_s, {GroupKind::Phone, {u"work"_s}}},
        {u"company main phone"_s, {GroupKind::Phone, {u"work"_s}}},
        {u"work phone"_s, {GroupKind::Phone, {u"work"_s}}},
        {u"business fax"_s, {GroupKind::Phone, {u"work"_s, u"fax"_s}}},
        {u"home fax"_s, {GroupKind::Phone, {u"home"_s, u"fax"_s}}},
        {u"other fax"_s, {GroupKind::Phone, {u"fax"_s}}},
        {u"fax number"_s, {GroupKind::Phone, {u"fax"_s}}},
        {u"other phone"_s, {GroupKind::Phone, {u"other"_s}}},
        {u"primary phone"_s, {GroupKind::Phone, {u"pref"_s}}},
        {u"pager"_s, {GroupKind::Phone, {u"pager"_s}}},
        {u"pager number"_s, {GroupKind::Phone, {u"pager"_s}}},
        {u"car phone"_s, {GroupKind::Phone, {u"car"_s}}},
        {u"isdn"_s, {GroupKind::Phone, {u"isdn"_s}}},
        {u"web page"_s, {GroupKind::Website, {}}},
        {u"web page 1"_s, {GroupKind::Website, {}}},
        {u"web page 2"_s, {GroupKind::Website, {}}},
        {u"personal web page"_s, {GroupKind::Website, {u"home"_s}}},
    };
    return columns;
}

// Outlook's ("Home Street", "Business City") and Thunderbird's ("Home Address", "Work ZipCode")
// address columns: the group they belong to and the component they fill.
std::optional<std::pair<QString, Component>> addressColumn(const QString& name)
{
    static const std::array<std::pair<QStringView, QStringView>, 4> places = {{
        {u"home ", u"home"},
        {u"business ", u"work"},
        {u"work ", u"work"},
        {u"other ", u"other"},
    }};
    static const QHash<QString, Component> parts = {
        {u"street"_s, Street},          {u"street 2"_s, Street},        {u"street 3"_s, Street},
        {u"address"_s, Street},         {u"address 2"_s, Street},       {u"city"_s, Locality},
        {u"state"_s, Region},           {u"postal code"_s, PostalCode}, {u"zipcode"_s, PostalCode},
        {u"country/region"_s, Country}, {u"country"_s, Country},        {u"po box"_s, PoBox},
    };
    for (const auto& [prefix, type] : places) {
        if (!name.startsWith(prefix))
            continue;
        const auto part = parts.constFind(name.mid(prefix.size()));
        if (part != parts.constEnd())
            return std::pair{type.toString(), *part};
    }
    return std::nullopt;
}

// A column's name as the name of an X- property: "Relation 1 - Label" is X-RELATION-1-LABEL.
QString unknownName(const QString& header, int column)
{
    QString name = u"X-"_s;
    bool dash = true;
    for (const QChar c : header) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) {
            name += c.toUpper();
            dash = false;
        } else if (!dash) {
            name += u'-';
            dash = true;
        }
    }
    if (name.size() > 2 && name.endsWith(u'-'))
        name.chop(1);
    if (name.size() == 2)
        name += u"COLUMN-"_s + QString::number(column + 1);
    // A column that already carries an X- name, as this program writes them, keeps it.
    if (name.startsWith(u"X-X-"))
        name.remove(0, 2);
    return name;
}

// The layout as it is read a column at a time: each column group found once, by its key
// ("phone 3", "address home").
class LayoutReader
{
public:
    explicit LayoutReader(const QStringList& headers)
    {
        const int count = int(headers.size());
        m_layout.fields.assign(count, Field::Unknown);
        m_layout.xNames.reserve(count);
        for (int column = 0; column < count; ++column)
            m_layout.xNames.push_back(unknownName(headers[column], column));
    }

    void read(int column, const QString& name)
    {
        // Columns only Outlook's English layout has: such a file writes its dates month first.
        static const QSet<QString> outlookOnly = {
            u"e-mail address"_s, u"e-mail display name"_s, u"business street"_s,
            u"home street"_s,    u"other street"_s,        u"business phone"_s,
            u"mobile phone"_s,   u"business fax"_s,        u"company main phone"_s,
        };
        Field& field = m_layout.fields[column];
        m_layout.monthFirst = m_layout.monthFirst || outlookOnly.contains(name);
        if (const auto single = singleFields().constFind(name);
            single != singleFields().constEnd()) {
            field = *single;
            if (field == Field::DisplayName || field == Field::Given || field == Field::Family)
                m_layout.hasNameColumn = true;
        } else if (const auto fixed = fixedColumns().constFind(name);
                   fixed != fixedColumns().constEnd()) {
            field = Field::Grouped;
            Group& g = group(name, fixed->kind);
            g.types = fixed->types;
            g.valueColumn = column;
        } else if (const auto address = addressColumn(name)) {
            field = Field::Grouped;
            Group& g = group(u"address "_s + address->first, GroupKind::Address);
            g.types = QStringList{address->first};
            g.components[address->second].push_back(column);
        } else {
            readNumbered(column, name);
        }
    }

    Layout take() { return std::move(m_layout); }

private:
    Group& group(const QString& key, GroupKind kind)
    {
        const auto found = m_groupAt.constFind(key);
        if (found != m_groupAt.constEnd())
            return m_layout.groups[*found];
        m_groupAt.insert(key, int(m_layout.groups.size()));
        m_layout.groups.push_back(Group{kind, {}, -1, -1, -1, {}});
        return m_layout.groups.back();
    }

    // Google's numbered columns: "Phone 2 - Value", "Address 1 - City".
    void readNumbered(int column, const QString& name)
    {
        static const QRegularExpression numbered(
            u"^(e-mail|phone|address|website|organization|event|im|relation|custom field) "
            u"(\\d{1,6}) - (.+)$"_s);
        const QRegularExpressionMatch match = numbered.match(name);
        if (!match.hasMatch())
            return;
        m_layout.severalValues = true;
        const QString what = match.captured(1);
        const QString index = match.captured(2);
        const QString part = match.captured(3);
        Field& field = m_layout.fields[column];
        if (what == u"organization") {
            // Google's older layout: one organization is all a contact holds here.
            if (index == u"1" && part == u"name")
                field = Field::OrgName;
            else if (index == u"1" && part == u"title")
                field = Field::Title;
            else if (index == u"1" && part == u"department")
                field = Field::OrgDepartment;
        } else if (what == u"address") {
            readAddressPart(column, group(what + u' ' + index, GroupKind::Address), part);
        } else if (isLabel(part) || part == u"value" || (what == u"im" && part == u"service")) {
            static const QHash<QString, GroupKind> kinds = {
                {u"e-mail"_s, GroupKind::Email},
                {u"phone"_s, GroupKind::Phone},
                {u"website"_s, GroupKind::Website},
                {u"event"_s, GroupKind::Event},
                {u"im"_s, GroupKind::Im},
                {u"relation"_s, GroupKind::Relation},
                {u"custom field"_s, GroupKind::Custom},
            };
            Group& g = group(what + u' ' + index, kinds.value(what));
            field = Field::Grouped;
            (isLabel(part)      ? g.labelColumn
             : part == u"value" ? g.valueColumn
                                : g.serviceColumn) = column;
        }
    }

    void readAddressPart(int column, Group& g, const QString& part)
    {
        static const QHash<QString, Component> parts = {
            {u"po box"_s, PoBox},    {u"extended address"_s, Extended},
            {u"street"_s, Street},   {u"city"_s, Locality},
            {u"region"_s, Region},   {u"postal code"_s, PostalCode},
            {u"country"_s, Country},
        };
        Field& field = m_layout.fields[column];
        field = Field::Grouped;
        if (isLabel(part))
            g.labelColumn = column;
        else if (part == u"formatted")
            g.valueColumn = column;
        else if (const auto c = parts.constFind(part); c != parts.constEnd())
            g.components[*c].push_back(column);
        else
            field = Field::Unknown;
    }

    static bool isLabel(const QString& part) { return part == u"label" || part == u"type"; }

    Layout m_layout;
    QHash<QString, int> m_groupAt;
};

Layout readLayout(const QStringList& headers)
{
    LayoutReader reader(headers);
    for (int column = 0; column < int(headers.size()); ++column)
        reader.read(column, headers[column].trimmed().toLower());
    return reader.take();
}

// ---- From a row to a contact ---------------------------------------------------------------

// A label as types: "Mobile" is cell, "Work Fax" is work and fax, "* Home" (Google's primary) is
// pref and home. A label of other words is kept whole, in lower case, as one type.
QStringList typesOfLabel(const QString& label)
{
    static const QHash<QString, QString> known = {
        {u"*"_s, u"pref"_s},      {u"pref"_s, u"pref"_s},     {u"mobile"_s, u"cell"_s},
        {u"cell"_s, u"cell"_s},   {u"work"_s, u"work"_s},     {u"business"_s, u"work"_s},
        {u"home"_s, u"home"_s},   {u"personal"_s, u"home"_s}, {u"other"_s, u"other"_s},
        {u"fax"_s, u"fax"_s},     {u"pager"_s, u"pager"_s},   {u"main"_s, u"main"_s},
        {u"voice"_s, u"voice"_s}, {u"car"_s, u"car"_s},       {u"internet"_s, u"internet"_s},
    };
    const QString lower = label.trimmed().toLower();
    if (lower.isEmpty())
        return {};
    QStringList types;
    for (const QString& word : lower.split(u' ', Qt::SkipEmptyParts)) {
        const auto found = known.constFind(word);
        if (found == known.constEnd())
            return {lower};
        if (!types.contains(*found))
            types.append(*found);
    }
    // Google's "* " before the label says preferred; a card says it after the other types.
    if (types.removeOne(u"pref"_s))
        types.append(u"pref"_s);
    return types;
}

bool isEmptyOrWhitespace(const QString& value)
{
    return value.trimmed().isEmpty();
}

QStringList splitValues(const QString& cell, bool severalValues)
{
    if (!severalValues)
        return {cell};
    QStringList values;
    for (const QString& value : cell.split(u" ::: "_s)) {
        if (!isEmptyOrWhitespace(value))
            values.append(value);
    }
    return values;
}

Property property(const QString& name, QStringList values, QStringList types = {})
{
    Property p;
    p.name = name;
    p.values = std::move(values);
    p.types = std::move(types);
    return p;
}

// A two-digit month or day, or nothing when the cell holds no such number.
QString twoDigits(const QString& cell, int highest)
{
    bool ok = false;
    const int number = cell.trimmed().toInt(&ok);
    if (!ok || number < 1 || number > highest)
        return {};
    return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

// Instant messengers as Google's "IM N - Service" names them, the X- property older vCards
// carry their names in, and the scheme of their IMPP address.
struct Messenger
{
    QStringView service;
    QStringView xName;
    QStringView scheme;
};

constexpr std::array kMessengers = {
    Messenger{u"AIM", u"X-AIM", u"aim"},
    Messenger{u"Google Talk", u"X-GOOGLE-TALK", u"gtalk"},
    Messenger{u"ICQ", u"X-ICQ", u"icq"},
    Messenger{u"Jabber", u"X-JABBER", u"xmpp"},
    Messenger{u"MSN", u"X-MSN", u"msnim"},
    Messenger{u"QQ", u"X-QQ", u"qq"},
    Messenger{u"Skype", u"X-SKYPE", u"skype"},
    Messenger{u"Yahoo", u"X-YAHOO", u"ymsgr"},
};

// Dates with an event label of their own; an event of any other label is an X-EVENT whose types
// are the label.
struct Dated
{
    QStringView name;
    QStringView label;
};

constexpr std::array kDated = {Dated{u"ANNIVERSARY", u"Anniversary"},
                               Dated{u"DEATHDATE", u"Date of Death"}};
constexpr QStringView kOtherEvent = u"X-EVENT";

Property eventProperty(const QString& label, const QString& value)
{
    const QString wanted = label.trimmed();
    for (const Dated& d : kDated) {
        if (wanted.compare(d.label, Qt::CaseInsensitive) == 0 ||
            wanted.compare(d.name, Qt::CaseInsensitive) == 0)
            return property(d.name.toString(), {value});
    }
    return property(kOtherEvent.toString(), {value}, typesOfLabel(label));
}

// An address with its scheme ("xmpp:ann@example.com") is IMPP's; a bare user name is kept under
// its messenger's X- name, as vCard 3.0 readers know it.
Property imProperty(const QString& label, const QString& service, const QString& value, int column)
{
    const QString name = service.trimmed();
    const auto known =
        std::find_if(kMessengers.begin(), kMessengers.end(), [&](const Messenger& m) {
            return name.compare(m.service, Qt::CaseInsensitive) == 0;
        });
    const QString scheme = known != kMessengers.end() ? known->scheme.toString() : name.toLower();
    QString propertyName = u"IMPP"_s;
    if (!name.isEmpty() && !value.startsWith(scheme + u':', Qt::CaseInsensitive))
        propertyName =
            known != kMessengers.end() ? known->xName.toString() : unknownName(name, column);
    return property(propertyName, {value}, typesOfLabel(label));
}

// A custom field is named by its label: "X-Spouse" stays X-SPOUSE, "Shoe size" is X-SHOE-SIZE.
Property customProperty(const QString& label, const QString& value, int column)
{
    return property(unknownName(label.startsWith(u"x-"_s, Qt::CaseInsensitive)
                                    ? label.trimmed()
                                    : u"X-"_s + label.trimmed(),
                                column),
                    {value});
}

// Google's labels less its own system groups ("* myContacts", "* starred"), which are no
// group of the contact's.
QStringList labelsOf(const QString& cell)
{
    QStringList labels;
    for (const QString& value : cell.split(u" ::: "_s)) {
        const QString label = value.trimmed();
        if (!label.isEmpty() && !label.startsWith(u"* "_s) && label != u"*")
            labels.append(label);
    }
    return labels;
}

// What a row's cells say, before they become properties.
struct Cells
{
    const QStringList& cells;
    int count = 0;                // cells that have a column
    QHash<Field, QString> single; // the first non-empty cell of each single-valued field
    QStringList categories;       // labels and categories, in their order
    std::vector<int> extra;       // columns whose values are kept as X- properties
    bool any = false;             // some cell holds something

    QString at(int column) const
    {
        return column >= 0 && column < cells.size() ? cells[column] : QString();
    }
};

Cells sortCells(const QStringList& cells, const Layout& layout)
{
    Cells sorted{cells, 0, {}, {}, {}, false};
    sorted.count = int(std::min<qsizetype>(cells.size(), qsizetype(layout.fields.size())));
    for (int column = 0; column < sorted.count; ++column) {
        const QString& cell = cells[column];
        if (isEmptyOrWhitespace(cell))
            continue;
        sorted.any = true;
        const Field field = layout.fields[column];
        if (field == Field::Labels) {
            sorted.categories.append(labelsOf(cell));
        } else if (field == Field::Categories) {
            for (const QString& value : cell.split(layout.severalValues ? u" ::: "_s : u";"_s)) {
                if (!isEmptyOrWhitespace(value))
                    sorted.categories.append(value.trimmed());
            }
        } else if (field != Field::Grouped && field != Field::Unknown) {
            // A second column of the same meaning, such as two "Notes", is kept under its name.
            if (sorted.single.contains(field))
                sorted.extra.push_back(column);
            else
                sorted.single.insert(field, cell);
        }
    }
    for (qsizetype column = sorted.count; column < cells.size(); ++column)
        sorted.any = sorted.any || !isEmptyOrWhitespace(cells[column]);
    return sorted;
}

// FN, N, NICKNAME, ORG and TITLE.
void appendNames(std::vector<Property>& out, const QHash<Field, QString>& single)
{
    const QStringList nameParts = {single.value(Field::Family), single.value(Field::Given),
                                   single.value(Field::Additional), single.value(Field::Prefix),
                                   single.value(Field::Suffix)};
    const bool hasName = std::any_of(nameParts.begin(), nameParts.end(),
                                     [](const QString& part) { return !part.isEmpty(); });
    QString fn = single.value(Field::DisplayName);
    if (fn.isEmpty())
        fn = single.value(Field::FileAs);
    if (fn.isEmpty() && hasName)
        fn = Properties::NameShown(nameParts);
    if (!fn.isEmpty())
        out.push_back(property(u"FN"_s, {fn}));
    if (hasName)
        out.push_back(property(u"N"_s, nameParts));
    if (single.contains(Field::Nickname))
        out.push_back(property(u"NICKNAME"_s, {single.value(Field::Nickname)}));
    if (single.contains(Field::OrgName) || single.contains(Field::OrgDepartment)) {
        QStringList org = {single.value(Field::OrgName)};
        if (single.contains(Field::OrgDepartment))
            org.append(single.value(Field::OrgDepartment));
        out.push_back(property(u"ORG"_s, org));
    }
    if (single.contains(Field::Title))
        out.push_back(property(u"TITLE"_s, {single.value(Field::Title)}));
}

// Whether a date cell holds a date: Outlook writes "0/0/00" for a birthday it does not know; a
// year without a digit or a letter other than 0 is none either, and would not be read back from
// "Birthday".
bool isKnownDate(const QString& date)
{
    return std::any_of(date.begin(), date.end(),
                       [](QChar c) { return c.isLetterOrNumber() && c != u'0'; });
}

// BDAY, from one column or three, ANNIVERSARY and PHOTO.
void appendDates(std::vector<Property>& out, const QHash<Field, QString>& single,
                 const Layout& layout)
{
    // Where the layout says the order, a date month first is written as vCard writes dates;
    // elsewhere "4/12/1975" may be either, and stays as it is written.
    const auto dateOf = [&layout](const QString& cell) {
        if (layout.monthFirst) {
            if (std::optional<QString> date =
                    FreeText::DateOf(cell.trimmed(), FreeText::DateOrder::MonthFirst))
                return std::move(*date);
        }
        return cell;
    };
    const QString birthday = single.value(Field::Birthday);
    if (isKnownDate(birthday)) {
        out.push_back(property(u"BDAY"_s, {dateOf(birthday)}));
    } else {
        const QString month = twoDigits(single.value(Field::BirthMonth), 12);
        const QString day = twoDigits(single.value(Field::BirthDay), 31);
        const QString year = single.value(Field::BirthYear).trimmed();
        if (!month.isEmpty() && !day.isEmpty())
            out.push_back(property(u"BDAY"_s,
                                   {(year.isEmpty() ? u"-"_s : year) + u'-' + month + u'-' + day}));
        else if (isKnownDate(year))
            out.push_back(property(u"BDAY"_s, {year}));
    }
    if (const QString anniversary = single.value(Field::Anniversary); isKnownDate(anniversary))
        out.push_back(property(u"ANNIVERSARY"_s, {dateOf(anniversary)}));
    if (single.contains(Field::Photo))
        out.push_back(property(u"PHOTO"_s, {single.value(Field::Photo).trimmed()}));
}

// An address group's ADR, when any of its cells holds something.
std::optional<Property> addressOf(const Group& g, const Cells& cells, const QStringList& types)
{
    QStringList adr(ComponentCount);
    bool anyPart = false;
    for (int c = 0; c < ComponentCount; ++c) {
        QStringList lines;
        for (const int column : g.components[c]) {
            if (!isEmptyOrWhitespace(cells.at(column)))
                lines.append(cells.at(column));
        }
        adr[c] = lines.join(u'\n');
        anyPart = anyPart || !lines.isEmpty();
    }
    // The formatted text stands for the address only when it has no parts.
    if (!anyPart && !isEmptyOrWhitespace(cells.at(g.valueColumn))) {
        adr[Street] = cells.at(g.valueColumn);
        anyPart = true;
    }
    if (!anyPart)
        return std::nullopt;
    return property(u"ADR"_s, adr, types);
}

// The properties of one column group.
void appendGroup(std::vector<Property>& out, const Group& g, const Cells& cells, bool severalValues)
{
    const QStringList types = g.labelColumn >= 0 ? typesOfLabel(cells.at(g.labelColumn)) : g.types;
    if (g.kind == GroupKind::Address) {
        if (std::optional<Property> adr = addressOf(g, cells, types))
            out.push_back(std::move(*adr));
        return;
    }
    const QString cell = cells.at(g.valueColumn);
    if (isEmptyOrWhitespace(cell))
        return;
    const QString label = cells.at(g.labelColumn);
    switch (g.kind) {
    case GroupKind::Event:
        out.push_back(eventProperty(label, cell));
        return;
    case GroupKind::Im:
        out.push_back(imProperty(label, cells.at(g.serviceColumn), cell, g.valueColumn));
        return;
    case GroupKind::Relation:
        out.push_back(property(u"RELATED"_s, {cell}, types));
        return;
    case GroupKind::Custom:
        out.push_back(customProperty(label, cell, g.valueColumn));
        return;
    default:
        break;
    }
    const QString name = g.kind == GroupKind::Email   ? u"EMAIL"_s
                         : g.kind == GroupKind::Phone ? u"TEL"_s
                                                      : u"URL"_s;
    for (const QString& value : splitValues(cell, severalValues))
        out.push_back(property(name, {value}, types));
}

// NOTE, CATEGORIES, and what no property takes, under X- names.
void appendRest(std::vector<Property>& out, Cells& sorted, const Layout& layout)
{
    const QHash<Field, QString>& single = sorted.single;
    if (single.contains(Field::Note))
        out.push_back(property(u"NOTE"_s, {single.value(Field::Note)}));
    // One line of categories, as a card writes them.
    if (!sorted.categories.isEmpty())
        out.push_back(property(u"CATEGORIES"_s, {sorted.categories.join(u", "_s)}));
    const QStringList& cells = sorted.cells;
    for (int column = 0; column < sorted.count; ++column) {
        if (layout.fields[column] == Field::Unknown && !isEmptyOrWhitespace(cells[column]))
            sorted.extra.push_back(column);
    }
    std::sort(sorted.extra.begin(), sorted.extra.end());
    for (const int column : sorted.extra)
        out.push_back(property(layout.xNames[column], {cells[column]}));
    // Cells past the last named column are kept too.
    for (qsizetype column = sorted.count; column < cells.size(); ++column) {
        if (!isEmptyOrWhitespace(cells[column]))
            out.push_back(property(u"X-COLUMN-"_s + QString::number(column + 1), {cells[column]}));
    }
}

std::optional<Contact> readRow(const Record& record, const Layout& layout)
{
    Cells cells = sortCells(record.fields, layout);
    if (!cells.any)
        return std::nullopt;
    Contact contact;
    contact.line = record.line;
    auto& out = contact.properties;
    appendNames(out, cells.single);
    appendDates(out, cells.single, layout);
    for (const Group& g : layout.groups)
        appendGroup(out, g, cells, layout.severalValues);
    appendRest(out, cells, layout);
    // A label whose value is empty says nothing.
    if (out.empty())
        return std::nullopt;
    return contact;
}

// ---- Writing -------------------------------------------------------------------------------

// Makes room at the end of `out` for `more` bytes: a file of many contacts grows by half at a
// time, a field larger than all before it gets exactly its room.
void makeRoom(QByteArray& out, qsizetype more)
{
    const qsizetype size = out.size();
    if (size + more > out.capacity())
        out.reserve(more > size ? size + more : std::max(size + more, size + size / 2));
}

// Appends the field in UTF-8, in quotes and its quotes doubled when it holds a delimiter, a
// quote or a line break; never as a second copy of a large value in UTF-16.
// Appends text that stands inside a field's quotes: each quote doubled.
void appendQuoted(QByteArray& out, QByteArrayView utf8)
{
    makeRoom(out, utf8.size() + utf8.count('"') + 2);
    qsizetype from = 0;
    for (qsizetype quote; (quote = utf8.indexOf('"', from)) >= 0; from = quote + 1) {
        out += utf8.sliced(from, quote + 1 - from);
        out += '"';
    }
    out += utf8.sliced(from);
}

void appendField(QByteArray& out, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains('\n') &&
        !utf8.contains('\r')) {
        makeRoom(out, utf8.size());
        out += utf8;
        return;
    }
    out += '"';
    appendQuoted(out, utf8);
    out += '"';
}

// Appends the lines as one field, each turned into UTF-8 on its own: a large note is never
// copied to be joined to the lines before it.
void appendLines(QByteArray& out, const std::vector<QStringView>& lines)
{
    const auto plain = [](QStringView line) {
        return !line.contains(u',') && !line.contains(u'"') && !line.contains(u'\n') &&
               !line.contains(u'\r');
    };
    if (lines.size() == 1 && plain(lines.front())) {
        const QByteArray utf8 = lines.front().toUtf8();
        makeRoom(out, utf8.size());
        out += utf8;
        return;
    }
    if (lines.empty())
        return;
    out += '"';
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += '\n';
        appendQuoted(out, lines[i].toUtf8());
    }
    out += '"';
}

// Types as a label: cell is "Mobile", pref is Google's "* " in front. The kind of line comes
// after the place, as Google's own labels have it: "Work Mobile", "Home Fax".
QString labelOfTypes(const QStringList& types)
{
    QStringList words, kinds;
    bool pref = false;
    for (const QString& type : types) {
        if (type == u"pref") {
            pref = true;
            continue;
        }
        QString word = type == u"cell" ? u"mobile"_s : type;
        if (!word.isEmpty())
            word[0] = word[0].toUpper();
        (type == u"cell" || type == u"fax" || type == u"pager" ? kinds : words).append(word);
    }
    QString label = (words + kinds).join(u' ');
    if (pref)
        label = label.isEmpty() ? u"*"_s : u"* "_s + label;
    return label;
}

const Property* first(const Contact& contact, QStringView name)
{
    for (const Property& p : contact.properties) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

QString valueOf(const Contact& contact, QStringView name, int index = 0)
{
    const Property* p = first(contact, name);
    return p && index < p->values.size() ? p->values[index] : QString();
}

// ---- Where a property goes -----------------------------------------------------------------

constexpr std::size_t kGroupCount = std::size_t(GroupKind::Custom) + 1;

// Google's numbered column groups, in the order the header gives them.
struct ColumnGroup
{
    GroupKind kind;
    QString name;
    std::vector<QStringView> parts;
};

const std::array<ColumnGroup, kGroupCount> kColumnGroups = {{
    {GroupKind::Email, u"E-mail"_s, {u"Label", u"Value"}},
    {GroupKind::Phone, u"Phone"_s, {u"Label", u"Value"}},
    {GroupKind::Address,
     u"Address"_s,
     {u"Label", u"Formatted", u"Street", u"City", u"PO Box", u"Region", u"Postal Code", u"Country",
      u"Extended Address"}},
    {GroupKind::Website, u"Website"_s, {u"Label", u"Value"}},
    {GroupKind::Event, u"Event"_s, {u"Label", u"Value"}},
    {GroupKind::Im, u"IM"_s, {u"Label", u"Service", u"Value"}},
    {GroupKind::Relation, u"Relation"_s, {u"Label", u"Value"}},
    {GroupKind::Custom, u"Custom Field"_s, {u"Label", u"Value"}},
}};

// One contact's cells: the fixed columns, the cells of each column group, and the pieces of
// its notes, lines apart.
struct Placed
{
    QStringList fixed;
    std::array<std::vector<QStringList>, kGroupCount> groups;
    std::vector<QStringView> notes;
    QString lines; // the properties no column holds, as a card writes them
};

bool sameTypes(QStringList a, QStringList b)
{
    a.sort();
    a.removeDuplicates();
    b.sort();
    b.removeDuplicates();
    return a == b;
}

// Whether the reader makes exactly `p` again of what a column group holds.
bool readsBackAs(const Property& read, const Property& p)
{
    return read.name == p.name && read.values == p.values && sameTypes(read.types, p.types);
}

// "1975-04-12" or "--04-12", as Google's "Birthday" column takes a date, from the forms vCard
// writes one in; nothing for a date with a time or for text.
std::optional<QString> googleDate(const QString& value)
{
    static const QRegularExpression dated(u"^(\\d{4}|-)-?(\\d{2})-?(\\d{2})$"_s);
    const QRegularExpressionMatch m = dated.match(value.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const bool year = m.captured(1) != u"-";
    // A year that has the 29th of February for a date without one.
    if (!QDate(year ? m.captured(1).toInt() : 2000, m.captured(2).toInt(), m.captured(3).toInt())
             .isValid())
        return std::nullopt;
    return (year ? m.captured(1) : u"-"_s) + u'-' + m.captured(2) + u'-' + m.captured(3);
}

// The cells of an instant messenger's address, when they read back as the same property.
std::optional<QStringList> imCells(const Property& p)
{
    const QString value = p.values.value(0);
    QString service;
    if (p.name == u"IMPP") {
        static const QRegularExpression scheme(u"^([A-Za-z][A-Za-z0-9+.-]*):"_s);
        const QRegularExpressionMatch m = scheme.match(value);
        if (m.hasMatch()) {
            const QString name = m.captured(1).toLower();
            const auto known =
                std::find_if(kMessengers.begin(), kMessengers.end(),
                             [&](const Messenger& messenger) { return messenger.scheme == name; });
            service = known != kMessengers.end() ? known->service.toString() : m.captured(1);
        }
    } else {
        const auto known =
            std::find_if(kMessengers.begin(), kMessengers.end(),
                         [&](const Messenger& messenger) { return messenger.xName == p.name; });
        if (known == kMessengers.end())
            return std::nullopt;
        service = known->service.toString();
    }
    const QString label = labelOfTypes(p.types);
    if (!readsBackAs(imProperty(label, service, value, 0), p))
        return std::nullopt;
    return QStringList{label, service, value};
}

// An event's date as Google takes it, "2001-06-30" or "--06-30", when it is a date.
std::optional<QStringList> eventCells(const Property& p)
{
    QString label;
    for (const Dated& d : kDated) {
        if (d.name == p.name)
            label = d.label.toString();
    }
    if (label.isEmpty() && p.name == kOtherEvent)
        label = labelOfTypes(p.types);
    Property dated = p;
    dated.values = {googleDate(p.values.value(0)).value_or(p.values.value(0))};
    if (!readsBackAs(eventProperty(label, dated.values.constFirst()), dated))
        return std::nullopt;
    return QStringList{label, dated.values.constFirst()};
}

// The labels CATEGORIES gives, when they read back as the same: it lists its values with
// commas, Google's labels are parted by " ::: ".
std::optional<QStringList> categoryLabels(const Property& p)
{
    if (!p.types.isEmpty() || std::any_of(p.values.begin(), p.values.end(), [](const QString& v) {
            return v.trimmed().startsWith(u'*') || v.contains(u" ::: "_s);
        }))
        return std::nullopt;
    QStringList labels;
    for (const QString& v : p.values) {
        for (const QString& label : v.split(u',')) {
            if (!isEmptyOrWhitespace(label))
                labels.append(label.trimmed());
        }
    }
    return labels;
}

// Where each property of the contact goes: a column of its own, a column group, or else a line
// of the notes written as a card writes it ("Role: Engineer"), which a card made of the notes
// reads back. What only a file needs (VERSION, PRODID, REV, UID) and pictures held in the file
// stay out; FN and N are the name columns.
class Placer
{
public:
    Placed place(const Contact& c)
    {
        static const QStringList skipped = {u"FN"_s,  u"N"_s,   u"VERSION"_s, u"PRODID"_s,
                                            u"REV"_s, u"UID"_s, u"BEGIN"_s,   u"END"_s};
        std::vector<Property> toLines;
        for (const Property& p : c.properties) {
            if (p.binary || skipped.contains(p.name))
                continue;
            if (!inColumn(p) && !inGroup(p))
                toLines.push_back(p);
        }
        if (!toLines.empty()) {
            Contact rest;
            rest.properties = std::move(toLines);
            m_placed.lines = CardLayout::CardOf(rest).text;
            m_placed.notes.insert(m_placed.notes.begin(), m_placed.lines);
        }
        m_placed.fixed = fixedCells(c);
        return std::move(m_placed);
    }

private:
    // Whether the property goes to a column of its own: the notes, nickname, organisation,
    // title, birthday, photo, labels.
    bool inColumn(const Property& p)
    {
        const QString value = p.values.value(0);
        const bool plain = p.types.isEmpty() && p.values.size() == 1;
        if (p.name == u"NOTE") {
            if (!p.values.isEmpty())
                m_placed.notes.push_back(p.values.constFirst());
        } else if (p.name == u"NICKNAME") {
            m_nicknames.append(value);
        } else if (p.name == u"ORG" && !m_hasOrg) {
            // Units past the first share the department, as the card shows them. A type
            // ("work") has no place there and is dropped: Google shows the organisation only
            // from these columns.
            m_hasOrg = true;
            m_org = value;
            QStringList units;
            for (qsizetype i = 1; i < p.values.size(); ++i) {
                if (!isEmptyOrWhitespace(p.values[i]))
                    units.append(p.values[i].trimmed());
            }
            m_department = units.join(u", "_s);
        } else if (p.name == u"TITLE" && !m_hasTitle && p.values.size() == 1) {
            m_hasTitle = true;
            m_title = value;
        } else if (p.name == u"BDAY" && m_birthday.isEmpty() && plain && googleDate(value)) {
            m_birthday = *googleDate(value);
        } else if (p.name == u"PHOTO" && m_photo.isEmpty() && plain &&
                   !isEmptyOrWhitespace(value)) {
            m_photo = value.trimmed();
        } else if (const auto labels = p.name == u"CATEGORIES" ? categoryLabels(p) : std::nullopt) {
            m_labels.append(*labels);
        } else {
            return false;
        }
        return true;
    }

    // Whether the property goes to a column group, in which it reads back the same.
    bool inGroup(const Property& p)
    {
        const QString value = p.values.value(0);
        const bool plain = p.types.isEmpty() && p.values.size() == 1;
        if (p.name == u"EMAIL" || p.name == u"TEL" || p.name == u"URL") {
            add(p.name == u"EMAIL" ? GroupKind::Email
                : p.name == u"TEL" ? GroupKind::Phone
                                   : GroupKind::Website,
                {labelOfTypes(p.types), value});
        } else if (p.name == u"ADR") {
            const QStringList& v = p.values;
            add(GroupKind::Address, {labelOfTypes(p.types), QString(), v.value(Street),
                                     v.value(Locality), v.value(PoBox), v.value(Region),
                                     v.value(PostalCode), v.value(Country), v.value(Extended)});
        } else if (auto cells = imCells(p); cells && p.values.size() == 1) {
            add(GroupKind::Im, std::move(*cells));
        } else if (auto event = eventCells(p); event && p.values.size() == 1) {
            add(GroupKind::Event, std::move(*event));
        } else if (p.name == u"RELATED" && p.values.size() == 1 &&
                   sameTypes(typesOfLabel(labelOfTypes(p.types)), p.types)) {
            add(GroupKind::Relation, {labelOfTypes(p.types), value});
        } else if (p.name.startsWith(u"X-") && plain &&
                   readsBackAs(customProperty(p.name, value, 0), p)) {
            add(GroupKind::Custom, {p.name, value});
        } else {
            return false;
        }
        return true;
    }

    void add(GroupKind kind, QStringList cells)
    {
        m_placed.groups[std::size_t(kind)].push_back(std::move(cells));
    }

    QStringList fixedCells(const Contact& c) const
    {
        const QString fn = valueOf(c, u"FN");
        const Property* n = first(c, u"N");
        const auto part = [n](int i) {
            return n && i < n->values.size() ? n->values[i] : QString();
        };
        // What the name parts would show; the display name goes in "File As" only when it
        // differs, so that reading the file back finds the same name.
        const QString built = n ? Properties::NameShown(n->values) : QString();
        using namespace Properties;
        return {part(Given),
                part(Additional),
                part(Family),
                QString(),
                QString(),
                QString(),
                part(Prefixes),
                part(Suffixes),
                m_nicknames.join(u", "_s),
                fn == built ? QString() : fn,
                m_org,
                m_title,
                m_department,
                m_birthday,
                QString(), // the notes, written from their pieces
                m_photo,
                m_labels.join(u" ::: "_s)};
    }

    Placed m_placed;
    QStringList m_nicknames, m_labels;
    QString m_org, m_department, m_title, m_birthday, m_photo;
    bool m_hasOrg = false, m_hasTitle = false;
};

Placed place(const Contact& c)
{
    return Placer().place(c);
}

} // namespace

namespace {

// Whether the first line has been read whole: a "sep=" line, or as far as findDelimiter reads.
// `scanned` and `scan` keep where the looking stopped, for the next piece.
bool firstLineRead(QStringView text, qsizetype& scanned, QuoteScan& scan)
{
    // A CR that ends the "sep=" line may yet be followed by the LF of its line end.
    if (text.startsWith(u"sep="_s, Qt::CaseInsensitive) && text.size() > 5 && isLineEnd(text[5]))
        return text[5] == u'\n' || text.size() > 6;
    for (; scanned < text.size(); ++scanned) {
        const QChar c = text[scanned];
        if (scan.Step(c, mayDelimit(c) || isLineEnd(c)) == QuoteScan::Role::Outside && isLineEnd(c))
            return true;
    }
    return false;
}

// Decodes a record held a character per byte: as UTF-8 when all of it is, else as
// Windows-1252. Whether it was UTF-8. Delimiters, quotes and line ends are ASCII in both, so
// each field holds the bytes of its own characters only.
bool decodeRecord(Record& record)
{
    // A field at a time, so that a large one is never held in three forms at once.
    const bool utf8 = std::all_of(record.fields.cbegin(), record.fields.cend(),
                                  [](const QString& f) { return CardCodec::IsUtf8(f.toLatin1()); });
    for (QString& field : record.fields) {
        const QByteArray bytes = field.toLatin1();
        field = utf8 ? QString::fromUtf8(bytes)
                     : CardCodec::DecodePart(bytes, CardCodec::Encoding::Windows1252);
    }
    return utf8;
}

QString unfinishedLineText()
{
    return Properties::TooLargeText(u"line") +
           u", or a quoted field that is never closed; nothing from this line on was read"_s;
}

} // namespace

struct Reader::Columns
{
    Layout layout;
};

Reader::Reader(bool utf8)
    : m_utf8(utf8), m_decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom)
{
}

Reader::~Reader() = default;

qsizetype Reader::nextBoundary()
{
    const auto separates = [this](QChar c) { return c == m_delimiter || isLineEnd(c); };
    const qsizetype n = m_text.size();
    qsizetype boundary = -1;
    qsizetype i = m_scanned;
    while (i < n) {
        const QChar c = m_text.at(i);
        if (m_scan.Step(c, separates(c)) != QuoteScan::Role::Outside || !isLineEnd(c)) {
            i = std::max(i + 1, m_scan.RunEnd(m_text, i + 1, separates));
            continue;
        }
        // A CR at the very end may yet be followed by the LF of its line end; stepping over it
        // again then reads the same.
        if (c == u'\r' && i + 1 == n)
            break;
        if (c == u'\r' && m_text.at(i + 1) == u'\n')
            ++i;
        boundary = ++i;
    }
    m_scanned = i;
    return boundary;
}

void Reader::chooseDelimiter()
{
    // Spreadsheets saved for another locale may begin with a line that names the delimiter.
    const QString& text = m_text;
    if (text.startsWith(u"sep="_s, Qt::CaseInsensitive) && text.size() > 4 &&
        (text.size() == 5 || isLineEnd(text[5])) && !isLineEnd(text[4])) {
        m_delimiter = text[4];
        qsizetype start = 5;
        if (start < text.size() && text[start] == u'\r')
            ++start;
        if (start < text.size() && text[start] == u'\n')
            ++start;
        m_text.remove(0, start);
        m_line = 2;
    } else {
        m_delimiter = findDelimiter(text);
    }
    m_scanned = 0;
    m_scan = QuoteScan();
}

bool Reader::readHeader(Record& header, ReadResult& result)
{
    if (header.tooWide) {
        result.problems.clear();
        result.problems.push_back(
            {header.line, u"the first line names more than 100,000 columns; no address book "
                          u"writes so many"_s});
        m_done = true;
        m_text = QString();
        return false;
    }
    if (!m_utf8)
        decodeRecord(header);
    m_columns = std::make_unique<Columns>(Columns{readLayout(header.fields)});
    if (m_columns->layout.hasNameColumn)
        return true;
    result.problems.clear();
    result.problems.push_back(
        {header.line,
         u"the first line names no name column; it needs at least one of \"First Name\", "
         u"\"Last Name\", \"Given Name\", \"Family Name\", \"Display Name\" or \"Name\""_s});
    m_done = true;
    return false;
}

void Reader::readRecord(Record& record, ReadResult& result) const
{
    if (record.tooWide) {
        result.problems.push_back(
            {record.line, u"a line of more than 100,000 fields; it was passed over"_s});
        return;
    }
    const bool guessed = !m_utf8 && !decodeRecord(record);
    if (auto contact = readRow(record, m_columns->layout)) {
        result.contacts.push_back(std::move(*contact));
        if (guessed)
            result.problems.push_back(
                {record.line, u"text that is not UTF-8, read as Windows-1252"_s, true});
    }
}

ReadResult Reader::Feed(QByteArrayView bytes, bool last)
{
    ReadResult result;
    if (m_done)
        return result;
    // A file that is not UTF-8 throughout is held a character per byte until each record is
    // read whole and decoded on its own: one row in another encoding spoils no other.
    m_text += m_utf8 ? m_decoder.decode(bytes) : QString::fromLatin1(bytes);
    if (!m_columns && m_delimiter.isNull()) {
        if (!last && !firstLineRead(m_text, m_scanned, m_scan))
            return finishPiece(result, 0, last);
        chooseDelimiter();
    }
    const qsizetype boundary = last ? m_text.size() : nextBoundary();
    if (boundary <= 0)
        return finishPiece(result, 0, last);
    // A quote never closed ends the records: said after theirs, so that the problems come in the
    // order of their lines however the file was cut into pieces.
    std::vector<Problem> unclosed;
    std::vector<Record> records =
        splitRecords(QStringView(m_text).first(boundary), m_line, m_delimiter, unclosed);
    auto row = records.begin();
    if (!m_columns && row != records.end() && !readHeader(*row++, result))
        return result;
    for (; row != records.end(); ++row)
        readRecord(*row, result);
    result.problems.insert(result.problems.end(), unclosed.begin(), unclosed.end());
    return finishPiece(result, boundary, last);
}

ReadResult& Reader::finishPiece(ReadResult& result, qsizetype boundary, bool last)
{
    m_text.remove(0, boundary);
    m_scanned -= std::min(m_scanned, boundary);
    if (last) {
        if (!m_columns && result.problems.empty())
            result.problems.push_back({0, u"the file holds no lines"_s});
        m_done = true;
    } else if (m_text.size() > Properties::LargestRecord) {
        // One record this long is no address book's: nothing after its start is read, rather
        // than all the rest of the file held.
        result.problems.push_back({m_line, unfinishedLineText()});
        m_done = true;
    }
    if (m_done)
        m_text = QString();
    return result;
}

ReadResult Read(QByteArrayView bytes)
{
    bytes = Properties::WithoutBom(bytes);
    return Reader(CardCodec::IsUtf8(bytes)).Feed(bytes, true);
}

namespace {

using Widths = std::array<std::size_t, kGroupCount>;

// Google's header: the fixed columns, then each column group as often as the widest contact
// needs it.
QStringList headerOf(const Widths& widths)
{
    QStringList header = {u"First Name"_s,
                          u"Middle Name"_s,
                          u"Last Name"_s,
                          u"Phonetic First Name"_s,
                          u"Phonetic Middle Name"_s,
                          u"Phonetic Last Name"_s,
                          u"Name Prefix"_s,
                          u"Name Suffix"_s,
                          u"Nickname"_s,
                          u"File As"_s,
                          u"Organization Name"_s,
                          u"Organization Title"_s,
                          u"Organization Department"_s,
                          u"Birthday"_s,
                          u"Notes"_s,
                          u"Photo"_s,
                          u"Labels"_s};
    for (const ColumnGroup& group : kColumnGroups) {
        for (std::size_t i = 1; i <= widths[std::size_t(group.kind)]; ++i) {
            for (const QStringView part : group.parts)
                header.append(group.name + u' ' + QString::number(i) + u" - "_s + part.toString());
        }
    }
    return header;
}

// A contact's cells under that header, but for its notes, which are written from their pieces.
QStringList rowOf(const Placed& p, const Widths& widths)
{
    QStringList row = p.fixed;
    for (const ColumnGroup& group : kColumnGroups) {
        const auto& cells = p.groups[std::size_t(group.kind)];
        for (std::size_t i = 0; i < widths[std::size_t(group.kind)]; ++i) {
            if (i < cells.size())
                row.append(cells[i]);
            else
                for (qsizetype k = 0; k < qsizetype(group.parts.size()); ++k)
                    row.append(QString());
        }
    }
    return row;
}

// Appends a row; `notes` holds the pieces of its "Notes" cell.
void appendRow(QByteArray& out, const QStringList& row, const Placed* notes)
{
    constexpr qsizetype notesColumn = 14;
    for (qsizetype i = 0; i < row.size(); ++i) {
        if (i > 0)
            out += ',';
        if (notes && i == notesColumn)
            appendLines(out, notes->notes);
        else
            appendField(out, row[i]);
    }
    out += "\r\n";
}

} // namespace

QByteArray Write(const std::vector<Contact>& contacts)
{
    std::vector<Placed> placed;
    placed.reserve(contacts.size());
    // Google's own export has an e-mail and a phone column group even when no contact fills them.
    Widths widths{};
    widths[std::size_t(GroupKind::Email)] = 1;
    widths[std::size_t(GroupKind::Phone)] = 1;
    for (const Contact& c : contacts) {
        placed.push_back(place(c));
        for (std::size_t kind = 0; kind < kGroupCount; ++kind)
            widths[kind] = std::max(widths[kind], placed.back().groups[kind].size());
    }
    QByteArray out;
    appendRow(out, headerOf(widths), nullptr);
    for (const Placed& p : placed)
        appendRow(out, rowOf(p, widths), &p);
    return out;
}

} // namespace Format::Csv
