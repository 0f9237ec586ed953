#include "format/CardLayout.h"

#include "format/FreeText.h"
#include "platform/FileName.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

using Format::Contact;
using Format::Property;

// A label and the property it stands for, with the one type it carries of its own, if any.
struct Label
{
    const char* text;
    const char* property;
    const char* type;
};

// In the order a label is looked for: a property's first match names it.
constexpr std::array kLabels = {
    Label{"Mobile", "TEL", "cell"},         Label{"Fax", "TEL", "fax"},
    Label{"Pager", "TEL", "pager"},         Label{"Phone", "TEL", nullptr},
    Label{"E-mail", "EMAIL", nullptr},      Label{"Home address", "ADR", "home"},
    Label{"Work address", "ADR", "work"},   Label{"Address", "ADR", nullptr},
    Label{"Birthday", "BDAY", nullptr},     Label{"Anniversary", "ANNIVERSARY", nullptr},
    Label{"Organization", "ORG", nullptr},  Label{"Title", "TITLE", nullptr},
    Label{"Role", "ROLE", nullptr},         Label{"Web", "URL", nullptr},
    Label{"Nickname", "NICKNAME", nullptr}, Label{"Categories", "CATEGORIES", nullptr},
};

// Types that say nothing a person needs: every e-mail address is an internet one, every
// telephone a voice one unless said otherwise.
bool isNoise(const QString& property, const QString& type)
{
    return (property == u"EMAIL" && (type == u"internet" || type == u"x400")) ||
           (property == u"TEL" && type == u"voice");
}

QString typeShown(const QString& type)
{
    return type == u"pref" ? QStringLiteral("preferred") : type;
}

QString typeStored(const QString& shown)
{
    return shown == u"preferred" ? QStringLiteral("pref") : shown;
}

bool isFileMetadata(const QString& name)
{
    return name == u"VERSION" || name == u"PRODID" || name == u"REV" || name == u"UID" ||
           name == u"BEGIN" || name == u"END";
}

QString joinedNonEmpty(const QStringList& parts, const QString& separator)
{
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.trimmed().isEmpty())
            kept << part.trimmed();
    }
    return kept.join(separator);
}

// One line of a card holds one value: line breaks inside it become commas.
QString oneLine(QString value)
{
    value.replace(QLatin1String("\r\n"), QLatin1String(", "));
    value.replace(QLatin1Char('\n'), QLatin1String(", "));
    value.replace(QLatin1Char('\r'), QLatin1String(", "));
    return value;
}

QString valueShown(const Property& p)
{
    if (p.name == u"ADR") {
        // Post office box, extended address, street, then "postal code locality", region,
        // country: as an address is written on an envelope, on one line.
        const QStringList v = p.values;
        const auto at = [&](int i) { return i < v.size() ? v.at(i) : QString(); };
        const QString town = joinedNonEmpty({at(5), at(3)}, QStringLiteral(" "));
        return oneLine(
            joinedNonEmpty({at(0), at(1), at(2), town, at(4), at(6)}, QStringLiteral(", ")));
    }
    if (p.name == u"ORG")
        return oneLine(joinedNonEmpty(p.values, QStringLiteral(", ")));
    return oneLine(p.values.join(QLatin1Char(' ')));
}

QString nameFromN(const Property& n)
{
    // Family, given, additional, prefixes, suffixes.
    const auto at = [&](int i) { return i < n.values.size() ? n.values.at(i) : QString(); };
    return joinedNonEmpty({at(3), at(1), at(2), at(0), at(4)}, QStringLiteral(" "));
}

const Property* first(const Contact& contact, QStringView name)
{
    for (const Property& p : contact.properties) {
        if (p.name == name && !p.binary && !joinedNonEmpty(p.values, {}).isEmpty())
            return &p;
    }
    return nullptr;
}

