#include "format/CardLayout.h"

#include "format/FreeText.h"
#include "format/Properties.h"
#include "platform/FileName.h"

#include <QRegularExpression>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

using Format::Contact;
using Format::Property;

// The layout's labels, types and codes are ASCII: these say nothing of other letters and digits.
bool isAsciiUpper(QChar c)
{
    return c >= u'A' && c <= u'Z';
}

bool isAsciiLetter(QChar c)
{
    return isAsciiUpper(c) || (c >= u'a' && c <= u'z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A label and the property it stands for, with the one type it carries of its own, if any.
struct Label
{
    QStringView text;
    QStringView property;
    QStringView type; // null when none
};

// In the order a label is looked for: a property's first match names it.
constexpr std::array kLabels = {
    Label{u"Mobile", u"TEL", u"cell"},
    Label{u"Fax", u"TEL", u"fax"},
    Label{u"Pager", u"TEL", u"pager"},
    Label{u"Phone", u"TEL", {}},
    Label{u"E-mail", u"EMAIL", {}},
    Label{u"Home address", u"ADR", u"home"},
    Label{u"Work address", u"ADR", u"work"},
    Label{u"Address", u"ADR", {}},
    Label{u"Birthday", u"BDAY", {}},
    Label{u"Anniversary", u"ANNIVERSARY", {}},
    Label{u"Organization", u"ORG", {}},
    Label{u"Title", u"TITLE", {}},
    Label{u"Role", u"ROLE", {}},
    Label{u"Web", u"URL", {}},
    Label{u"Nickname", u"NICKNAME", {}},
    Label{u"Categories", u"CATEGORIES", {}},
};

// N's parts, in the order a card writes them, when the card's name alone would not give them
// back. Each stands for its index in N: family, given, additional, prefixes, suffixes.
struct Part
{
    QStringView label;
    int index;
};

constexpr std::array kNameParts = {
    Part{u"Name prefix", Format::Properties::Prefixes},
    Part{u"Given name", Format::Properties::Given},
    Part{u"Middle name", Format::Properties::Additional},
    Part{u"Family name", Format::Properties::Family},
    Part{u"Name suffix", Format::Properties::Suffixes},
};

// ADR's parts, written one to a line under an address that its one line would not give back.
// A part of several lines takes one line each, under the same label.
constexpr std::array kAddressParts = {
    Part{u"PO box", Format::Properties::PoBox},
    Part{u"Extended address", Format::Properties::Extended},
    Part{u"Street", Format::Properties::Street},
    Part{u"City", Format::Properties::Locality},
    Part{u"Region", Format::Properties::Region},
    Part{u"Postal code", Format::Properties::PostalCode},
    Part{u"Country", Format::Properties::Country},
};

// An address's part lines stand under it, indented by this.
constexpr QStringView kPartIndent = u"  ";

// The names a card is made with, compared with every property's.
constexpr QStringView kFn = u"FN";
constexpr QStringView kN = u"N";
constexpr QStringView kNote = u"NOTE";
constexpr QStringView kAdr = u"ADR";
constexpr QStringView kOrg = u"ORG";
constexpr QStringView kTel = u"TEL";
constexpr QStringView kEmail = u"EMAIL";
constexpr QStringView kBday = u"BDAY";
constexpr QStringView kAnniversary = u"ANNIVERSARY";
constexpr std::array kFileMetadata = {QStringView(u"VERSION"), QStringView(u"PRODID"),
                                      QStringView(u"REV"),     QStringView(u"UID"),
                                      QStringView(u"BEGIN"),   QStringView(u"END")};

// Types that say nothing a person needs: every e-mail address is an internet one, every
// telephone a voice one unless said otherwise.
bool isNoise(QStringView property, QStringView type)
{
    constexpr QStringView internet = u"internet", x400 = u"x400", voice = u"voice";
    return (Format::Same(property, kEmail) &&
            (Format::Same(type, internet) || Format::Same(type, x400))) ||
           (Format::Same(property, kTel) && Format::Same(type, voice));
}

QStringView typeShown(QStringView type)
{
    constexpr QStringView pref = u"pref", preferred = u"preferred";
    return Format::Same(type, pref) ? preferred : type;
}

QString typeStored(const QString& shown)
{
    return shown == u"preferred" ? QStringLiteral("pref") : shown;
}

bool isFileMetadata(QStringView name)
{
    return std::any_of(kFileMetadata.begin(), kFileMetadata.end(),
                       [name](QStringView known) { return Format::Same(name, known); });
}

// The text without the white space around it; most values have none, told without a call.
QStringView trimmedOf(QStringView text)
{
    if (text.isEmpty() || (!text.front().isSpace() && !text.back().isSpace()))
        return text;
    return text.trimmed();
}

// Whether the text holds more than white space: whether it is anything once trimmed.
bool hasText(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); });
}

bool anyHasText(const QStringList& values)
{
    return std::any_of(values.begin(), values.end(), hasText);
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

// A card's text, or a line of it, as it is made: appending to a buffer on the stack is much
// quicker than to a QString, which sees to its sharing and growth in every call.
using TextBuffer = QVarLengthArray<char16_t, 512>;

void append(TextBuffer& out, QStringView text)
{
    out.append(text.utf16(), text.size());
}

QStringView viewOf(const TextBuffer& text)
{
    return QStringView(text.constData(), text.size());
}

// One line of a card holds one value: line breaks inside it become commas.
void appendOneLine(TextBuffer& out, QStringView value)
{
    const char16_t* text = value.utf16();
    const qsizetype size = value.size();
    qsizetype from = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i];
        if (c > u'\r' || (c != u'\r' && c != u'\n'))
            continue;
        out.append(text + from, i - from);
        append(out, u", ");
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            ++i;
        from = i + 1;
    }
    out.append(text + from, size - from);
}

// The parts that hold more than white space, trimmed and on one line, joined by `separator`.
template <typename Parts>
void appendJoined(TextBuffer& out, const Parts& parts, QStringView separator)
{
    bool first = true;
    for (const QStringView part : parts) {
        const QStringView trimmed = trimmedOf(part);
        if (trimmed.isEmpty())
            continue;
        if (!first)
            append(out, separator);
        appendOneLine(out, trimmed);
        first = false;
    }
}

