#include "format/Csv.h"

#include "platform/CardCodec.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <optional>

using namespace Qt::StringLiterals;

namespace Format::Csv {

namespace {

// ---- Records -------------------------------------------------------------------------------

// No address book writes this many columns: a line with more is not held as millions of
// fields, each many times the size of its text, and is passed over.
constexpr qsizetype kMostFields = 100000;

struct Record
{
    int line = 0;
    QStringList fields;
    bool tooWide = false; // more than kMostFields, of which the first are kept
};

bool isLineEnd(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// The delimiter that the first line uses most outside quotes; a comma when it uses none.
QChar findDelimiter(QStringView text)
{
    qsizetype commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && isLineEnd(c))
            break;
        else if (!quoted && c == u',')
            ++commas;
        else if (!quoted && c == u';')
            ++semicolons;
        else if (!quoted && c == u'\t')
            ++tabs;
    }
    if (semicolons > commas && semicolons >= tabs)
        return u';';
    if (tabs > commas && tabs > semicolons)
        return u'\t';
    return u',';
}

// Splits the text into records, line breaks inside quotes read as "\n". A quote that is never
// closed is a problem at the line where it opened, and the record it began is left out.
std::vector<Record> splitRecords(QStringView text, qsizetype i, int& line, QChar delimiter,
                                 std::vector<Problem>& problems)
{
    std::vector<Record> records;
    const qsizetype n = text.size();
    // Steps over the line end at i: CR LF, CR or LF.
    const auto takeLineEnd = [&] {
        if (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        ++i;
        ++line;
    };
    while (i < n) {
        Record record;
        record.line = line;
        bool anyQuoted = false;
        for (;;) {
            QString field;
            if (i < n && text[i] == u'"') {
                anyQuoted = true;
                const int openedAt = line;
                ++i;
                bool closed = false;
                while (i < n) {
                    const QChar c = text[i];
                    if (c == u'"') {
                        if (i + 1 < n && text[i + 1] == u'"') {
                            field += u'"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        closed = true;
                        break;
                    }
                    if (isLineEnd(c)) {
                        field += u'\n';
                        takeLineEnd();
                        continue;
                    }
                    const qsizetype start = i;
                    while (i < n && text[i] != u'"' && !isLineEnd(text[i]))
                        ++i;
                    field += text.mid(start, i - start);
                }
                if (!closed) {
                    problems.push_back({openedAt, u"a quoted field that is never closed; nothing "
                                                  u"from this line on was read"_s});
                    return records;
                }
            }
            // Text after a closing quote, or a field without quotes, up to the delimiter.
            const qsizetype start = i;
            while (i < n && text[i] != delimiter && !isLineEnd(text[i]))
                ++i;
            field += text.mid(start, i - start);
            if (record.fields.size() < kMostFields)
                record.fields.append(std::move(field));
            else
                record.tooWide = true;
            if (i < n && text[i] == delimiter) {
                ++i;
                continue;
            }
            if (i < n)
                takeLineEnd();
            break;
        }
        const bool blank = !anyQuoted && record.fields.size() == 1 && record.fields[0].isEmpty();
        if (!blank)
            records.push_back(std::move(record));
    }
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
    Grouped, // one of the columns of an e-mail, phone, address or web site
    Unknown,
};

// ADR's components, in their order.
enum Component { PoBox, Extended, Street, Locality, Region, PostalCode, Country, ComponentCount };

enum class GroupKind { Email, Phone, Address, Website };

// The columns that together make one e-mail address, phone number, address or web site.
struct Group
{
    GroupKind kind = GroupKind::Email;
    QStringList types; // from the column's name, when there is no label column
    int labelColumn = -1;
    int valueColumn = -1; // the value, or for an address its formatted text
    std::array<std::vector<int>, ComponentCount> components;
};

struct Layout
{
    std::vector<Field> fields;   // one per column
    std::vector<QString> xNames; // the X- name of each column, for values no property takes
    std::vector<Group> groups;
    bool severalValues = false; // Google's " ::: " between values in one cell
    bool hasNameColumn = false;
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
        {u"labels"_s, Field::Categories},
        {u"group membership"_s, Field::Categories},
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

Layout readLayout(const QStringList& headers)
{
    static const QRegularExpression numbered(
        u"^(e-mail|phone|address|website|organization) (\\d{1,6}) - (.+)$"_s);
    Layout layout;
    const int count = int(headers.size());
    layout.fields.assign(count, Field::Unknown);
    layout.xNames.reserve(count);
    for (int column = 0; column < count; ++column)
        layout.xNames.push_back(unknownName(headers[column], column));
    QHash<QString, int> groupAt; // "phone 3", "address home"
    const auto group = [&](const QString& key, GroupKind kind) -> Group& {
        const auto found = groupAt.constFind(key);
        if (found != groupAt.constEnd())
            return layout.groups[*found];
        groupAt.insert(key, int(layout.groups.size()));
        layout.groups.push_back(Group{kind, {}, -1, -1, {}});
        return layout.groups.back();
    };
    for (int column = 0; column < count; ++column) {
        const QString name = headers[column].trimmed().toLower();
        Field& field = layout.fields[column];
        if (const auto single = singleFields().constFind(name);
            single != singleFields().constEnd()) {
            field = *single;
            if (field == Field::DisplayName || field == Field::Given || field == Field::Family)
                layout.hasNameColumn = true;
            continue;
        }
        if (const auto fixed = fixedColumns().constFind(name); fixed != fixedColumns().constEnd()) {
            field = Field::Grouped;
            Group& g = group(name, fixed->kind);
            g.types = fixed->types;
            g.valueColumn = column;
            continue;
        }
        if (const auto address = addressColumn(name)) {
            field = Field::Grouped;
            Group& g = group(u"address "_s + address->first, GroupKind::Address);
            g.types = QStringList{address->first};
            g.components[address->second].push_back(column);
            continue;
        }
        const QRegularExpressionMatch match = numbered.match(name);
        if (match.hasMatch()) {
            layout.severalValues = true;
            const QString what = match.captured(1);
            const QString index = match.captured(2);
            const QString part = match.captured(3);
            const bool isLabel = part == u"label" || part == u"type";
            if (what == u"organization") {
                // Google's older layout: one organization is all a contact holds here.
                if (index == u"1" && part == u"name")
                    field = Field::OrgName;
                else if (index == u"1" && part == u"title")
                    field = Field::Title;
                else if (index == u"1" && part == u"department")
                    field = Field::OrgDepartment;
            } else if (what == u"address") {
                static const QHash<QString, Component> parts = {
                    {u"po box"_s, PoBox},    {u"extended address"_s, Extended},
                    {u"street"_s, Street},   {u"city"_s, Locality},
                    {u"region"_s, Region},   {u"postal code"_s, PostalCode},
                    {u"country"_s, Country},
                };
                Group& g = group(what + u' ' + index, GroupKind::Address);
                field = Field::Grouped;
                if (isLabel) {
                    g.labelColumn = column;
                } else if (part == u"formatted") {
                    g.valueColumn = column;
                } else if (const auto c = parts.constFind(part); c != parts.constEnd()) {
                    g.components[*c].push_back(column);
                } else {
                    field = Field::Unknown;
                }
            } else if (isLabel || part == u"value") {
                const GroupKind kind = what == u"e-mail"  ? GroupKind::Email
                                       : what == u"phone" ? GroupKind::Phone
                                                          : GroupKind::Website;
                Group& g = group(what + u' ' + index, kind);
                field = Field::Grouped;
                (isLabel ? g.labelColumn : g.valueColumn) = column;
            }
        }
    }
    return layout;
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
    return types;
}

bool isBlank(const QString& value)
{
    return value.trimmed().isEmpty();
}

QStringList splitValues(const QString& cell, bool severalValues)
{
    if (!severalValues)
        return {cell};
    QStringList values;
    for (const QString& value : cell.split(u" ::: "_s)) {
        if (!isBlank(value))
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

std::optional<Contact> readRow(const Record& record, const Layout& layout)
{
    const QStringList& cells = record.fields;
    const int count = int(std::min<qsizetype>(cells.size(), qsizetype(layout.fields.size())));
    // The first non-empty cell of each single-valued field.
    QHash<Field, QString> single;
    QStringList categories;
    std::vector<int> extra; // columns whose values are kept as X- properties
    bool any = false;
    for (int column = 0; column < count; ++column) {
        const QString& cell = cells[column];
        if (isBlank(cell))
            continue;
        any = true;
        const Field field = layout.fields[column];
        if (field == Field::Categories) {
            for (const QString& value : cell.split(layout.severalValues ? u" ::: "_s : u";"_s)) {
                if (!isBlank(value))
                    categories.append(value.trimmed());
            }
        } else if (field != Field::Grouped && field != Field::Unknown) {
            // A second column of the same meaning, such as two "Notes", is kept under its name.
            if (single.contains(field))
                extra.push_back(column);
            else
                single.insert(field, cell);
        }
    }
    for (qsizetype column = count; column < cells.size(); ++column)
        any = any || !isBlank(cells[column]);
    if (!any)
        return std::nullopt;

    Contact contact;
    contact.line = record.line;
    auto& out = contact.properties;
    const QStringList nameParts = {single.value(Field::Family), single.value(Field::Given),
                                   single.value(Field::Additional), single.value(Field::Prefix),
                                   single.value(Field::Suffix)};
    const bool hasName = std::any_of(nameParts.begin(), nameParts.end(),
                                     [](const QString& part) { return !part.isEmpty(); });
    QString fn = single.value(Field::DisplayName);
    if (fn.isEmpty())
        fn = single.value(Field::FileAs);
    if (fn.isEmpty() && hasName) {
        QStringList words;
        for (const int i : {3, 1, 2, 0, 4}) {
            if (!nameParts[i].isEmpty())
                words.append(nameParts[i].trimmed());
        }
        fn = words.join(u' ');
    }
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
    // Outlook writes "0/0/00" for a birthday it does not know; a year without a digit or a
    // letter other than 0 is none either, and would not be read back from "Birthday".
    const auto known = [](const QString& date) {
        return std::any_of(date.begin(), date.end(),
                           [](QChar c) { return c.isLetterOrNumber() && c != u'0'; });
    };
    const QString birthday = single.value(Field::Birthday);
    if (known(birthday)) {
        out.push_back(property(u"BDAY"_s, {birthday}));
    } else {
        const QString month = twoDigits(single.value(Field::BirthMonth), 12);
        const QString day = twoDigits(single.value(Field::BirthDay), 31);
        const QString year = single.value(Field::BirthYear).trimmed();
        if (!month.isEmpty() && !day.isEmpty())
            out.push_back(property(u"BDAY"_s,
                                   {(year.isEmpty() ? u"-"_s : year) + u'-' + month + u'-' + day}));
        else if (known(year))
            out.push_back(property(u"BDAY"_s, {year}));
    }

    const auto cellAt = [&](int column) {
        return column >= 0 && column < cells.size() ? cells[column] : QString();
    };
    for (const Group& g : layout.groups) {
        const QStringList types =
            g.labelColumn >= 0 ? typesOfLabel(cellAt(g.labelColumn)) : g.types;
        if (g.kind == GroupKind::Address) {
            QStringList adr(ComponentCount);
            bool anyPart = false;
            for (int c = 0; c < ComponentCount; ++c) {
                QStringList lines;
                for (const int column : g.components[c]) {
                    if (!isBlank(cellAt(column)))
                        lines.append(cellAt(column));
                }
                adr[c] = lines.join(u'\n');
                anyPart = anyPart || !lines.isEmpty();
            }
            // The formatted text stands for the address only when it has no parts.
            if (!anyPart && !isBlank(cellAt(g.valueColumn))) {
                adr[Street] = cellAt(g.valueColumn);
                anyPart = true;
            }
            if (anyPart)
                out.push_back(property(u"ADR"_s, adr, types));
            continue;
        }
        const QString name = g.kind == GroupKind::Email   ? u"EMAIL"_s
                             : g.kind == GroupKind::Phone ? u"TEL"_s
                                                          : u"URL"_s;
        const QString cell = cellAt(g.valueColumn);
        if (isBlank(cell))
            continue;
        for (const QString& value : splitValues(cell, layout.severalValues))
            out.push_back(property(name, {value}, types));
    }

    if (single.contains(Field::Note))
        out.push_back(property(u"NOTE"_s, {single.value(Field::Note)}));
    for (const QString& category : categories)
        out.push_back(property(u"CATEGORIES"_s, {category}));
    for (int column = 0; column < count; ++column) {
        if (layout.fields[column] == Field::Unknown && !isBlank(cells[column]))
            extra.push_back(column);
    }
    std::sort(extra.begin(), extra.end());
    for (const int column : extra)
        out.push_back(property(layout.xNames[column], {cells[column]}));
    // Cells past the last named column are kept too.
    for (qsizetype column = count; column < cells.size(); ++column) {
        if (!isBlank(cells[column]))
            out.push_back(property(u"X-COLUMN-"_s + QString::number(column + 1), {cells[column]}));
    }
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
void appendField(QByteArray& out, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains('\n') &&
        !utf8.contains('\r')) {
        makeRoom(out, utf8.size());
        out += utf8;
        return;
    }
    makeRoom(out, utf8.size() + utf8.count('"') + 2);
    out += '"';
    qsizetype from = 0;
    for (qsizetype quote; (quote = utf8.indexOf('"', from)) >= 0; from = quote + 1) {
        out += QByteArrayView(utf8).sliced(from, quote + 1 - from);
        out += '"';
    }
    out += QByteArrayView(utf8).sliced(from);
    out += '"';
}

// Types as a label: cell is "Mobile", pref is Google's "* " in front.
QString labelOfTypes(const QStringList& types)
{
    QStringList words;
    bool pref = false;
    for (const QString& type : types) {
        if (type == u"pref") {
            pref = true;
            continue;
        }
        QString word = type == u"cell" ? u"mobile"_s : type;
        if (!word.isEmpty())
            word[0] = word[0].toUpper();
        words.append(word);
    }
    QString label = words.join(u' ');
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

std::vector<const Property*> all(const Contact& contact, QStringView name)
{
    std::vector<const Property*> found;
    for (const Property& p : contact.properties) {
        if (p.name == name)
            found.push_back(&p);
    }
    return found;
}

} // namespace

namespace {

// A record longer than this (in characters) is no address book's.
constexpr qsizetype kLongestLine = qsizetype(64) << 20;

// Whether the first line has been read whole: a "sep=" line, or as far as findDelimiter reads.
// `scanned` and `quoted` keep where the looking stopped, for the next piece.
bool firstLineRead(QStringView text, qsizetype& scanned, bool& quoted)
{
    // A CR that ends the "sep=" line may yet be followed by the LF of its line end.
    if (text.startsWith(u"sep="_s, Qt::CaseInsensitive) && text.size() > 5 && isLineEnd(text[5]))
        return text[5] == u'\n' || text.size() > 6;
    for (; scanned < text.size(); ++scanned) {
        const QChar c = text[scanned];
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && isLineEnd(c))
            return true;
    }
    return false;
}

QString unfinishedLineText()
{
    return u"a line of more than 64 MB, or a quoted field that is never closed; nothing from "
           u"this line on was read"_s;
}

} // namespace

struct Reader::Columns
{
    Layout layout;
};

Reader::Reader(bool utf8)
    : m_utf8(utf8), m_decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom),
      m_scan(Scan::FieldStart)
{
}

Reader::~Reader() = default;

qsizetype Reader::nextBoundary()
{
    const qsizetype n = m_text.size();
    qsizetype boundary = -1;
    qsizetype i = m_scanned;
    for (; i < n; ++i) {
        const QChar c = m_text.at(i);
        switch (m_scan) {
        case Scan::Quoted:
            if (c == u'"')
                m_scan = Scan::QuoteSeen;
            continue;
        case Scan::QuoteSeen:
            if (c == u'"') {
                m_scan = Scan::Quoted;
                continue;
            }
            break; // the quote closed the field: what follows is read as unquoted text
        case Scan::FieldStart:
            if (c == u'"') {
                m_scan = Scan::Quoted;
                continue;
            }
            break;
        case Scan::Unquoted:
            break;
        }
        if (c == m_delimiter) {
            m_scan = Scan::FieldStart;
        } else if (isLineEnd(c)) {
            // A CR at the very end may yet be followed by the LF of its line end.
            if (c == u'\r' && i + 1 == n)
                break;
            if (c == u'\r' && i + 1 < n && m_text.at(i + 1) == u'\n')
                ++i;
            m_scan = Scan::FieldStart;
            boundary = i + 1;
        } else {
            m_scan = Scan::Unquoted;
        }
    }
    m_scanned = i;
    return boundary;
}

ReadResult Reader::Feed(QByteArrayView bytes, bool last)
{
    ReadResult result;
    if (m_done)
        return result;
    m_text += m_utf8 ? m_decoder.decode(bytes)
                     : CardCodec::DecodePart(bytes, CardCodec::Encoding::Windows1252);
    if (!m_columns && m_delimiter.isNull()) {
        if (!last && !firstLineRead(m_text, m_scanned, m_headQuoted))
            return finishPiece(result, 0, last);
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
    }
    const qsizetype boundary = last ? m_text.size() : nextBoundary();
    if (boundary <= 0)
        return finishPiece(result, 0, last);
    std::vector<Record> records =
        splitRecords(QStringView(m_text).first(boundary), 0, m_line, m_delimiter, result.problems);
    auto row = records.begin();
    if (!m_columns && row != records.end() && row->tooWide) {
        result.problems.clear();
        result.problems.push_back(
            {row->line, u"the first line names more than 100,000 columns; no address book "
                        u"writes so many"_s});
        m_done = true;
        m_text = QString();
        return result;
    }
    if (!m_columns && row != records.end()) {
        m_columns = std::make_unique<Columns>(Columns{readLayout(row->fields)});
        if (!m_columns->layout.hasNameColumn) {
            result.problems.clear();
            result.problems.push_back(
                {row->line,
                 u"the first line names no name column; it needs at least one of \"First Name\", "
                 u"\"Last Name\", \"Given Name\", \"Family Name\", \"Display Name\" or \"Name\""_s});
            m_done = true;
            return result;
        }
        ++row;
    }
    for (; row != records.end(); ++row) {
        if (row->tooWide) {
            result.problems.push_back(
                {row->line, u"a line of more than 100,000 fields; it was passed over"_s});
            continue;
        }
        if (auto contact = readRow(*row, m_columns->layout))
            result.contacts.push_back(std::move(*contact));
    }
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
    } else if (m_text.size() > kLongestLine) {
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
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    return Reader(CardCodec::IsUtf8(bytes)).Feed(bytes, true);
}

QByteArray Write(const std::vector<Contact>& contacts)
{
    // Google's own export has an e-mail and a phone column group even when no contact fills them.
    std::size_t emails = 1, phones = 1, addresses = 0, websites = 0;
    for (const Contact& c : contacts) {
        emails = std::max(emails, all(c, u"EMAIL").size());
        phones = std::max(phones, all(c, u"TEL").size());
        addresses = std::max(addresses, all(c, u"ADR").size());
        websites = std::max(websites, all(c, u"URL").size());
    }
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
    const auto groupHeaders = [&](const QString& what, std::size_t count,
                                  const QStringList& parts) {
        for (std::size_t i = 1; i <= count; ++i) {
            for (const QString& part : parts)
                header.append(what + u' ' + QString::number(i) + u" - "_s + part);
        }
    };
    static const QStringList adrParts = {u"Label"_s,       u"Formatted"_s, u"Street"_s,
                                         u"City"_s,        u"PO Box"_s,    u"Region"_s,
                                         u"Postal Code"_s, u"Country"_s,   u"Extended Address"_s};
    groupHeaders(u"E-mail"_s, emails, {u"Label"_s, u"Value"_s});
    groupHeaders(u"Phone"_s, phones, {u"Label"_s, u"Value"_s});
    groupHeaders(u"Address"_s, addresses, adrParts);
    groupHeaders(u"Website"_s, websites, {u"Label"_s, u"Value"_s});
    // Properties of this program's own and other programs' X- names get a column each.
    QStringList extensions;
    QSet<QString> seen;
    for (const Contact& c : contacts) {
        for (const Property& p : c.properties) {
            if (p.name.startsWith(u"X-") && !p.binary && !seen.contains(p.name)) {
                seen.insert(p.name);
                extensions.append(p.name);
            }
        }
    }
    header.append(extensions);

    QByteArray out;
    const auto writeRow = [&out](const QStringList& row) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                out += ',';
            appendField(out, row[i]);
        }
        out += "\r\n";
    };
    writeRow(header);
    for (const Contact& c : contacts) {
        QStringList row;
        const QString fn = valueOf(c, u"FN");
        const Property* n = first(c, u"N");
        const auto part = [n](int i) {
            return n && i < n->values.size() ? n->values[i] : QString();
        };
        row << part(1) << part(2) << part(0) << QString() << QString() << QString() << part(3)
            << part(4);
        // What the name parts would show; the display name goes in "File As" only when it
        // differs, so that reading the file back finds the same name.
        QStringList words;
        for (const int i : {3, 1, 2, 0, 4}) {
            if (!part(i).isEmpty())
                words.append(part(i).trimmed());
        }
        const QString built = words.join(u' ');
        QStringList nicknames;
        for (const Property* p : all(c, u"NICKNAME"))
            nicknames.append(p->values.value(0));
        QStringList notes;
        for (const Property* p : all(c, u"NOTE"))
            notes.append(p->values.value(0));
        // CATEGORIES lists its values with commas; Google's labels are parted by " ::: ".
        QStringList labels;
        for (const Property* p : all(c, u"CATEGORIES")) {
            for (const QString& value : p->values) {
                for (const QString& label : value.split(u',')) {
                    if (!label.trimmed().isEmpty())
                        labels.append(label.trimmed());
                }
            }
        }
        row << nicknames.join(u", "_s) << (fn == built ? QString() : fn) << valueOf(c, u"ORG", 0)
            << valueOf(c, u"TITLE") << valueOf(c, u"ORG", 1) << valueOf(c, u"BDAY")
            << (notes.size() == 1 ? notes.first() : notes.join(u'\n')) << QString()
            << labels.join(u" ::: "_s);
        const auto writeGroup = [&](QStringView name, std::size_t width) {
            const auto found = all(c, name);
            for (std::size_t i = 0; i < width; ++i) {
                if (i < found.size())
                    row << labelOfTypes(found[i]->types) << found[i]->values.value(0);
                else
                    row << QString() << QString();
            }
        };
        writeGroup(u"EMAIL", emails);
        writeGroup(u"TEL", phones);
        const auto adrs = all(c, u"ADR");
        for (std::size_t i = 0; i < addresses; ++i) {
            if (i < adrs.size()) {
                const QStringList& v = adrs[i]->values;
                row << labelOfTypes(adrs[i]->types) << QString() << v.value(Street)
                    << v.value(Locality) << v.value(PoBox) << v.value(Region) << v.value(PostalCode)
                    << v.value(Country) << v.value(Extended);
            } else {
                for (qsizetype k = 0; k < adrParts.size(); ++k)
                    row << QString();
            }
        }
        writeGroup(u"URL", websites);
        QHash<QString, QStringList> extended;
        for (const Property& p : c.properties) {
            if (p.name.startsWith(u"X-") && !p.binary)
                extended[p.name].append(p.values.join(u' '));
        }
        for (const QString& name : extensions)
            row << extended.value(name).join(u'\n');
        writeRow(row);
    }
    return out;
}

} // namespace Format::Csv