// Names a card line may carry a property under: vCard's own, those of its extensions, and X-
// names. Those that stand for the card itself or for a file are not taken from a card.
bool isOwnName(const QString& label)
{
    static const QStringList names = {
        u"SOURCE"_s,       u"KIND"_s,          u"XML"_s,         u"NICKNAME"_s,  u"BDAY"_s,
        u"ANNIVERSARY"_s,  u"GENDER"_s,        u"ADR"_s,         u"TEL"_s,       u"EMAIL"_s,
        u"IMPP"_s,         u"LANG"_s,          u"TZ"_s,          u"GEO"_s,       u"TITLE"_s,
        u"ROLE"_s,         u"ORG"_s,           u"MEMBER"_s,      u"RELATED"_s,   u"CATEGORIES"_s,
        u"CLIENTPIDMAP"_s, u"URL"_s,           u"FBURL"_s,       u"CALADRURI"_s, u"CALURI"_s,
        u"LABEL"_s,        u"MAILER"_s,        u"SORT-STRING"_s, u"CLASS"_s,     u"NAME"_s,
        u"BIRTHPLACE"_s,   u"DEATHPLACE"_s,    u"DEATHDATE"_s,   u"EXPERTISE"_s, u"HOBBY"_s,
        u"INTEREST"_s,     u"ORG-DIRECTORY"_s, u"CONTACT-URI"_s, u"PHOTO"_s,     u"LOGO"_s,
        u"SOUND"_s,        u"KEY"_s,
    };
    static const QRegularExpression xName(u"^X-[A-Z0-9-]*[A-Z0-9]$"_s);
    if (label == Format::CardLayout::CardTextProperty)
        return false;
    return names.contains(label) || xName.match(label).hasMatch();
}

// A type as a card shows it in brackets, taken only when every reader takes it back: plain
// lower-case words.
bool isPlainType(const QString& type)
{
    for (const QChar ch : type) {
        const char16_t c = ch.unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' ||
              c == u'.' || c == u'+' || c == u'/' || c == u' '))
            return false;
    }
    return true;
}