void appendValueShown(TextBuffer& out, const Property& p)
{
    const QStringList& v = p.values;
    if (Format::Same(p.name, kAdr)) {
        // Post office box, extended address, street, then "postal code locality", region,
        // country: as an address is written on an envelope, on one line.
        const auto at = [&](int i) { return i < v.size() ? QStringView(v.at(i)) : QStringView(); };
        using namespace Format::Properties;
        TextBuffer town;
        appendJoined(town, std::array{at(PostalCode), at(Locality)}, u" ");
        appendJoined(
            out,
            std::array{at(PoBox), at(Extended), at(Street), viewOf(town), at(Region), at(Country)},
            u", ");
    } else if (Format::Same(p.name, kOrg)) {
        appendJoined(out, v, u", ");
    } else {
        for (qsizetype i = 0; i < v.size(); ++i) {
            if (i > 0)
                out.append(u' ');
            appendOneLine(out, v.at(i));
        }
    }
}

// The value as the card shows it, trimmed.
QString trimmedValueShown(const Property& p)
{
    TextBuffer shown;
    appendValueShown(shown, p);
    return viewOf(shown).trimmed().toString();
}

const Property* first(const Contact& contact, QStringView name)
{
    for (const Property& p : contact.properties) {
        if (Format::Same(p.name, name) && !p.binary && anyHasText(p.values))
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
    if (label == Format::CardLayout::CardTextProperty)
        return false;
    if (names.contains(label))
        return true;
    // "X-" and upper-case letters, digits and "-", not ending in "-".
    const auto upperOrDigit = [](QChar c) { return isAsciiUpper(c) || isAsciiDigit(c); };
    return label.size() > 2 && label.startsWith(u"X-") && upperOrDigit(label.back()) &&
           std::all_of(label.begin() + 2, label.end(),
                       [&](QChar c) { return upperOrDigit(c) || c == u'-'; });
}

// A type as a card shows it in brackets, taken only when every reader takes it back: plain
// lower-case words, their letters in any script ("büro zentrale", a label of the user's own).
bool isPlainType(const QString& type)
{
    for (const QChar ch : type) {
        const char16_t c = ch.unicode();
        if (c >= 0x80 && (ch.isLetterOrNumber() || ch.isMark()) && ch.toLower() == ch)
            continue;
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' ||
              c == u'.' || c == u'+' || c == u'/' || c == u' '))
            return false;
    }
    return true;
}

bool hasDigit(const QString& text)
{
    return std::any_of(text.begin(), text.end(), isAsciiDigit);
}

// A row split as a line of the layout: "Label (types): value". The label is a letter, then
// letters, digits, spaces and "-"; the shortest one after which the row goes on as a line does.
struct LayoutLine
{
    QStringView label;
    std::optional<QStringView> types; // between the brackets, when there are brackets
    QStringView value;
};

std::optional<LayoutLine> splitLayoutLine(QStringView row)
{
    if (row.isEmpty() || !isAsciiLetter(row.front()))
        return std::nullopt;
    const qsizetype size = row.size();
    for (qsizetype end = 1; end < size; ++end) {
        const QChar c = row.at(end);
        if (c == u':' && end + 1 < size && row.at(end + 1) == u' ')
            return LayoutLine{row.first(end), std::nullopt, row.sliced(end + 2)};
        if (c == u' ' && end + 1 < size && row.at(end + 1) == u'(') {
            qsizetype close = end + 2;
            while (close < size && row.at(close) != u'(' && row.at(close) != u')')
                ++close;
            if (close + 2 < size && row.at(close) == u')' && row.at(close + 1) == u':' &&
                row.at(close + 2) == u' ')
                return LayoutLine{row.first(end), row.sliced(end + 2, close - end - 2),
                                  row.sliced(close + 3)};
        }
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u' ' && c != u'-')
            return std::nullopt;
    }
    return std::nullopt;
}

// The property a line's label and types stand for, without its value.
std::optional<Property> labelledProperty(const LayoutLine& line)
{
    const QString label = line.label.toString();
    Property p;
    QString ownType;
    for (const Label& l : kLabels) {
        if (label == l.text) {
            p.name = l.property.toString();
            ownType = l.type.toString();
            break;
        }
    }
    if (p.name.isEmpty() && isOwnName(label))
        p.name = label;
    if (p.name.isEmpty())
        return std::nullopt;
    if (!ownType.isEmpty())
        p.types << ownType;
    if (line.types) {
        for (const QStringView shown : line.types->split(u',')) {
            const QString type = typeStored(shown.trimmed().toString().toLower());
            if (!isPlainType(type))
                return std::nullopt;
            if (!type.isEmpty() && !p.types.contains(type))
                p.types << type;
        }
    }
    return p;
}