bool hasDigit(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// A line of the layout: "Label (types): value".
std::optional<Property> layoutProperty(const QString& row)
{
    static const QRegularExpression line(
        QStringLiteral("^([A-Za-z][A-Za-z0-9 -]*?)(?: \\(([^()]*)\\))?: (.*)$"));
    const QRegularExpressionMatch m = line.match(row);
    if (!m.hasMatch())
        return std::nullopt;
    const QString label = m.captured(1);
    Property p;
    QString ownType;
    for (const Label& l : kLabels) {
        if (label == QLatin1String(l.text)) {
            p.name = QLatin1String(l.property);
            ownType = l.type ? QLatin1String(l.type) : QString();
            break;
        }
    }
    if (p.name.isEmpty() && isOwnName(label))
        p.name = label;
    if (p.name.isEmpty())
        return std::nullopt;
    if (!ownType.isEmpty())
        p.types << ownType;
    if (m.hasCaptured(2)) {
        for (const QString& shown : m.captured(2).split(u',')) {
            const QString type = typeStored(shown.trimmed().toLower());
            if (!isPlainType(type))
                return std::nullopt;
            if (!type.isEmpty() && !p.types.contains(type))
                p.types << type;
        }
    }
    const QString value = m.captured(3);
    if (value.trimmed().isEmpty())
        return std::nullopt;
    if (p.name == u"TEL" && !hasDigit(value))
        return std::nullopt;
    if (p.name == u"EMAIL" && !value.contains(u'@'))
        return std::nullopt;
    // A picture, sound or key given by its address; one held in the file itself is none a card
    // can hold.
    if ((p.name == u"PHOTO" || p.name == u"LOGO" || p.name == u"SOUND" || p.name == u"KEY") &&
        value.trimmed().startsWith(u"data:"_s, Qt::CaseInsensitive))
        return std::nullopt;
    if (p.name == u"BDAY" || p.name == u"ANNIVERSARY" || p.name == u"DEATHDATE") {
        const std::optional<QString> date = Format::FreeText::DateOf(value);
        if (!date)
            return std::nullopt;
        p.values = {*date};
    } else if (p.name == u"ADR") {
        p.values = Format::CardLayout::AddressParts(value);
    } else if (p.name == u"ORG") {
        p.values = Format::CardLayout::OrganizationParts(value);
    } else {
        p.values = {value};
    }
    return p;
}

// A birthday or an anniversary as people write it on a card: "Born: 4 March 1985".
std::optional<Property> datedLine(const QString& row)
{
    static const QRegularExpression dated(
        u"^\\s*(birthday|birth date|date of birth|born|b-day|bday|geburtstag|geboren|"
        u"anniversary)\\s*[:\\-\u2013]?\\s*(.*?)\\s*$"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = dated.match(row);
    if (!m.hasMatch())
        return std::nullopt;
    const std::optional<QString> date = Format::FreeText::DateOf(m.captured(2));
    if (!date)
        return std::nullopt;
    const bool anniversary = m.captured(1).compare(u"anniversary"_s, Qt::CaseInsensitive) == 0;
    return Property{{}, anniversary ? u"ANNIVERSARY"_s : u"BDAY"_s, {}, {*date}, false};
}

// A word compared without case and without its dots: "Ph.D." is "phd".
QString bare(const QString& word)
{
    QString text = word.toLower();
    text.remove(u'.');
    text.remove(u',');
    return text;
}

bool isPrefix(const QString& word)
{
    static const QStringList prefixes = {u"mr"_s,   u"mrs"_s,  u"ms"_s,  u"miss"_s, u"mx"_s,
                                         u"dr"_s,   u"prof"_s, u"sir"_s, u"dame"_s, u"rev"_s,
                                         u"herr"_s, u"frau"_s, u"mme"_s, u"mlle"_s};
    return prefixes.contains(bare(word));
}

bool isSuffix(const QString& word)
{
    static const QStringList suffixes = {u"jr"_s,  u"sr"_s, u"ii"_s,  u"iii"_s, u"iv"_s,  u"esq"_s,
                                         u"phd"_s, u"md"_s, u"mba"_s, u"dds"_s, u"cpa"_s, u"msc"_s,
                                         u"bsc"_s, u"jd"_s, u"rn"_s,  u"dvm"_s};
    return suffixes.contains(bare(word));
}

bool isParticle(const QString& word)
{
    static const QStringList particles = {u"van"_s, u"von"_s, u"de"_s,  u"der"_s, u"den"_s,
                                          u"da"_s,  u"di"_s,  u"du"_s,  u"del"_s, u"della"_s,
                                          u"la"_s,  u"le"_s,  u"ten"_s, u"ter"_s, u"zu"_s,
                                          u"dos"_s, u"das"_s, u"bin"_s, u"ibn"_s, u"al"_s};
    return particles.contains(word.toLower());
}

// How long the postal code is that a town part starts with, 0 when it starts with none: a word
// of three digits or more, digits first after an optional country letter or two ("10623",
// "91921-1234", "D-10623", "100-0001"), or the two words of a Canadian ("G1V 2M2"), British
// ("SW1A 1AA"), Dutch ("1234 AB") or Swedish, Czech and Greek ("111 51") code.
qsizetype postalCodeLength(const QString& part)
{
    static const QRegularExpression twoWords(
        u"^(?:[A-Z]\\d[A-Z] \\d[A-Z]\\d|[A-Z]{1,2}\\d[A-Z\\d]? \\d[A-Z]{2}|\\d{4} [A-Z]{2}|"
        u"\\d{3} \\d{2})(?= |$)"_s);
    if (const QRegularExpressionMatch m = twoWords.match(part); m.hasMatch())
        return m.capturedLength();
    static const QRegularExpression code(u"^(?:[A-Z]{1,2}-)?\\d[\\d-]*$"_s);
    const QString word = part.section(u' ', 0, 0);
    if (word.size() > 12 || !code.match(word).hasMatch())
        return 0;
    const auto digits =
        std::count_if(word.begin(), word.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    return digits >= 3 ? word.size() : 0;
}

bool isPoBox(const QString& part)
{
    static const QRegularExpression box(
        u"^(?:p\\.?\\s?o\\.?\\s?box|post office box|postfach|bo\u00eete postale|apartado|"
        u"casella postale)\\b"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return box.match(part).hasMatch();
}

// "CA", "NY", "BY": a region written as its code. "US" and "UK" are countries.
bool isRegionCode(const QString& part)
{
    static const QRegularExpression code(u"^[A-Z]{2}$"_s);
    return code.match(part).hasMatch() && part != u"US" && part != u"UK";
}

bool isLegalForm(const QString& part)
{
    static const QStringList forms = {
        u"inc"_s,  u"ltd"_s, u"llc"_s,     u"co"_s,           u"corp"_s,   u"gmbh"_s, u"ag"_s,
        u"kg"_s,   u"plc"_s, u"sa"_s,      u"bv"_s,           u"nv"_s,     u"srl"_s,  u"sl"_s,
        u"oy"_s,   u"ab"_s,  u"as"_s,      u"a/s"_s,          u"ev"_s,     u"pty"_s,  u"pty ltd"_s,
        u"lp"_s,   u"llp"_s, u"gbr"_s,     u"ohg"_s,          u"ug"_s,     u"kgaa"_s, u"sas"_s,
        u"sarl"_s, u"spa"_s, u"limited"_s, u"incorporated"_s, u"company"_s};
    return forms.contains(bare(part.trimmed()));
}

const Property* savedCardText(const Contact& contact)
{
    for (const Property& p : contact.properties) {
        if (p.name == Format::CardLayout::CardTextProperty && !p.binary && p.values.size() == 1)
            return &p;
    }
    return nullptr;
}

// What a contact says that a card can hold, in an order of its own: one entry per property
// other than the card's name, the file's metadata, pictures and the card's saved text, with
// its types less those that say nothing.
QStringList meaningOf(const Contact& contact)
{
    QStringList entries;
    for (const Property& p : contact.properties) {
        if (p.binary || p.name == u"FN" || p.name == u"N" || isFileMetadata(p.name) ||
            p.name == Format::CardLayout::CardTextProperty)
            continue;
        if (joinedNonEmpty(p.values, {}).isEmpty())
            continue;
        QStringList types;
        for (const QString& type : p.types) {
            const QString t = type.trimmed().toLower();
            if (!t.isEmpty() && !isNoise(p.name, t) && !types.contains(t))
                types << t;
        }
        types.sort();
        QStringList values = p.values;
        while (values.size() > 1 && values.last().isEmpty())
            values.removeLast();
        entries << p.name + u'\x1f' + types.join(u'\x1e') + u'\x1f' + values.join(u'\x1e');
    }
    entries.sort();
    return entries;
}

} // namespace

QString Format::CardLayout::DisplayNameOf(const Contact& contact)
{
    if (const Property* fn = first(contact, u"FN"))
        return oneLine(fn->values.join(QLatin1Char(' '))).trimmed();
    if (const Property* n = first(contact, u"N"); n && !nameFromN(*n).isEmpty())
        return nameFromN(*n);
    for (const QStringView name : {u"ORG", u"EMAIL", u"TEL"}) {
        if (const Property* p = first(contact, name))
            return valueShown(*p).trimmed();
    }
    return QStringLiteral("Unnamed contact");
}

QString Format::CardLayout::SafeCardName(const QString& name)
{
    QString safe;
    safe.reserve(name.size());
    for (const QChar ch : name) {
        if (ch == u'/')
            safe += u'-';
        else if (ch.category() == QChar::Other_Control || ch == QChar::LineSeparator ||
                 ch == QChar::ParagraphSeparator)
            safe += u' ';
        else
            safe += ch;
    }
    safe = safe.trimmed();
    while (safe.startsWith(u'.'))
        safe.remove(0, 1);
    safe = safe.trimmed();
    // Room for a number after it (" (999)").
    safe = FileName::Shown(FileName::CutToBytes(FileName::Typed(safe), FileName::LongestName - 6))
               .trimmed();
    return safe.isEmpty() ? QStringLiteral("Unnamed contact") : safe;
}

Format::CardLayout::Card Format::CardLayout::CardOf(const Contact& contact)
{
    Card card;
    card.name = DisplayNameOf(contact);
    for (const Property& p : contact.properties)
        card.leftOut += p.binary ? 1 : 0;
    if (const Property* saved = savedCardText(contact)) {
        const QString& text = saved->values.constFirst();
        if (meaningOf(contact) == meaningOf(ContactOf(card.name, text))) {
            card.text = text;
            if (saved->types.contains(Windows1252Type.toString()))
                card.encoding = CardCodec::Encoding::Windows1252;
            return card;
        }
    }
    QStringList lines;
    QStringList notes;
    for (const Property& p : contact.properties) {
        if (p.binary || p.name == CardTextProperty)
            continue;
        if (p.name == u"FN" || p.name == u"N" || isFileMetadata(p.name))
            continue;
        if (p.name == u"NOTE") {
            for (const QString& v : p.values)
                notes << v;
            continue;
        }
        const QString value = valueShown(p);
        if (value.trimmed().isEmpty())
            continue;
        QString label = p.name;
        QString ownType;
        for (const Label& l : kLabels) {
            if (p.name != QLatin1String(l.property))
                continue;
            if (l.type && !p.types.contains(QLatin1String(l.type)))
                continue;
            label = QLatin1String(l.text);
            ownType = l.type ? QLatin1String(l.type) : QString();
            break;
        }
        QStringList shownTypes;
        for (const QString& type : p.types) {
            if (type != ownType && !isNoise(p.name, type) && !shownTypes.contains(typeShown(type)))
                shownTypes << typeShown(type);
        }
        if (!shownTypes.isEmpty())
            label += QStringLiteral(" (") + shownTypes.join(QStringLiteral(", ")) + u')';
        lines << label + QStringLiteral(": ") + value;
    }
    QString text = lines.join(QLatin1Char('\n'));
    for (QString note : notes) {
        note.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        note.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        if (!text.isEmpty())
            text += u'\n';
        text += note;
    }
    card.text = text;
    return card;
}

Format::Contact Format::CardLayout::ContactOf(const QString& cardName, const QString& text,
                                              CardCodec::Encoding encoding)
{
    Contact contact;
    contact.properties.push_back({{}, QStringLiteral("FN"), {}, {cardName}, false});
    contact.properties.push_back({{}, QStringLiteral("N"), {}, SplitName(cardName), false});

    QStringList notes;
    for (const QString& row : text.split(u'\n')) {
        if (std::optional<Property> p = layoutProperty(row)) {
            contact.properties.push_back(std::move(*p));
            continue;
        }
        if (std::optional<Property> p = datedLine(row)) {
            contact.properties.push_back(std::move(*p));
            continue;
        }
        const FreeText::LineFindings findings = FreeText::FindInLine(row);
        for (const FreeText::Found& found : findings.found) {
            const QString name = found.kind == FreeText::Kind::Email   ? QStringLiteral("EMAIL")
                                 : found.kind == FreeText::Kind::Phone ? QStringLiteral("TEL")
                                                                       : QStringLiteral("URL");
            contact.properties.push_back({{}, name, found.types, {found.value}, false});
        }
        if (!findings.onlyValues)
            notes << row;
    }
    while (!notes.isEmpty() && notes.last().trimmed().isEmpty())
        notes.removeLast();
    while (!notes.isEmpty() && notes.first().trimmed().isEmpty())
        notes.removeFirst();
    if (!notes.isEmpty())
        contact.properties.push_back(
            {{}, QStringLiteral("NOTE"), {}, {notes.join(QLatin1Char('\n'))}, false});
    QStringList types;
    if (encoding == CardCodec::Encoding::Windows1252)
        types << Windows1252Type.toString();
    contact.properties.push_back({{}, CardTextProperty.toString(), types, {text}, false});
    return contact;
}

QStringList Format::CardLayout::SplitName(const QString& name)
{
    QString rest = name.simplified();
    QString family;
    QStringList suffixes;
    // "John Q. Public, Esq." has suffixes after its comma; "Doe, Jane" is the family name first.
    if (const qsizetype comma = rest.indexOf(u','); comma >= 0) {
        const QString before = rest.left(comma).trimmed();
        const QString after = rest.mid(comma + 1).trimmed();
        const QStringList afterWords = after.split(u' ', Qt::SkipEmptyParts);
        if (!afterWords.isEmpty() && std::all_of(afterWords.begin(), afterWords.end(), isSuffix)) {
            suffixes << after;
            rest = before;
        } else if (!before.isEmpty() && !after.isEmpty()) {
            family = before;
            rest = after;
        }
    }
    QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
    QStringList prefixes;
    while (words.size() > 1 && isPrefix(words.first()))
        prefixes << words.takeFirst();
    QStringList trailing;
    while (words.size() > 1 && isSuffix(words.last()))
        trailing.prepend(words.takeLast());
    if (!trailing.isEmpty())
        suffixes.prepend(trailing.join(u' '));
    if (family.isEmpty() && !words.isEmpty()) {
        qsizetype start = words.size() - 1;
        while (start > 1 && isParticle(words.at(start - 1)))
            --start;
        family = words.mid(start).join(u' ');
        words = words.mid(0, start);
    }
    const QString given = words.isEmpty() ? QString() : words.takeFirst();
    return {family, given, words.join(u' '), prefixes.join(u' '),
            suffixes.join(QStringLiteral(", "))};
}

QStringList Format::CardLayout::AddressParts(const QString& shown)
{
    enum { PoBox, Extended, Street, Locality, Region, PostalCode, Country };
    QStringList adr(7);
    QStringList parts;
    for (const QString& part : shown.split(QStringLiteral(", "))) {
        if (!part.trimmed().isEmpty())
            parts << part.trimmed();
    }
    const qsizetype n = parts.size();
    if (n == 0)
        return adr;
    // The town: the last part after the first that starts with a postal code.
    qsizetype town = -1;
    for (qsizetype i = n - 1; i >= 1; --i) {
        if (postalCodeLength(parts.at(i)) > 0) {
            town = i;
            break;
        }
    }
    // Parts before the street: a post office box first, the rest extended address.
    const auto placeBeforeStreet = [&](QStringList before) {
        if (before.size() > 1 && isPoBox(before.first()))
            adr[PoBox] = before.takeFirst();
        if (before.size() == 1 && isPoBox(before.first()) && adr[PoBox].isEmpty())
            adr[PoBox] = before.takeFirst();
        adr[Extended] = before.join(QStringLiteral(", "));
    };
    if (town >= 0) {
        const QString& townPart = parts.at(town);
        const qsizetype codeLength = postalCodeLength(townPart);
        adr[PostalCode] = townPart.left(codeLength);
        adr[Locality] = townPart.mid(codeLength).trimmed();
        QStringList before = parts.mid(0, town);
        adr[Street] = before.takeLast();
        placeBeforeStreet(before);
        // A post office box where the street would be, and no box before it, is the box.
        if (adr[PoBox].isEmpty() && isPoBox(adr[Street]))
            std::swap(adr[PoBox], adr[Street]);
        const QStringList after = parts.mid(town + 1);
        if (after.size() == 1) {
            (isRegionCode(after.first()) ? adr[Region] : adr[Country]) = after.first();
        } else if (after.size() > 1) {
            adr[Country] = after.last();
            adr[Region] = after.mid(0, after.size() - 1).join(QStringLiteral(", "));
        }
        return adr;
    }
    // No postal code: street, locality, then the country, or the region and the country.
    adr[Street] = parts.at(0);
    if (n == 2) {
        adr[Locality] = parts.at(1);
    } else if (n == 3) {
        adr[Locality] = parts.at(1);
        (isRegionCode(parts.at(2)) ? adr[Region] : adr[Country]) = parts.at(2);
    } else if (n >= 4) {
        adr[Country] = parts.at(n - 1);
        adr[Region] = parts.at(n - 2);
        adr[Locality] = parts.at(n - 3);
        adr[Street] = parts.at(n - 4);
        placeBeforeStreet(parts.mid(0, n - 4));
    }
    return adr;
}

QStringList Format::CardLayout::OrganizationParts(const QString& shown)
{
    QStringList parts;
    for (const QString& part : shown.split(QStringLiteral(", "))) {
        if (!parts.isEmpty() && isLegalForm(part))
            parts.last() += QStringLiteral(", ") + part;
        else
            parts << part;
    }
    return parts;
}