// A line of the layout: "Label (types): value".
std::optional<Property> layoutProperty(const QString& row)
{
    const std::optional<LayoutLine> line = splitLayoutLine(row);
    if (!line)
        return std::nullopt;
    std::optional<Property> labelled = labelledProperty(*line);
    if (!labelled)
        return std::nullopt;
    Property& p = *labelled;
    const QString value = line->value.toString();
    if (value.trimmed().isEmpty())
        return std::nullopt;
    if (p.name == u"TEL" && !hasDigit(value))
        return std::nullopt;
    if (p.name == u"EMAIL" && !value.contains(u'@'))
        return std::nullopt;
    // A picture, sound or key given by its address; one held in the file itself is none a card
    // can hold.
    if (Format::Properties::IsMedia(p.name) &&
        value.trimmed().startsWith(u"data:"_s, Qt::CaseInsensitive))
        return std::nullopt;
    if (Format::Properties::IsDate(p.name)) {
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
    return labelled;
}

// A part line under an address, "  Street: 1 Infinite Loop": the part's index and the line's
// text, which may be empty.
std::optional<std::pair<int, QStringView>> addressPartLine(QStringView row)
{
    if (!row.startsWith(kPartIndent))
        return std::nullopt;
    row = row.sliced(kPartIndent.size());
    for (const Part& part : kAddressParts) {
        if (!row.startsWith(part.label) || row.size() == part.label.size() ||
            row.at(part.label.size()) != u':')
            continue;
        const QStringView rest = row.sliced(part.label.size() + 1);
        if (rest.isEmpty())
            return std::pair{part.index, rest};
        if (rest.front() == u' ')
            return std::pair{part.index, rest.sliced(1)};
    }
    return std::nullopt;
}

// The address a line "Work address:" stands for when the lines after it give its parts; `end`,
// where the line ends in the text, then moves to the end of the last of them.
std::optional<Property> addressBlock(const QString& row, const QString& text, qsizetype& end)
{
    if (!row.endsWith(u':'))
        return std::nullopt;
    // The label as a line of the layout with an empty value; the line views this text.
    const QString labelled = row + u' ';
    const std::optional<LayoutLine> line = splitLayoutLine(labelled);
    if (!line || !line->value.isEmpty())
        return std::nullopt;
    std::optional<Property> adr = labelledProperty(*line);
    if (!adr || !Format::Same(adr->name, kAdr))
        return std::nullopt;
    QStringList parts(int(kAddressParts.size()));
    qsizetype last = end;
    while (last < text.size()) {
        qsizetype next = text.indexOf(u'\n', last + 1);
        if (next < 0)
            next = text.size();
        const auto part = addressPartLine(QStringView(text).sliced(last + 1, next - last - 1));
        if (!part)
            break;
        QString& value = parts[part->first];
        if (!value.isNull())
            value += u'\n';
        value += part->second;
        if (value.isNull())
            value = QString(u""_s);
        last = next;
    }
    if (last == end || !anyHasText(parts))
        return std::nullopt;
    for (QString& value : parts) {
        if (value.isNull())
            value = QString(u""_s);
    }
    adr->values = parts;
    end = last;
    return adr;
}

// A line giving a part of N, "Family name: García Márquez": the part's index and its text.
std::optional<std::pair<int, QString>> namePartLine(const QString& row)
{
    const std::optional<LayoutLine> line = splitLayoutLine(row);
    if (!line || line->types || !hasText(line->value))
        return std::nullopt;
    for (const Part& part : kNameParts) {
        if (line->label == part.label)
            return std::pair{part.index, line->value.trimmed().toString()};
    }
    return std::nullopt;
}

// A birthday or an anniversary as people write it on a card: "Born: 4 March 1985".
std::optional<Property> datedLine(const QString& row)
{
    // Each of the words starts with one of these letters: a row that starts with another ASCII
    // character, after ASCII blanks, is no such line.
    const auto start = std::find_if(
        row.begin(), row.end(), [](QChar c) { return c != u' ' && !(c >= u'\t' && c <= u'\r'); });
    if (start == row.end() ||
        (start->unicode() < 0x80 && !QStringView(u"abdgABDG").contains(*start)))
        return std::nullopt;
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

// A word as the lists below hold it: lower case, its dots and commas left out ("Ph.D." is
// "phd"), in `out`; false when it holds anything but ASCII, the Kelvin sign (lower case "k")
// or is longer than any word of the lists. Folded on the stack: this runs for every word of
// every name imported.
using Folded = QVarLengthArray<char16_t, 16>;

bool fold(QStringView word, bool bare, Folded& out)
{
    constexpr qsizetype longest = 12; // "incorporated"
    out.clear();
    for (const QChar ch : word) {
        char16_t c = ch.unicode();
        if (bare && (c == u'.' || c == u','))
            continue;
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        else if (c == 0x212A)
            c = u'k';
        else if (c >= 0x80)
            return false;
        if (out.size() == longest)
            return false;
        out.append(c);
    }
    return true;
}

template <std::size_t N>
bool isOneOf(QStringView word, bool bare, const std::array<QStringView, N>& words)
{
    Folded folded;
    if (!fold(word, bare, folded))
        return false;
    const QStringView text(folded.constData(), folded.size());
    return std::any_of(words.begin(), words.end(),
                       [text](QStringView known) { return Format::Same(text, known); });
}

bool isPrefix(QStringView word)
{
    static constexpr std::array<QStringView, 14> prefixes = {
        u"mr",  u"mrs",  u"ms",  u"miss", u"mx",   u"dr",  u"prof",
        u"sir", u"dame", u"rev", u"herr", u"frau", u"mme", u"mlle"};
    return isOneOf(word, true, prefixes);
}

bool isSuffix(QStringView word)
{
    static constexpr std::array<QStringView, 16> suffixes = {
        u"jr",  u"sr",  u"ii",  u"iii", u"iv",  u"esq", u"phd", u"md",
        u"mba", u"dds", u"cpa", u"msc", u"bsc", u"jd",  u"rn",  u"dvm"};
    return isOneOf(word, true, suffixes);
}

bool isParticle(QStringView word)
{
    static constexpr std::array<QStringView, 20> particles = {
        u"van", u"von", u"de",  u"der", u"den", u"da",  u"di",  u"du",  u"del", u"della",
        u"la",  u"le",  u"ten", u"ter", u"zu",  u"dos", u"das", u"bin", u"ibn", u"al"};
    return isOneOf(word, false, particles);
}

// The length of the postal code of two words that `part` starts with, 0 when none: a Canadian
// ("G1V 2M2"), British ("SW1A 1AA"), Dutch ("1234 AB") or Swedish, Czech and Greek ("111 51")
// code. The shapes differ in where the space stands or what stands before it, so that no part
// starts with two of them.
qsizetype twoWordCodeLength(QStringView part)
{
    const qsizetype size = part.size();
    const auto upperAt = [&](qsizetype i) { return i < size && isAsciiUpper(part[i]); };
    const auto digitAt = [&](qsizetype i) { return i < size && isAsciiDigit(part[i]); };
    const auto spaceAt = [&](qsizetype i) { return i < size && part[i] == u' '; };
    // A code ends its word: a space follows, or nothing but a last line break.
    const auto endsAt = [&](qsizetype i) {
        return i == size || part[i] == u' ' || (i + 1 == size && part[i] == u'\n');
    };
    if (upperAt(0)) {
        // "G1V 2M2"
        if (digitAt(1) && upperAt(2) && spaceAt(3) && digitAt(4) && upperAt(5) && digitAt(6) &&
            endsAt(7))
            return 7;
        // "SW1A 1AA", "SW1 1AA", "W1A 1AA", "M1 1AA": one or two letters, a digit, an optional
        // letter or digit, then the inward code.
        const qsizetype letters = upperAt(1) ? 2 : 1;
        if (!digitAt(letters))
            return 0;
        qsizetype space = letters + 1;
        if (upperAt(space) || digitAt(space))
            ++space;
        if (spaceAt(space) && digitAt(space + 1) && upperAt(space + 2) && upperAt(space + 3) &&
            endsAt(space + 4))
            return space + 4;
        return 0;
    }
    // "1234 AB"
    if (digitAt(0) && digitAt(1) && digitAt(2) && digitAt(3) && spaceAt(4) && upperAt(5) &&
        upperAt(6) && endsAt(7))
        return 7;
    // "111 51"
    if (digitAt(0) && digitAt(1) && digitAt(2) && spaceAt(3) && digitAt(4) && digitAt(5) &&
        endsAt(6))
        return 6;
    return 0;
}

// How long the postal code is that a town part starts with, 0 when it starts with none: a word
// of three digits or more, digits first after an optional country letter or two ("10623",
// "91921-1234", "D-10623", "100-0001"), or a code of two words. Read by hand, a character at a
// time: this runs for every part of every address imported.
qsizetype postalCodeLength(QStringView part)
{
    // Every code starts with a digit, or with a capital letter followed by a digit, another
    // capital or "-".
    const qsizetype size = part.size();
    if (size == 0 || !(isAsciiUpper(part.front()) || isAsciiDigit(part.front())))
        return 0;
    if (isAsciiUpper(part.front()) &&
        !(size > 1 && (isAsciiUpper(part[1]) || isAsciiDigit(part[1]) || part[1] == u'-')))
        return 0;
    // A part holding half of a surrogate pair (a byte that was no UTF-8) has never been read
    // as starting with a code of two words.
    if (part.isValidUtf16()) {
        if (const qsizetype length = twoWordCodeLength(part); length > 0)
            return length;
    }
    // One word of at most 12 characters: a digit after an optional one or two capitals and "-",
    // then digits and "-", and three digits or more in all.
    qsizetype word = part.indexOf(u' ');
    if (word < 0)
        word = size;
    if (word > 12)
        return 0;
    // A line break that ends the word is read as its end.
    const qsizetype end = word > 0 && part[word - 1] == u'\n' ? word - 1 : word;
    qsizetype i = 0;
    if (isAsciiUpper(part[0])) {
        i = isAsciiUpper(part[1]) ? 2 : 1;
        if (i >= end || part[i] != u'-')
            return 0;
        ++i;
    }
    if (i >= end || !isAsciiDigit(part[i]))
        return 0;
    qsizetype digits = 0;
    for (; i < end; ++i) {
        if (isAsciiDigit(part[i]))
            ++digits;
        else if (part[i] != u'-')
            return 0;
    }
    return digits >= 3 ? word : 0;
}

// The white space a post office box's words may be spaced with: Unicode's, the no-break space
// and the Mongolian vowel separator included.
bool isBoxSpace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           c == 0x180E || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// `text` from `at` on starts with `word` (lower case) in any case; where it ends, or -1.
qsizetype matchCaseless(QStringView text, qsizetype at, QStringView word)
{
    if (text.size() - at < word.size())
        return -1;
    for (const QChar w : word) {
        char16_t c = text[at++].unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        else if (c == 0x017F) // the long s
            c = u's';
        else if (c == 0x00CE) // "Î"
            c = 0x00EE;
        if (c != w.unicode())
            return -1;
    }
    return at;
}

// Whether a word ends at `at`: no letter, digit or "_" follows.
bool endsWord(QStringView text, qsizetype at)
{
    if (at == text.size())
        return true;
    const QChar c = text[at];
    if (c == u'_')
        return false;
    if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return !QChar::isLetterOrNumber(QChar::surrogateToUcs4(c, text[at + 1]));
    return !c.isLetterOrNumber();
}

// Whether a part starts with a post office box: "PO Box", "P.O. Box", "Postfach", "Boîte
// postale"..., a whole word in any case.
bool isPoBox(QStringView part)
{
    // A part holding half of a surrogate pair (a byte that was no UTF-8) has never been read
    // as a box.
    if (part.isEmpty() || !part.isValidUtf16())
        return false;
    const auto ends = [part](qsizetype at) { return at >= 0 && endsWord(part, at); };
    switch (part.front().unicode() | 0x20) {
    case u'p': {
        // "p", an optional ".", an optional space, "o", the same, then "box".
        qsizetype at = 1;
        if (at < part.size() && part[at] == u'.')
            ++at;
        if (at < part.size() && isBoxSpace(part[at].unicode()))
            ++at;
        if ((at = matchCaseless(part, at, u"o")) >= 0) {
            if (at < part.size() && part[at] == u'.')
                ++at;
            if (at < part.size() && isBoxSpace(part[at].unicode()))
                ++at;
            if (ends(matchCaseless(part, at, u"box")))
                return true;
        }
        return ends(matchCaseless(part, 0, u"post office box")) ||
               ends(matchCaseless(part, 0, u"postfach"));
    }
    case u'b':
        return ends(matchCaseless(part, 0, u"bo\u00eete postale"));
    case u'a':
        return ends(matchCaseless(part, 0, u"apartado"));
    case u'c':
        return ends(matchCaseless(part, 0, u"casella postale"));
    default:
        return false;
    }
}

// "CA", "NY", "BY": a region written as its code. "US" and "UK" are countries.
bool isRegionCode(QStringView part)
{
    return part.size() == 2 && isAsciiUpper(part.front()) && isAsciiUpper(part.back()) &&
           part != u"US" && part != u"UK";
}

bool isLegalForm(QStringView part)
{
    static constexpr std::array<QStringView, 33> forms = {
        u"inc", u"ltd",  u"llc",     u"co",      u"corp",         u"gmbh",   u"ag",  u"kg", u"plc",
        u"sa",  u"bv",   u"nv",      u"srl",     u"sl",           u"oy",     u"ab",  u"as", u"a/s",
        u"ev",  u"pty",  u"pty ltd", u"lp",      u"llp",          u"gbr",    u"ohg", u"ug", u"kgaa",
        u"sas", u"sarl", u"spa",     u"limited", u"incorporated", u"company"};
    return isOneOf(trimmedOf(part), true, forms);
}

// Where the next ", " from `from` on starts, the text's size when none does.
qsizetype indexOfSeparator(QStringView text, qsizetype from)
{
    for (qsizetype at = from; (at = text.indexOf(u',', at)) >= 0; ++at) {
        if (at + 1 < text.size() && text[at + 1] == u' ')
            return at;
    }
    return text.size();
}

// Where ORG's part that starts at `from` ends: at the next ", " that a legal form does not
// follow, which stays with the name before it ("Globex, Inc."); the text's size at the last.
qsizetype organizationPartEnd(QStringView shown, qsizetype from)
{
    qsizetype end = indexOfSeparator(shown, from);
    while (end < shown.size()) {
        const qsizetype next = indexOfSeparator(shown, end + 2);
        if (!isLegalForm(shown.sliced(end + 2, next - end - 2)))
            return end;
        end = next;
    }
    return shown.size();
}

// N's five parts from a name, as SplitName says.
QStringList splitName(QStringView name)
{
    // Simplified, the words stand one space apart: words side by side are a slice of the text.
    // Most names are so already, and are not copied.
    const auto isSimple = [name] {
        for (qsizetype i = 0; i < name.size(); ++i) {
            if (name[i].isSpace() &&
                (name[i] != u' ' || i == 0 || i + 1 == name.size() || name[i + 1] == u' '))
                return false;
        }
        return true;
    };
    const bool simple = isSimple();
    const QString simplified = simple ? QString() : name.toString().simplified();
    QStringView rest = simple ? name : QStringView(simplified);
    QStringView family;
    QStringView suffixesAfterComma;
    // "John Q. Public, Esq." has suffixes after its comma; "Doe, Jane" is the family name first.
    if (const qsizetype comma = rest.indexOf(u','); comma >= 0) {
        const QStringView before = rest.first(comma).trimmed();
        const QStringView after = rest.sliced(comma + 1).trimmed();
        bool allSuffixes = !after.isEmpty();
        for (const QStringView word : after.tokenize(u' ', Qt::SkipEmptyParts))
            allSuffixes = allSuffixes && isSuffix(word);
        if (allSuffixes) {
            suffixesAfterComma = after;
            rest = before;
        } else if (!before.isEmpty() && !after.isEmpty()) {
            family = before;
            rest = after;
        }
    }
    QVarLengthArray<QStringView, 8> words;
    for (const QStringView word : rest.tokenize(u' ', Qt::SkipEmptyParts))
        words.append(word);
    const auto joined = [&words](qsizetype from, qsizetype to) {
        if (from >= to)
            return QString();
        const QChar* begin = words[from].data();
        return QStringView(begin, words[to - 1].data() + words[to - 1].size()).toString();
    };
    // The words left are those from `first` to before `last`.
    qsizetype first = 0;
    qsizetype last = words.size();
    while (last - first > 1 && isPrefix(words[first]))
        ++first;
    const QString prefixes = joined(0, first);
    while (last - first > 1 && isSuffix(words[last - 1]))
        --last;
    QString suffixes = joined(last, words.size());
    if (!suffixesAfterComma.isEmpty()) {
        if (!suffixes.isEmpty())
            suffixes += u", ";
        suffixes += suffixesAfterComma;
    }
    QString familyName = family.isEmpty() ? QString() : family.toString();
    if (family.isEmpty() && first < last) {
        qsizetype start = last - 1;
        while (start > first + 1 && isParticle(words[start - 1]))
            --start;
        familyName = joined(start, last);
        last = start;
    }
    const QString given = first < last ? words[first++].toString() : QString();
    return {familyName, given, joined(first, last), prefixes, suffixes};
}

// An address's seven parts as slices of its one line: each none, or the line's parts it takes,
// joined by ", ".
using AddressPiece = QVarLengthArray<QStringView, 2>;
using AddressSplit = std::array<AddressPiece, Format::Properties::AddressPartCount>;

// ADR's parts, as AddressParts says.
AddressSplit splitAddress(QStringView shown)
{
    using namespace Format::Properties;
    AddressSplit adr;
    QVarLengthArray<QStringView, 8> parts;
    for (qsizetype from = 0; from <= shown.size();) {
        const qsizetype to = indexOfSeparator(shown, from);
        if (const QStringView trimmed = trimmedOf(shown.sliced(from, to - from));
            !trimmed.isEmpty())
            parts.append(trimmed);
        from = to + 2;
    }
    const qsizetype n = parts.size();
    if (n == 0)
        return adr;
    const auto range = [&parts](qsizetype from, qsizetype to) {
        return AddressPiece(parts.begin() + from, parts.begin() + to);
    };
    // The town: the last part after the first that starts with a postal code.
    qsizetype town = -1;
    for (qsizetype i = n - 1; i >= 1; --i) {
        if (postalCodeLength(parts[i]) > 0) {
            town = i;
            break;
        }
    }
    // Parts before the street: a post office box first, the rest extended address.
    const auto placeBeforeStreet = [&](qsizetype from, qsizetype to) {
        if (to - from > 1 && isPoBox(parts[from]))
            adr[PoBox] = {parts[from++]};
        if (to - from == 1 && isPoBox(parts[from]) && adr[PoBox].isEmpty())
            adr[PoBox] = {parts[from++]};
        adr[Extended] = range(from, to);
    };
    if (town >= 0) {
        const QStringView townPart = parts[town];
        const qsizetype codeLength = postalCodeLength(townPart);
        adr[PostalCode] = {townPart.first(codeLength)};
        adr[Locality] = {townPart.sliced(codeLength).trimmed()};
        adr[Street] = {parts[town - 1]};
        placeBeforeStreet(0, town - 1);
        // A post office box where the street would be, and no box before it, is the box.
        if (adr[PoBox].isEmpty() && isPoBox(parts[town - 1]))
            std::swap(adr[PoBox], adr[Street]);
        if (n - town - 1 == 1) {
            adr[isRegionCode(parts[town + 1]) ? Region : Country] = {parts[town + 1]};
        } else if (n - town - 1 > 1) {
            adr[Country] = {parts[n - 1]};
            adr[Region] = range(town + 1, n - 1);
        }
        return adr;
    }
    // No postal code: street, locality, then the country, or the region and the country.
    adr[Street] = {parts[0]};
    if (n == 2) {
        adr[Locality] = {parts[1]};
    } else if (n == 3) {
        adr[Locality] = {parts[1]};
        adr[isRegionCode(parts[2]) ? Region : Country] = {parts[2]};
    } else if (n >= 4) {
        adr[Country] = {parts[n - 1]};
        adr[Region] = {parts[n - 2]};
        adr[Locality] = {parts[n - 3]};
        adr[Street] = {parts[n - 4]};
        placeBeforeStreet(0, n - 4);
    }
    return adr;
}

QString textOf(const AddressPiece& piece)
{
    if (piece.isEmpty())
        return QString();
    QString text = piece.front().toString();
    for (qsizetype i = 1; i < piece.size(); ++i) {
        text += u", ";
        text += piece[i];
    }
    return text;
}

// Whether the piece's text is `text`.
bool sameText(const AddressPiece& piece, QStringView text)
{
    qsizetype at = 0;
    for (qsizetype i = 0; i < piece.size(); ++i) {
        if (i > 0) {
            if (!text.sliced(at).startsWith(u", "))
                return false;
            at += 2;
        }
        if (!text.sliced(at).startsWith(piece[i]))
            return false;
        at += piece[i].size();
    }
    return at == text.size();
}

// A card's name without the " (2)" that tells it from another card of the same name.
QStringView withoutNumber(QStringView name)
{
    if (!name.endsWith(u')'))
        return name;
    const qsizetype open = name.lastIndexOf(u" ("_s);
    if (open < 0 || open + 3 >= name.size())
        return name;
    const QStringView digits = name.sliced(open + 2, name.size() - open - 3);
    return std::all_of(digits.begin(), digits.end(), isAsciiDigit) ? name.first(open) : name;
}

// What tells that a contact is an organisation, not a person: its KIND, Apple's mark, its
// organisation's name.
struct Kind
{
    QString kind;   // KIND's value
    QString showAs; // X-ABSHOWAS's value
    QString org;    // the organisation's name, ORG's first part as the card's line gives it
};

// An organisation has no person's name: it says so itself, is named as its organisation, or
// ends in a legal form ("Bäckerei Schmidt GmbH").
bool isOrganisation(QStringView name, const Kind& kind)
{
    if (kind.kind.trimmed().compare(u"org"_s, Qt::CaseInsensitive) == 0 ||
        kind.showAs.trimmed().compare(u"company"_s, Qt::CaseInsensitive) == 0)
        return true;
    const QStringView trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (!kind.org.isEmpty() &&
        trimmed.compare(QStringView(kind.org).trimmed(), Qt::CaseInsensitive) == 0)
        return true;
    const qsizetype space = trimmed.lastIndexOf(u' ');
    return space > 0 && isLegalForm(trimmed.sliced(space + 1));
}

// The N an export gives a card that has no lines of N's parts: none for an organisation, else
// split from its name.
QStringList namePartsOf(const QString& cardName, const Kind& kind)
{
    const QStringView name = withoutNumber(cardName);
    if (isOrganisation(name, kind))
        return {};
    return splitName(name);
}

QString valueOf(const Property* p)
{
    return p ? p->values.value(0) : QString();
}

Kind kindOf(const Contact& contact)
{
    Kind kind{valueOf(first(contact, u"KIND")), valueOf(first(contact, u"X-ABSHOWAS")), {}};
    if (const Property* org = first(contact, kOrg)) {
        TextBuffer shown;
        appendValueShown(shown, *org);
        const QStringView name = viewOf(shown).trimmed();
        kind.org = name.first(organizationPartEnd(name, 0)).toString();
    }
    return kind;
}

// The lines of N's parts, for a contact whose N is not what its card's name gives back. A
// contact without N gets none: a person's is split from the name, an organisation has none.
void appendNameParts(TextBuffer& text, const Contact& contact, const QString& name)
{
    const Property* n = first(contact, kN);
    if (!n)
        return;
    const auto partOf = [n](int i) {
        return i < n->values.size() ? trimmedOf(n->values.at(i)) : QStringView();
    };
    const QStringList given = namePartsOf(Format::CardLayout::SafeCardName(name), kindOf(contact));
    bool same = true;
    for (int i = 0; i < int(kNameParts.size()) && same; ++i)
        same = partOf(i) == QStringView(given.value(i));
    if (same)
        return;
    for (const Part& part : kNameParts) {
        const QStringView value = partOf(part.index);
        if (value.isEmpty())
            continue;
        if (!text.isEmpty())
            text.append(u'\n');
        append(text, part.label);
        append(text, u": ");
        appendOneLine(text, value);
    }
}

// Whether an address's one line gives its parts back as they are.
bool givesItsParts(const Property& adr, QStringView shown)
{
    const AddressSplit split = splitAddress(trimmedOf(shown));
    for (qsizetype i = 0; i < qsizetype(split.size()); ++i) {
        const QStringView value =
            i < adr.values.size() ? trimmedOf(adr.values.at(i)) : QStringView();
        if (!sameText(split[i], value))
            return false;
    }
    return true;
}

// An address's parts, one line under it for each line of each part.
void appendAddressParts(TextBuffer& text, const Property& adr)
{
    for (const Part& part : kAddressParts) {
        const QString value = adr.values.value(part.index).trimmed();
        if (value.isEmpty())
            continue;
        for (QStringView line : QStringView(value).split(u'\n')) {
            if (line.endsWith(u'\r'))
                line.chop(1);
            text.append(u'\n');
            append(text, kPartIndent);
            append(text, part.label);
            text.append(u':');
            if (line.isEmpty())
                continue;
            text.append(u' ');
            for (const QChar c : line)
                text.append(c == u'\r' ? u'\n' : c.unicode());
        }
    }
}

// Whether the note, written right under the card's lines, would be read with the last of them:
// its first line as one more part of the address above, or its first lines as the rest of an
// address that the last line starts.
bool joinsLineAbove(QStringView text, QStringView note)
{
    const QStringView last = text.sliced(text.lastIndexOf(u'\n') + 1);
    QString head = note.first(std::min<qsizetype>(note.size(), 1024)).toString();
    if (head.contains(u'\r')) {
        head.replace(u"\r\n"_s, u"\n"_s);
        head.replace(u'\r', u'\n');
    }
    const QStringView firstLine =
        QStringView(head).first(head.contains(u'\n') ? head.indexOf(u'\n') : head.size());
    if (addressPartLine(last) && addressPartLine(firstLine))
        return true;
    const QString both = last.toString() + u'\n' + head;
    for (const Format::FreeText::Address& address : Format::FreeText::FindAddresses(both, 4)) {
        if (address.begin <= last.size() && address.end > last.size())
            return true;
    }
    return false;
}

QString ambiguousDateText(const QString& date)
{
    return u"the date \"%1\" reads as two different days, month or day first; it was kept "
           u"on the card as it is written"_s.arg(date);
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
        if (p.binary || p.name == kFn || p.name == kN || isFileMetadata(p.name) ||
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
    if (const Property* fn = first(contact, kFn))
        return trimmedValueShown(*fn);
    if (const Property* n = first(contact, kN)) {
        if (QString name = Format::Properties::NameShown(n->values); !name.isEmpty())
            return name;
    }
    for (const QStringView name : {kOrg, kEmail, kTel}) {
        if (const Property* p = first(contact, name))
            return trimmedValueShown(*p);
    }
    return QStringLiteral("Unnamed contact");
}

QString Format::CardLayout::SafeCardName(const QString& name)
{
    // Each character stands for one: a "/" for "-", the control characters and the two
    // separators for a space.
    QString safe(name.size(), Qt::Uninitialized);
    QChar* out = safe.data();
    bool belowSurrogates = true; // then UTF-8 and back gives the same characters
    for (const QChar ch : name) {
        const char16_t c = ch.unicode();
        belowSurrogates = belowSurrogates && c < 0xD800;
        if (c == u'/')
            *out++ = u'-';
        else if (c < 0x20 || (c >= 0x7F && c < 0xA0) || ch == QChar::LineSeparator ||
                 ch == QChar::ParagraphSeparator)
            *out++ = u' ';
        else
            *out++ = ch;
    }
    safe = std::move(safe).trimmed();
    qsizetype dots = 0;
    while (dots < safe.size() && safe.at(dots) == u'.')
        ++dots;
    if (dots > 0)
        safe = QStringView(safe).sliced(dots).trimmed().toString();
    // Room for a number after it (" (999)"). A name of characters of three bytes at most needs
    // cutting only when it is that long.
    constexpr qsizetype room = FileName::LongestName - 6;
    if (!belowSurrogates || safe.size() * 3 > room)
        safe = FileName::Shown(FileName::CutToBytes(FileName::Typed(safe), room)).trimmed();
    return safe.isEmpty() ? QStringLiteral("Unnamed contact") : safe;
}

namespace {

// The label a property's line begins with, and the type that label says itself ("Mobile" says
// cell); a property the layout has no label for is labelled with its own name.
std::pair<QStringView, QStringView> labelOf(const Property& p)
{
    for (const Label& l : kLabels) {
        if (!Format::Same(p.name, l.property))
            continue;
        const auto isOwnType = [&l](QStringView type) { return Format::Same(type, l.type); };
        if (!l.type.isNull() && std::none_of(p.types.begin(), p.types.end(), isOwnType))
            continue;
        return {l.text, l.type};
    }
    return {p.name, QStringView()};
}

// The types in brackets after the label, each once, but for the label's own and those that say
// nothing.
void appendTypes(TextBuffer& text, const Property& p, QStringView ownType)
{
    QVarLengthArray<QStringView, 8> shownTypes;
    for (const QString& type : p.types) {
        const QStringView shown = typeShown(type);
        const auto isShown = [shown](QStringView other) { return Format::Same(shown, other); };
        if (Format::Same(type, ownType) || isNoise(p.name, type) ||
            std::any_of(shownTypes.begin(), shownTypes.end(), isShown))
            continue;
        append(text, shownTypes.isEmpty() ? u" (" : u", ");
        append(text, shown);
        shownTypes.append(shown);
    }
    if (!shownTypes.isEmpty())
        text.append(u')');
}

// A property's line, its value shown as `value`; a warning for a date that reads as two days.
void appendPropertyLine(TextBuffer& text, const Property& p, QStringView value,
                        QStringList& warnings)
{
    const auto [label, ownType] = labelOf(p);
    if (!text.isEmpty())
        text.append(u'\n');
    append(text, label);
    appendTypes(text, p, ownType);
    if (Format::Same(p.name, kAdr) && !givesItsParts(p, value)) {
        text.append(u':');
        appendAddressParts(text, p);
        return;
    }
    append(text, u": ");
    append(text, value);
    if ((Format::Same(p.name, kBday) || Format::Same(p.name, kAnniversary)) &&
        p.values.size() == 1 && Format::FreeText::IsAmbiguousDate(p.values.constFirst()))
        warnings << ambiguousDateText(p.values.constFirst());
}

// Whether a property has a line of its own: not the card's name, its notes, what describes the
// file, what a card cannot hold.
bool hasLine(const Property& p)
{
    return !p.binary && !Format::Same(p.name, Format::CardLayout::CardTextProperty) &&
           !Format::Same(p.name, kFn) && !Format::Same(p.name, kN) && !isFileMetadata(p.name) &&
           !Format::Same(p.name, kNote);
}

// The notes' lines, after the card's others; each line ends in "\n" whatever it ended in.
void appendNotes(TextBuffer& text, const Contact& contact)
{
    bool firstNote = true;
    for (const Property& p : contact.properties) {
        if (p.binary || !Format::Same(p.name, kNote))
            continue;
        for (const QString& note : p.values) {
            if (!text.isEmpty())
                text.append(u'\n');
            // A blank line, which the note's reading leaves out, keeps it apart from the line
            // above it where the two would be read as one.
            if (firstNote && text.size() > 1 && joinsLineAbove(viewOf(text).chopped(1), note))
                text.append(u'\n');
            firstNote = false;
            qsizetype from = 0;
            for (qsizetype i = 0; i < note.size(); ++i) {
                if (note.at(i) != u'\r')
                    continue;
                append(text, QStringView(note).sliced(from, i - from));
                text.append(u'\n');
                if (i + 1 < note.size() && note.at(i + 1) == u'\n')
                    ++i;
                from = i + 1;
            }
            append(text, QStringView(note).sliced(from));
        }
    }
}

// The card's saved text, when the contact still says what it says.
bool takeSavedText(const Contact& contact, Format::CardLayout::Card& card)
{
    const Property* saved = savedCardText(contact);
    if (!saved)
        return false;
    const QString& text = saved->values.constFirst();
    if (meaningOf(contact) != meaningOf(Format::CardLayout::ContactOf(card.name, text)))
        return false;
    card.text = text;
    if (saved->types.contains(Format::CardLayout::Windows1252Type))
        card.encoding = CardCodec::Encoding::Windows1252;
    return true;
}

} // namespace

Format::CardLayout::Card Format::CardLayout::CardOf(const Contact& contact)
{
    Card card;
    card.name = DisplayNameOf(contact);
    for (const Property& p : contact.properties)
        card.leftOut += p.binary ? 1 : 0;
    if (takeSavedText(contact, card))
        return card;
    // The card's text is made in one buffer: N's parts where its name does not give them, one
    // line per property, then the notes.
    TextBuffer text;
    appendNameParts(text, contact, card.name);
    TextBuffer value;
    for (const Property& p : contact.properties) {
        if (!hasLine(p))
            continue;
        value.clear();
        appendValueShown(value, p);
        if (hasText(viewOf(value)))
            appendPropertyLine(text, p, viewOf(value), card.warnings);
    }
    appendNotes(text, contact);
    card.text = viewOf(text).toString();
    return card;
}

namespace {

constexpr std::size_t kMostValues = 10000;

// What a card's lines make as they are read, one at a time.
struct LinesRead
{
    Contact& contact;
    QStringList nameParts;
    // Addresses over several lines: their lines say nothing else, in the note or elsewhere.
    std::vector<Format::FreeText::Address> addresses;
    std::vector<Format::FreeText::Address>::const_iterator address;
};

// Takes the line `row`, from `start` to `end` in `text`, into what the card makes; whether it
// belongs to the note. `end` moves past the lines an address block takes with it.
bool takeLine(LinesRead& read, const QString& row, const QString& text, qsizetype start,
              qsizetype& end)
{
    std::vector<Property>& properties = read.contact.properties;
    // Each value is held many times the size of its line; past this many a card (a list pasted
    // whole) keeps the rest as its note says it, nothing lost.
    if (properties.size() >= kMostValues)
        return true;
    if (read.address != read.addresses.cend() && start >= read.address->begin) {
        if (start == read.address->begin)
            properties.push_back({{}, u"ADR"_s, read.address->types, read.address->parts, false});
        if (end >= read.address->end)
            ++read.address;
        return false;
    }
    if (std::optional<std::pair<int, QString>> part = namePartLine(row)) {
        read.nameParts.resize(kNameParts.size());
        QString& value = read.nameParts[part->first];
        value = value.isEmpty() ? part->second : value + u' ' + part->second;
        return false;
    }
    std::optional<Property> p = layoutProperty(row);
    if (!p)
        p = addressBlock(row, text, end);
    if (!p)
        p = datedLine(row);
    if (p) {
        properties.push_back(std::move(*p));
        return false;
    }
    const Format::FreeText::LineFindings findings = Format::FreeText::FindInLine(row);
    for (const Format::FreeText::Found& found : findings.found) {
        const QString name = found.kind == Format::FreeText::Kind::Email   ? QStringLiteral("EMAIL")
                             : found.kind == Format::FreeText::Kind::Phone ? QStringLiteral("TEL")
                                                                           : QStringLiteral("URL");
        properties.push_back({{}, name, found.types, {found.value}, false});
    }
    return !findings.onlyValues;
}

// The note without the blank lines around it. `shared`: the note is still the card's text
// itself, which is sliced rather than changed in place.
void trimBlankLines(QString& note, bool shared)
{
    const auto blank = [](QChar c) { return c.isSpace(); };
    const auto first = std::find_if_not(note.cbegin(), note.cend(), blank);
    if (first == note.cend()) {
        note.clear();
        return;
    }
    const qsizetype from = note.lastIndexOf(u'\n', first - note.cbegin()) + 1;
    const qsizetype last =
        std::find_if_not(note.crbegin(), note.crend(), blank).base() - note.cbegin() - 1;
    qsizetype to = note.indexOf(u'\n', last);
    if (to < 0)
        to = note.size();
    if (from == 0 && to == note.size())
        return;
    if (shared) {
        note = note.sliced(from, to - from);
    } else {
        note.truncate(to);
        note.remove(0, from);
    }
}

// N from the card's name lines, else split from its name; none for an organisation or a name
// that gives none. N's place is the second property.
void settleName(Contact& contact, QStringList nameParts, const QString& cardName)
{
    if (nameParts.isEmpty())
        nameParts = namePartsOf(cardName, kindOf(contact));
    if (nameParts.isEmpty())
        contact.properties.erase(contact.properties.begin() + 1);
    else
        contact.properties[1].values = nameParts;
}

} // namespace

Format::Contact Format::CardLayout::ContactOf(const QString& cardName, const QString& text,
                                              CardCodec::Encoding encoding)
{
    Contact contact;
    contact.properties.push_back({{}, QStringLiteral("FN"), {}, {cardName}, false});
    // N's place, filled once the card's lines have said whether it is a person's.
    contact.properties.push_back({{}, QStringLiteral("N"), {}, {}, false});
    LinesRead read{contact, {}, FreeText::FindAddresses(text, kMostValues), {}};
    read.address = read.addresses.cbegin();

    // The note is the card's lines that say more than values, in order. While every line goes
    // to it, it is the text itself, shared rather than copied: a large card is held once.
    QString note;
    bool allNotes = true;
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        // One line at a time: a card of millions of lines is never held as a list of them.
        const QString row = text.sliced(start, end - start);
        const bool toNote = takeLine(read, row, text, start, end);
        if (toNote && !allNotes) {
            note += row;
            note += u'\n';
        } else if (!toNote && allNotes) {
            allNotes = false;
            // Room for the most the note can take, given back at the end: growing it step by
            // step could leave it twice the size it needs.
            note = text.first(start);
            note.reserve(text.size() + 1);
        }
        start = end + 1;
    }
    settleName(contact, read.nameParts, cardName);
    if (allNotes)
        note = text;
    else
        note.squeeze();
    trimBlankLines(note, allNotes);
    if (!note.isEmpty())
        contact.properties.push_back({{}, QStringLiteral("NOTE"), {}, {note}, false});
    QStringList types;
    if (encoding == CardCodec::Encoding::Windows1252)
        types << Windows1252Type.toString();
    contact.properties.push_back({{}, CardTextProperty.toString(), types, {text}, false});
    return contact;
}

QStringList Format::CardLayout::SplitName(const QString& name)
{
    return splitName(name);
}

QStringList Format::CardLayout::AddressParts(const QString& shown)
{
    QStringList adr;
    adr.reserve(Format::Properties::AddressPartCount);
    for (const AddressPiece& piece : splitAddress(shown))
        adr << textOf(piece);
    return adr;
}

QStringList Format::CardLayout::OrganizationParts(const QString& shown)
{
    QStringList parts;
    for (qsizetype from = 0;;) {
        const qsizetype end = organizationPartEnd(shown, from);
        parts << shown.sliced(from, end - from);
        if (end == shown.size())
            return parts;
        from = end + 2;
    }
}
