#include "format/VCard.h"

#include "format/FreeText.h"
#include "format/Properties.h"
#include "platform/CardCodec.h"
#include "platform/Hex.h"

#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Names looked for in every property, their lengths known when compiling.
constexpr QStringView kVersion = u"VERSION";
constexpr QStringView kTel = u"TEL";

// What the reader reports, in the user's words.
QString unfinishedCardText()
{
    return u"a card without END:VCARD"_s;
}

QString unknownCharsetText(const QByteArray& charset)
{
    return u"an unknown character set \"%1\", read as UTF-8 or Windows-1252"_s.arg(
        QString::fromLatin1(charset));
}

// A physical line: its bytes without the line end, where the next begins, and its number
// from 1.
struct Line
{
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype next = 0;
    int number = 0;
};

// Whether any of eight bytes is `c`: the usual test for a zero byte, after XOR with it.
bool holdsByte(std::uint64_t word, char c)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    const std::uint64_t x = word ^ (ones * static_cast<unsigned char>(c));
    return ((x - ones) & ~x) & (ones * 0x80);
}

// Whether any of eight bytes is a CR or an LF.
bool holdsLineEnd(std::uint64_t word)
{
    return holdsByte(word, '\r') || holdsByte(word, '\n');
}

// How many bits are set, one loop for each: the masks counted here have few, and std::popcount,
// where the processor's instruction may not be used, is a call into the compiler's library.
int countBits(std::uint64_t mask)
{
    int count = 0;
    for (; mask; mask &= mask - 1)
        ++count;
    return count;
}

// Where the first CR or LF stands from `from` on, or `size`. Lines are mostly text: sixteen bytes
// are looked at a time.
qsizetype lineEndIn(const char* data, qsizetype from, qsizetype size)
{
    qsizetype i = from;
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (size - i >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const int ends =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)));
        if (ends)
            return i + std::countr_zero(unsigned(ends));
        i += 16;
    }
#endif
    std::uint64_t word;
    while (size - i >= 8) {
        std::memcpy(&word, data + i, 8);
        if (holdsLineEnd(word))
            break;
        i += 8;
    }
    while (i < size && data[i] != '\r' && data[i] != '\n')
        ++i;
    return i;
}

// The line that starts at `begin`, before the end of `bytes`. Lines are found as they are read,
// never listed: a card of millions of short lines is not held a second time as their list.
Line lineAt(QByteArrayView bytes, qsizetype begin, int number)
{
    const char* data = bytes.data();
    const qsizetype size = bytes.size();
    const qsizetype i = lineEndIn(data, begin, size);
    qsizetype next = i;
    if (next < size && data[next] == '\r' && next + 1 < size && data[next + 1] == '\n')
        ++next;
    if (next < size)
        ++next;
    return {begin, i, next, number};
}

bool isFoldingSpace(char c)
{
    return c == ' ' || c == '\t';
}

char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Whether `text` is `upper` in any case. The parameters and values the reader acts on are ASCII
// words; a byte outside ASCII never matches one.
bool isWord(QByteArrayView text, QByteArrayView upper)
{
    if (text.size() != upper.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (upperAscii(text[i]) != upper[i])
            return false;
    }
    return true;
}

// The white space QByteArrayView::trimmed takes away, in line: the reader trims every line and
// most parameters, and a call into Qt for each costs more than the few bytes looked at.
bool isTrimmedSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

QByteArrayView trimmedView(QByteArrayView text)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && isTrimmedSpace(*begin))
        ++begin;
    while (end > begin && isTrimmedSpace(end[-1]))
        --end;
    return QByteArrayView(begin, end - begin);
}

// Whether the line holds `expected` alone, in any case, white space around it allowed.
bool isLine(QByteArrayView line, QByteArrayView expected)
{
    return isWord(trimmedView(line), expected);
}

// A short ASCII word in one case, or nothing when it is longer or not ASCII. One of `common`
// when it is one of them: most cards are made of a few names and types, and these are shared
// rather than made anew for every property.
template <typename Common>
std::optional<QString> asciiWord(QByteArrayView text, char (*toCase)(char), const Common& common)
{
    constexpr qsizetype kLongest = 24;
    if (text.size() > kLongest)
        return std::nullopt;
    std::array<char16_t, kLongest> buffer;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return std::nullopt;
        buffer[i] = char16_t(toCase(text[i]));
    }
    const QStringView word(buffer.data(), text.size());
    for (const QString& known : common) {
        if (Format::Same(known, word))
            return known;
    }
    return word.toString();
}

// A property's name in upper case.
QString propertyName(QByteArrayView text)
{
    static const QString common[] = {
        u"BEGIN"_s, u"END"_s, u"VERSION"_s, u"FN"_s,    u"N"_s,     u"TEL"_s,  u"EMAIL"_s,
        u"ADR"_s,   u"ORG"_s, u"TITLE"_s,   u"ROLE"_s,  u"BDAY"_s,  u"URL"_s,  u"NOTE"_s,
        u"UID"_s,   u"REV"_s, u"PRODID"_s,  u"PHOTO"_s, u"LABEL"_s, u"IMPP"_s, u"NICKNAME"_s,
    };
    if (std::optional<QString> word = asciiWord(text, upperAscii, common))
        return *std::move(word);
    return QString::fromLatin1(text).toUpper();
}

// A type in lower case, as every reader compares types.
QString typeName(QByteArrayView text)
{
    static const QString common[] = {u"pref"_s,  u"home"_s,     u"work"_s, u"cell"_s,
                                     u"voice"_s, u"internet"_s, u"fax"_s,  u"pager"_s};
    if (std::optional<QString> word = asciiWord(text, lowerAscii, common))
        return *std::move(word);
    return QString::fromUtf8(text).toLower();
}

// Where `c` first stands in the text, or -1.
qsizetype indexOfByte(QByteArrayView text, char c)
{
    if (text.isEmpty())
        return -1;
    const void* at = std::memchr(text.data(), c, size_t(text.size()));
    return at ? static_cast<const char*>(at) - text.data() : -1;
}

// Calls `take` with each part of `text` split at `separator` where it stands outside double
// quotes. Most headers hold no quote, and are split at every separator.
template <typename Take>
void forEachOutsideQuotes(QByteArrayView text, char separator, bool quotes, Take&& take)
{
    qsizetype start = 0;
    if (!quotes) {
        for (qsizetype at; (at = indexOfByte(text.sliced(start), separator)) >= 0;) {
            take(text.sliced(start, at));
            start += at + 1;
        }
        take(text.sliced(start));
        return;
    }
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == separator && !quoted) {
            take(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    take(text.sliced(start));
}

QByteArray unquoted(QByteArrayView text)
{
    QByteArray result = trimmedView(text).toByteArray();
    result.replace('"', QByteArray());
    return result.trimmed();
}

// The colon that ends the name and parameters: the first outside quotes, or, when a quote is
// left open, simply the first.
qsizetype valueColon(QByteArrayView line)
{
    const qsizetype first = indexOfByte(line, ':');
    if (first < 0 || indexOfByte(line.first(first), '"') < 0)
        return first;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return i;
    }
    return first;
}

enum class Encoding { Text, QuotedPrintable, Binary };

Encoding encodingOf(QByteArrayView value)
{
    if (isWord(value, "QUOTED-PRINTABLE"))
        return Encoding::QuotedPrintable;
    if (isWord(value, "B") || isWord(value, "BASE64"))
        return Encoding::Binary;
    return Encoding::Text; // 8BIT, 7BIT, or one the reader does not know
}

bool isEncodingName(QByteArrayView value)
{
    return isWord(value, "QUOTED-PRINTABLE") || isWord(value, "BASE64") || isWord(value, "B") ||
           isWord(value, "8BIT") || isWord(value, "7BIT");
}

using Types = QVarLengthArray<QString, 4>; // lower case, each once, in the order given

// A content line's name and the parameters this reader acts on.
struct Header
{
    QByteArray group;
    QString name;
    Types types;
    Encoding encoding = Encoding::Text;
    QByteArray charset;
    bool uriValue = false; // VALUE=uri
};

// The parameters the reader acts on; a TYPE may stand without its name.
enum class Param { Type, Encoding, Charset, Value, Pref, Other };

Param paramOf(QByteArrayView name)
{
    if (name.isEmpty() || isWord(name, "TYPE"))
        return Param::Type;
    if (isWord(name, "ENCODING"))
        return Param::Encoding;
    if (isWord(name, "CHARSET"))
        return Param::Charset;
    if (isWord(name, "VALUE"))
        return Param::Value;
    if (isWord(name, "PREF"))
        return Param::Pref;
    return Param::Other;
}

// Where the name ends: at the first ";" outside quotes, or the end.
qsizetype nameEndOf(QByteArrayView text, bool quotes)
{
    if (!quotes) {
        const qsizetype semicolon = indexOfByte(text, ';');
        return semicolon < 0 ? text.size() : semicolon;
    }
    qsizetype end = 0;
    for (bool quoted = false; end < text.size(); ++end) {
        if (text[end] == '"')
            quoted = !quoted;
        else if (text[end] == ';' && !quoted)
            break;
    }
    return end;
}

void addType(Types& types, QString type)
{
    if (!type.isEmpty() && std::find(types.begin(), types.end(), type) == types.end())
        types.append(std::move(type));
}

// One value of a parameter of the kind `kind`, named `paramName` (empty when it stands alone).
void takeParamValue(Header& header, Param kind, QByteArrayView paramName, QByteArrayView value)
{
    switch (kind) {
    case Param::Type:
        // 2.1 lets a parameter stand without its name: "TEL;CELL;PREF:" or ";QUOTED-PRINTABLE:".
        if (paramName.isEmpty() && isEncodingName(value))
            header.encoding = encodingOf(value);
        else
            addType(header.types, typeName(value));
        break;
    case Param::Encoding:
        header.encoding = encodingOf(value);
        break;
    case Param::Charset:
        header.charset = value.toByteArray();
        break;
    case Param::Value:
        header.uriValue = isWord(value, "URI");
        break;
    case Param::Pref:
        addType(header.types, typeName("pref"));
        break;
    case Param::Other:
        break;
    }
}

// One parameter, "NAME=VALUE,VALUE" or a value alone.
void takeParam(Header& header, QByteArrayView param, bool quotes)
{
    const qsizetype equals = indexOfByte(param, '=');
    const QByteArrayView paramName =
        equals < 0 ? QByteArrayView() : trimmedView(param.first(equals));
    const Param kind = paramOf(paramName);
    if (kind == Param::Other)
        return;
    // A list may stand in quotes as a whole (TYPE="work,voice") or item by item.
    const QByteArrayView paramValue = equals < 0 ? param : param.sliced(equals + 1);
    forEachOutsideQuotes(paramValue, ',', quotes, [&](QByteArrayView item) {
        // An item without quotes holds no comma: it was split at every one.
        if (!quotes || indexOfByte(item, '"') < 0) {
            takeParamValue(header, kind, paramName, trimmedView(item));
            return;
        }
        for (const QByteArray& value : unquoted(item).split(','))
            takeParamValue(header, kind, paramName, value);
    });
}

// False when the line has no name.
bool parseHeader(QByteArrayView text, Header& header)
{
    const bool quotes = indexOfByte(text, '"') >= 0;
    // The name is all before the first ";" outside quotes; the parameters follow.
    const qsizetype nameEnd = nameEndOf(text, quotes);
    const QByteArrayView fullName = trimmedView(text.first(nameEnd));
    qsizetype dot = fullName.size() - 1;
    while (dot >= 0 && fullName[dot] != '.')
        --dot;
    if (dot >= 0)
        header.group = fullName.first(dot).toByteArray();
    if (fullName.sliced(dot + 1).isEmpty())
        return false;
    header.name = propertyName(fullName.sliced(dot + 1));
    if (nameEnd == text.size())
        return true;
    // The name's ";" stands outside quotes: the parameters are split from there as from the start.
    forEachOutsideQuotes(text.sliced(nameEnd + 1), ';', quotes,
                         [&](QByteArrayView param) { takeParam(header, param, quotes); });
    return true;
}

// Soft line breaks are already joined; an "=" that starts no escape stays as it is.
QByteArray decodeQuotedPrintable(QByteArrayView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 1 == text.size())
            break; // a soft line break with nothing after it
        if (text[i] == '=' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
            HexDigit(text[i + 2]) >= 0) {
            bytes.append(char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
            i += 2;
        } else {
            bytes.append(text[i]);
        }
    }
    return bytes;
}

// Exports that say ISO-8859-1 usually mean Windows-1252, which agrees with it outside 0x80-0x9F
// where ISO-8859-1 has only control characters; both read as Windows-1252.
QString decodeCharset(QByteArrayView bytes, const QByteArray& charset, bool& unknown)
{
    if (charset.isEmpty())
        return CardCodec::DecodeText(bytes);
    const QByteArray name = charset.toLower();
    if (name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii")
        return CardCodec::DecodeText(bytes);
    if (name == "windows-1252" || name == "cp1252" || name == "x-cp1252" || name == "iso-8859-1" ||
        name == "iso8859-1" || name == "latin1" || name == "latin-1")
        return CardCodec::DecodePart(bytes, CardCodec::Encoding::Windows1252);
    QStringDecoder decoder(charset.constData());
    if (decoder.isValid())
        return decoder.decode(bytes);
    unknown = true;
    return CardCodec::DecodeText(bytes);
}

constexpr QStringView kAndroidCustom = u"X-ANDROID-CUSTOM";

// Android's own properties are a kind and its columns, parted by ";" as a structured value's.
bool isStructured(QStringView name)
{
    constexpr std::array structured = {QStringView(u"N"), QStringView(u"ADR"), QStringView(u"ORG"),
                                       kAndroidCustom};
    return std::any_of(structured.begin(), structured.end(),
                       [name](QStringView known) { return Format::Same(name, known); });
}

// Undoes the escapes every version uses; a structured value splits at each unescaped ";". An
// escape no version defines keeps its backslash.
QStringList unescape(QString text, bool structured)
{
    const QStringView all(text);
    const auto special = [structured](QChar c) { return c == u'\\' || (structured && c == u';'); };
    if (std::none_of(all.begin(), all.end(), special))
        return QStringList{std::move(text)}; // most values: nothing to undo
    QStringList values;
    if (structured)
        values.reserve(std::count(all.begin(), all.end(), u';') + 1);
    QString current; // the part so far, once an escape has made it more than a slice
    bool escaped = false;
    qsizetype from = 0; // where the part's text not yet taken begins
    const auto endPart = [&](qsizetype end) {
        if (escaped) {
            current += all.sliced(from, end - from);
            values.append(std::move(current));
            current = QString();
            escaped = false;
        } else {
            values.append(all.sliced(from, end - from).toString());
        }
        from = end + 1;
    };
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QChar c = all[i];
        if (c == u'\\' && i + 1 < all.size()) {
            current += all.sliced(from, i - from);
            escaped = true;
            const QChar next = all[i + 1];
            if (next == u'n' || next == u'N')
                current += u'\n';
            else if (next == u'\\' || next == u',' || next == u';')
                current += next;
            else
                current += all.sliced(i, 2);
            ++i;
            from = i + 1;
        } else if (c == u';' && structured) {
            endPart(i);
        }
    }
    endPart(all.size());
    return values;
}

// How a value's bytes are read: every part of it as the whole value is.
enum class ValueText { Ascii, Utf8, Windows1252 };

QString decodeAs(QByteArrayView bytes, ValueText text)
{
    switch (text) {
    case ValueText::Ascii:
        return QString::fromLatin1(bytes);
    case ValueText::Utf8:
        // The whole value is known to be UTF-8; only a byte order mark asks for more than
        // Qt's reading, which would drop one at the start.
        return bytes.startsWith(Format::Properties::Utf8Bom) ? CardCodec::DecodeText(bytes)
                                                             : QString::fromUtf8(bytes);
    case ValueText::Windows1252:
        break;
    }
    return CardCodec::DecodePart(bytes, CardCodec::Encoding::Windows1252);
}

// Whether the value is all ASCII, and whether it holds a backslash or, when structured, a ";":
// looked at in one pass, eight bytes at a time.
struct ValueBytes
{
    bool ascii = true;
    bool special = false;
};

ValueBytes lookAtValue(QByteArrayView raw, bool structured)
{
    ValueBytes found;
    const char* p = raw.data();
    const char* const end = p + raw.size();
    std::uint64_t word;
    for (; end - p >= 8; p += 8) {
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL)
            found.ascii = false;
        if (holdsByte(word, '\\') || (structured && holdsByte(word, ';')))
            found.special = true;
        if (found.special && !found.ascii)
            return found;
    }
    for (; p < end; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80)
            found.ascii = false;
        else if (*p == '\\' || (structured && *p == ';'))
            found.special = true;
    }
    return found;
}

// The next backslash, or ";" in a structured value, from `i` on; the end when there is none.
// Eight bytes at a time while there is none.
qsizetype nextSpecial(QByteArrayView raw, qsizetype i, bool structured)
{
    const char* const data = raw.data();
    const qsizetype size = raw.size();
    std::uint64_t word;
    while (size - i >= 8) {
        std::memcpy(&word, data + i, 8);
        if (holdsByte(word, '\\') || (structured && holdsByte(word, ';')))
            break;
        i += 8;
    }
    while (i < size && data[i] != '\\' && !(structured && data[i] == ';'))
        ++i;
    return i;
}

// Appends what a backslash followed by `next` stands for, and gives how many bytes it took:
// "\n" a line end, "\\", "\," and "\;" their character; any other backslash stays, and what
// follows it is read as any byte is.
qsizetype appendEscaped(QByteArray& scratch, char next)
{
    if (next == 'n' || next == 'N') {
        scratch.append('\n');
        return 2;
    }
    if (next == '\\' || next == ',' || next == ';') {
        scratch.append(next);
        return 2;
    }
    scratch.append('\\');
    return 1;
}

// unescape's rules on the bytes before they are read as text, so that a part is made once, with
// no text of the whole value before it. The escapes and ";" are ASCII, which in UTF-8 and in
// Windows-1252 stand only for themselves: the parts are those of the whole value read first.
// `scratch` holds a part whose escapes are undone.
QStringList unescapeBytes(QByteArrayView raw, bool structured, QByteArray& scratch)
{
    const char* const data = raw.data();
    const qsizetype size = raw.size();
    const ValueBytes look = lookAtValue(raw, structured);
    const ValueText text = look.ascii               ? ValueText::Ascii
                           : CardCodec::IsUtf8(raw) ? ValueText::Utf8
                                                    : ValueText::Windows1252;
    if (!look.special) {
        QString value = decodeAs(raw, text);
        // Moved in, where appending would first reserve and then copy.
        return QStringList(std::make_move_iterator(&value), std::make_move_iterator(&value + 1));
    }
    // The parts are gathered first and moved into a list made once at their number.
    QVarLengthArray<QString, 8> values;
    bool escaped = false;
    qsizetype from = 0; // where the part's bytes not yet taken begin
    const auto endPart = [&](qsizetype end) {
        if (escaped) {
            scratch.append(data + from, end - from);
            values.append(decodeAs(scratch, text));
            escaped = false;
        } else {
            values.append(decodeAs(raw.sliced(from, end - from), text));
        }
        from = end + 1;
    };
    for (qsizetype i = nextSpecial(raw, 0, structured); i < size;
         i = nextSpecial(raw, i, structured)) {
        if (data[i] == ';') {
            endPart(i);
            ++i;
            continue;
        }
        if (i + 1 == size)
            break; // a backslash at the end stays
        if (!escaped)
            scratch.resize(0);
        escaped = true;
        scratch.append(data + from, i - from);
        i += appendEscaped(scratch, data[i + 1]);
        from = i;
    }
    endPart(size);
    return QStringList(std::make_move_iterator(values.begin()),
                       std::make_move_iterator(values.end()));
}

QString withTextLineEnds(QString text)
{
    if (std::find(text.cbegin(), text.cend(), u'\r') == text.cend())
        return text;
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    return text;
}

// No address book's card holds this many properties: a card with more is passed over, rather
// than held as millions of them, each many times the size of its line.
constexpr std::size_t kMostProperties = 100000;

QString overfullCardText()
{
    return u"a card of more than 100,000 properties; it was passed over"_s;
}

// --- What phones and address books say in properties of their own ---
//
// Apple groups a property with its label ("item1.EMAIL" and "item1.X-ABLabel:_$!<Other>!$_"),
// and Android writes what vCard has no property for as X-ANDROID-CUSTOM. Both are made what they
// stand for here, so that a card and every export show a label with its property.

constexpr QStringView kAbLabel = u"X-ABLABEL";
constexpr QStringView kAbDate = u"X-ABDATE";
constexpr QStringView kAbAddress = u"X-ABADR";
constexpr QStringView kAbRelated = u"X-ABRELATEDNAMES";

bool startsWithAb(QStringView name)
{
    return name.size() > 4 && name[0] == u'X' && name[1] == u'-' && name[2] == u'A' &&
           name[3] == u'B';
}

// Whether a label's character may stand in a type as a card shows it: a lower-case letter, a
// digit, a mark, or one of a few signs. Upper case has been lowered; anything a reader would
// lower once more, and any other sign, would not read back as the same type.
bool isTypeChar(QChar ch)
{
    const char16_t c = ch.unicode();
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' ||
               c == u'.' || c == u'+' || c == u'/' || c == u' ';
    return (ch.isLetterOrNumber() || ch.isMark()) && ch.toLower() == ch;
}

// A label as a type: Apple's "_$!<Other>!$_" unwrapped, lower case, any other sign a space.
QString typeOfLabel(const QString& label)
{
    QString text = label.trimmed();
    if (text.startsWith(u"_$!<"_s) && text.endsWith(u">!$_"_s))
        text = text.sliced(4, text.size() - 8);
    text = text.toLower();
    for (QChar& ch : text) {
        if (!isTypeChar(ch))
            ch = u' ';
    }
    return text.simplified();
}

// Apple's labels that are vCard types of their own.
QStringList typesOfLabel(const QString& label)
{
    const QString type = typeOfLabel(label);
    if (type == u"mobile"_s || type == u"iphone"_s)
        return {u"cell"_s};
    if (type == u"homefax"_s)
        return {u"home"_s, u"fax"_s};
    if (type == u"workfax"_s)
        return {u"work"_s, u"fax"_s};
    if (type == u"otherfax"_s)
        return {u"fax"_s};
    if (type.isEmpty())
        return {};
    return {type};
}

void addTypes(Format::Property& property, const QStringList& types)
{
    for (const QString& type : types) {
        if (!property.types.contains(type))
            property.types.append(type);
    }
}

bool sameGroup(const QByteArray& a, const QByteArray& b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// Android's columns for a kind's type, by number; 0 says the label column holds it.
QString androidType(const QStringList& columns, std::initializer_list<const char16_t*> words)
{
    const QString number = columns.value(2).trimmed();
    if (number == u"0"_s)
        return typeOfLabel(columns.value(3));
    bool ok = false;
    const int n = number.toInt(&ok);
    if (!ok || n < 1 || n > int(words.size()))
        return {};
    return QString::fromUtf16(words.begin()[n - 1]);
}

// Android's kinds that stand for a property of vCard's own.
constexpr QStringView kAndroidNickname = u"vnd.android.cursor.item/nickname";
constexpr QStringView kAndroidRelation = u"vnd.android.cursor.item/relation";
constexpr QStringView kAndroidEvent = u"vnd.android.cursor.item/contact_event";

bool isSettledAndroidKind(QStringView kind)
{
    kind = kind.trimmed();
    return kind == kAndroidNickname || kind == kAndroidRelation || kind == kAndroidEvent;
}

// What an X-ANDROID-CUSTOM property stands for; false for a kind with no property of its own,
// which is kept, its columns joined again as they stood.
bool settleAndroid(Format::Property& property, const Format::Contact& card)
{
    const QStringList& columns = property.values;
    const QString kind = columns.value(0).trimmed();
    const QString value = columns.value(1).trimmed();
    Format::Property settled{property.group, {}, {}, {value}, false};
    // Android writes a kind and then its columns: a kind alone, as a card's line of that name
    // exports, stands for nothing.
    if (columns.size() < 2) {
        property.values = QStringList{columns.join(u';')};
        return false;
    }
    if (kind == kAndroidNickname) {
        settled.name = u"NICKNAME"_s;
        const QString type =
            androidType(columns, {u"", u"other name", u"maiden name", u"short name", u"initials"});
        if (!type.isEmpty())
            settled.types = QStringList{type};
    } else if (kind == kAndroidRelation) {
        settled.name = u"RELATED"_s;
        const QString type =
            androidType(columns, {u"assistant", u"brother", u"child", u"domestic partner",
                                  u"father", u"friend", u"manager", u"mother", u"parent",
                                  u"partner", u"referred by", u"relative", u"sister", u"spouse"});
        if (!type.isEmpty())
            settled.types = QStringList{type};
    } else if (kind == kAndroidEvent) {
        const QString number = columns.value(2).trimmed();
        if (number == u"1"_s) {
            settled.name = u"ANNIVERSARY"_s;
        } else if (number == u"3"_s) {
            settled.name = u"BDAY"_s;
        } else {
            settled.name = kAbDate.toString();
            const QString label = number == u"0"_s ? typeOfLabel(columns.value(3)) : QString();
            settled.types = QStringList{label.isEmpty() ? u"other"_s : label};
        }
    } else {
        property.values = QStringList{columns.join(u';')};
        return false;
    }
    // A birthday Android also gave as BDAY is not said twice.
    const bool twice = std::any_of(
        card.properties.begin(), card.properties.end(), [&settled](const Format::Property& other) {
            return Format::Same(other.name, settled.name) && other.values == settled.values;
        });
    property = twice ? Format::Property{} : std::move(settled);
    return true;
}

// Makes the card's labels types of their properties and the phones' own properties vCard's.
// Most cards have none of them and are looked at once.
void settleOwnProperties(Format::Contact& card)
{
    std::vector<Format::Property>& properties = card.properties;
    const auto own = [](const Format::Property& p) {
        return Format::Same(p.name, kAndroidCustom) || (!p.group.isEmpty() && startsWithAb(p.name));
    };
    if (std::none_of(properties.begin(), properties.end(), own))
        return;
    // A property left empty here is taken out at the end.
    const auto gone = [](const Format::Property& p) { return p.name.isEmpty(); };
    for (Format::Property& label : properties) {
        if (label.group.isEmpty() || !Format::Same(label.name, kAbLabel))
            continue;
        const QString text = label.values.join(u' ');
        const bool anniversary = typeOfLabel(text) == u"anniversary"_s;
        for (Format::Property& p : properties) {
            if (&p == &label || !sameGroup(p.group, label.group) || gone(p) ||
                Format::Same(p.name, kAbLabel))
                continue;
            if (Format::Same(p.name, kAbDate) && anniversary)
                p.name = u"ANNIVERSARY"_s;
            else
                addTypes(p, typesOfLabel(text));
        }
        label = Format::Property{};
    }
    for (Format::Property& p : properties) {
        if (gone(p))
            continue;
        if (Format::Same(p.name, kAndroidCustom)) {
            settleAndroid(p, card);
        } else if (Format::Same(p.name, kAbRelated) && !p.group.isEmpty()) {
            p.name = u"RELATED"_s;
        } else if (Format::Same(p.name, kAbAddress) && !p.group.isEmpty()) {
            // The country whose way of writing addresses the grouped address follows: the
            // address itself says all a card shows.
            const QByteArray& group = p.group;
            const bool withAddress =
                std::any_of(properties.begin(), properties.end(), [&group](const auto& other) {
                    return sameGroup(other.group, group) && Format::Same(other.name, u"ADR");
                });
            if (withAddress)
                p = Format::Property{};
        }
    }
    properties.erase(std::remove_if(properties.begin(), properties.end(), gone), properties.end());
}

// Reads cards from bytes held whole.
class CardsReader
{
public:
    explicit CardsReader(QByteArrayView bytes) : m_bytes(bytes) {}

    Format::ReadResult read()
    {
        std::optional<Format::Contact> card;
        bool overfull = false;
        qsizetype at = 0;
        int number = 1;
        while (at < m_bytes.size()) {
            const Line line = lineAt(m_bytes, at, number);
            const QByteArrayView trimmed = trimmedView(view(line));
            at = line.next;
            number = line.number + 1;
            if (isWord(trimmed, "BEGIN:VCARD")) {
                if (card)
                    m_result.problems.push_back(
                        {card->line, overfull ? overfullCardText() : unfinishedCardText()});
                card = Format::Contact{};
                overfull = false;
                // Room for as many properties as the last card read whole had.
                card->properties.reserve(m_lastSize);
                m_version21 = false;
                card->line = line.number;
            } else if (!card) {
                // A line outside any card, before the first, between two or after the last:
                // passed over.
            } else if (isWord(trimmed, "END:VCARD")) {
                if (overfull) {
                    m_result.problems.push_back({card->line, overfullCardText()});
                } else {
                    m_lastSize = card->properties.size();
                    settleOwnProperties(*card);
                    m_result.contacts.push_back(std::move(*card));
                }
                card.reset();
            } else {
                const Line after = readProperty(line, *card);
                at = after.begin;
                number = after.number;
                if (card->properties.size() > kMostProperties) {
                    overfull = true;
                    card->properties = {};
                }
                if (overfull)
                    card->properties.clear();
            }
        }
        if (card)
            m_result.problems.push_back(
                {card->line, overfull ? overfullCardText() : unfinishedCardText()});
        return std::move(m_result);
    }

private:
    QByteArrayView view(const Line& line) const
    {
        return m_bytes.sliced(line.begin, line.end - line.begin);
    }

    // Whether the line that starts at `at` goes on the line before it.
    bool isFolded(qsizetype at) const { return at < m_bytes.size() && isFoldingSpace(m_bytes[at]); }

    // A property's text as it is gathered: its first line as it stands, unless it goes on on
    // further lines, which are joined to it in m_joined; and where the line after it starts (its
    // begin and number only).
    struct Gathered
    {
        QByteArrayView text;
        Line next;
        bool joined = false;
    };

    void goOn(Gathered& g, QByteArrayView more)
    {
        if (g.joined) {
            m_joined.truncate(g.text.size()); // the text may have lost its end
        } else {
            m_joined.resize(0);
            m_joined.append(g.text);
            g.joined = true;
        }
        m_joined.append(more);
        g.text = m_joined;
    }

    QByteArrayView takeLine(Gathered& g)
    {
        const Line line = lineAt(m_bytes, g.next.begin, g.next.number);
        g.next = {line.next, line.next, line.next, line.number + 1};
        return view(line);
    }

    void joinFolded(Gathered& g)
    {
        // 2.1 folds at a space, which stays; 3.0 and 4.0 fold anywhere and the space goes.
        while (isFolded(g.next.begin))
            goOn(g, takeLine(g).sliced(m_version21 ? 0 : 1));
    }

    // A soft line break of quoted-printable: the value goes on at the start of the next line.
    void joinSoftBreaks(Gathered& g)
    {
        while (g.text.endsWith('=') && g.next.begin < m_bytes.size()) {
            const QByteArrayView following = view(lineAt(m_bytes, g.next.begin, g.next.number));
            if (isLine(following, "END:VCARD") || isLine(following, "BEGIN:VCARD"))
                break;
            g.text.chop(1);
            goOn(g, takeLine(g));
            joinFolded(g);
        }
    }

    // Reads the property that starts on the line `first` into the card; returns where the line
    // after it starts (its begin and number only).
    Line readProperty(const Line& first, Format::Contact& card)
    {
        Gathered g{view(first), Line{first.next, first.next, first.next, first.number + 1}};
        joinFolded(g);
        const qsizetype colon = valueColon(g.text);
        if (colon < 0)
            return g.next; // not a property: left out
        const KnownHeader& known = headerOf(g.text.first(colon));
        if (!known.named)
            return g.next;
        const Header& header = known.header;
        if (header.encoding == Encoding::QuotedPrintable)
            joinSoftBreaks(g);
        if (Format::Same(header.name, kVersion)) {
            m_version21 = g.text.sliced(colon + 1).trimmed() == "2.1";
            return g.next;
        }
        const QByteArrayView raw = g.text.sliced(colon + 1);
        Format::Property& property = card.properties.emplace_back();
        property.group = header.group;
        property.name = header.name;
        property.types = known.types;
        if (header.encoding == Encoding::Binary ||
            (Format::Properties::IsMedia(property.name) && raw.trimmed().startsWith("data:"))) {
            // Pictures, sounds and keys are not text; their bytes are not needed.
            property.binary = true;
            property.values = QStringList{QString()};
        } else {
            decodeValue(property, header, raw, first.number);
        }
        return g.next;
    }

    void decodeValue(Format::Property& property, const Header& header, QByteArrayView raw, int line)
    {
        if (header.encoding == Encoding::Text && header.charset.isEmpty()) {
            // Most values: read straight from the line, a part at a time.
            property.values = unescapeBytes(raw, isStructured(property.name), m_unescaped);
        } else {
            decodeOtherValue(property, header, raw, line);
        }
        // A telephone given as a URI; without VALUE=uri, "tel:" is the text's own.
        if (Format::Same(property.name, kTel) && header.uriValue && property.values.size() == 1 &&
            property.values.first().startsWith(u"tel:"_s, Qt::CaseInsensitive))
            property.values.first().remove(0, 4);
    }

    // A value in quoted-printable or in a character set of its own, decoded whole first.
    void decodeOtherValue(Format::Property& property, const Header& header, QByteArrayView raw,
                          int line)
    {
        const bool quotedPrintable = header.encoding == Encoding::QuotedPrintable;
        const QByteArray decoded = quotedPrintable ? decodeQuotedPrintable(raw) : QByteArray();
        bool unknown = false;
        QString value = decodeCharset(quotedPrintable ? decoded : raw, header.charset, unknown);
        // Only quoted-printable or another character set can give a CR: the lines were split at
        // every one.
        if (quotedPrintable || !header.charset.isEmpty())
            value = withTextLineEnds(std::move(value));
        if (unknown)
            m_result.problems.push_back({line, unknownCharsetText(header.charset), true});
        property.values = unescape(std::move(value), isStructured(property.name));
    }

    // A file says the same few headers over and over ("TEL;TYPE=CELL", "EMAIL;TYPE=INTERNET"):
    // each is parsed once, and what it says shared by every property that says it.
    struct KnownHeader
    {
        QByteArray text;
        Header header;
        QStringList types;
        bool named = false; // a header without a name is no property
    };

    const KnownHeader& headerOf(QByteArrayView text)
    {
        // Cards give their properties in much the same order: looked for from the one after the
        // header last found.
        const std::size_t count = m_headers.size();
        for (std::size_t n = 0, i = m_lastFound + 1; n < count; ++n, ++i) {
            if (i >= count)
                i = 0;
            const KnownHeader& known = m_headers[i];
            if (known.text.size() == text.size() &&
                std::memcmp(known.text.constData(), text.data(), size_t(text.size())) == 0) {
                m_lastFound = i;
                return known;
            }
        }
        KnownHeader parsed;
        parsed.named = parseHeader(text, parsed.header);
        parsed.types = typeList(parsed.header.types);
        // A long header is parsed each time it comes rather than held a second time.
        if (m_headers.size() >= kHeadersKept || text.size() > kLongestHeaderKept) {
            m_lastHeader = std::move(parsed);
            return m_lastHeader;
        }
        parsed.text = text.toByteArray();
        return m_headers.emplace_back(std::move(parsed));
    }

    // The types as a list, the same list as an earlier property's with the same types: a file
    // uses a few lists of types, made once rather than for every property.
    QStringList typeList(const Types& types)
    {
        if (types.isEmpty())
            return {};
        const auto sameTypes = [&types](const QStringList& list) {
            return std::equal(list.begin(), list.end(), types.begin(), types.end(), Format::Same);
        };
        const auto known = std::find_if(m_typeLists.begin(), m_typeLists.end(), sameTypes);
        if (known != m_typeLists.end())
            return *known;
        QStringList list(types.begin(), types.end());
        if (m_typeLists.size() < kTypeListsKept)
            m_typeLists.push_back(list);
        return list;
    }

    static constexpr size_t kTypeListsKept = 32;
    static constexpr size_t kHeadersKept = 64;
    static constexpr qsizetype kLongestHeaderKept = 256;

    QByteArrayView m_bytes;
    std::vector<QStringList> m_typeLists;
    std::vector<KnownHeader> m_headers;
    KnownHeader m_lastHeader; // one parsed once the headers kept are many
    std::size_t m_lastFound = 0;
    QByteArray m_joined;    // a property's lines joined, kept to spare an allocation for each
    QByteArray m_unescaped; // a part of a value with its escapes undone, kept for the same
    Format::ReadResult m_result;
    bool m_version21 = false; // the card being read says VERSION:2.1
    size_t m_lastSize = 0;    // how many properties the card before had
};

// --- Writing ---

bool isName(QStringView name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
              u == u'-'))
            return false;
    }
    return true;
}

// How a value is escaped. Both versions escape a backslash and line breaks everywhere and ";"
// inside the parts of a structured value. A "," is escaped in text, where it would split the value
// in two, but not in NICKNAME and CATEGORIES, where it parts the values of the list. A ";" outside
// a structured value is left as it is: vCard 4.0 asks nothing else, and though vCard 3.0's grammar
// asks for "\;", a reader that takes 3.0 as 4.0 (ical.js) then keeps the backslash, while every
// reader takes a bare one. A web address in 3.0 is a URI, which knows no escapes; 4.0 escapes its
// commas as it does in text.
enum class ValueKind { Text, Structured, List, Uri };

ValueKind kindOf(const QString& name)
{
    if (name == u"N"_s || name == u"ADR"_s || name == u"ORG"_s)
        return ValueKind::Structured;
    if (name == u"NICKNAME"_s || name == u"CATEGORIES"_s)
        return ValueKind::List;
    if (name == u"URL"_s || name == u"SOURCE"_s || name == u"FBURL"_s || name == u"CALADRURI"_s ||
        name == u"CALURI"_s)
        return ValueKind::Uri;
    return ValueKind::Text;
}

// Appends text known to be ASCII (a name that isName let through).
void appendAscii(std::string& line, QStringView text)
{
    for (const QChar c : text)
        line.push_back(char(c.unicode()));
}

// Appends a type that typeText let through, as UTF-8.
void appendType(std::string& line, const QString& type)
{
    const QByteArray bytes = type.toUtf8();
    line.append(bytes.constData(), size_t(bytes.size()));
}

// A content line as it goes out: folded at 75 octets, never inside a character, each further
// line starting with a space. Run once with no buffer to count its bytes, then again to write
// them into room made for exactly that many, so that a card's value is never held a second
// time, nor the file's bytes grown in steps larger than it needs.
class FoldedLine
{
public:
    explicit FoldedLine(char* out) : m_out(out) {}

    // One character's bytes, or one byte of an escape: a fold never falls inside them.
    void put(const char* bytes, qsizetype n)
    {
        if (m_used + n > m_room) {
            copy("\r\n ", 3);
            m_used = 0;
            m_room = 74;
        }
        copy(bytes, n);
        m_used += n;
    }

    // A name and its parameters: ASCII, but for the UTF-8 of a type, whose characters are
    // put whole.
    void putHeader(std::string_view text)
    {
        for (size_t i = 0; i < text.size();) {
            size_t n = 1;
            while (i + n < text.size() && Format::Properties::IsContinuation(text[i + n]))
                ++n;
            put(text.data() + i, qsizetype(n));
            i += n;
        }
    }

    // `value` as UTF-8, escaped. Every character escaped is ASCII.
    void putEscaped(const QString& value, ValueKind kind, Format::VCard::Version version)
    {
        const bool comma = kind == ValueKind::Text || kind == ValueKind::Structured ||
                           (kind == ValueKind::Uri && version == Format::VCard::Version::V4);
        const bool semicolon = kind == ValueKind::Structured;
        const char16_t* p = reinterpret_cast<const char16_t*>(value.constData());
        const char16_t* const end = p + value.size();
        while (p < end) {
            const char16_t c = *p++;
            if (c < 0x80) {
                const char byte = char(c);
                if (c == u'\\' || (c == u',' && comma) || (c == u';' && semicolon)) {
                    put("\\", 1);
                    put(&byte, 1);
                } else if (c == u'\r' || c == u'\n') {
                    put("\\", 1);
                    put("n", 1);
                    if (c == u'\r' && p < end && *p == u'\n')
                        ++p;
                } else {
                    put(&byte, 1);
                }
                continue;
            }
            char32_t u = c;
            if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
                u = QChar::surrogateToUcs4(c, *p++);
            else if (QChar::isSurrogate(c))
                u = 0xFFFD; // a lone half of a pair has no UTF-8 form
            char bytes[4];
            qsizetype n = 0;
            if (u < 0x800) {
                bytes[n++] = char(0xC0 | (u >> 6));
            } else if (u < 0x10000) {
                bytes[n++] = char(0xE0 | (u >> 12));
                bytes[n++] = char(0x80 | ((u >> 6) & 0x3F));
            } else {
                bytes[n++] = char(0xF0 | (u >> 18));
                bytes[n++] = char(0x80 | ((u >> 12) & 0x3F));
                bytes[n++] = char(0x80 | ((u >> 6) & 0x3F));
            }
            bytes[n++] = char(0x80 | (u & 0x3F));
            put(bytes, n);
        }
    }

    void end() { copy("\r\n", 2); }

    qsizetype size() const { return m_size; }

private:
    void copy(const char* bytes, qsizetype n)
    {
        if (m_out)
            std::memcpy(m_out + m_size, bytes, size_t(n));
        m_size += n;
    }

    char* m_out;
    qsizetype m_size = 0;
    qsizetype m_used = 0;
    qsizetype m_room = 75;
};

// Makes room at the end of `out` for `more` bytes. A file of many cards grows by half at a
// time; a card larger than all before it gets exactly its room, so that a huge card does not
// leave the file with room for another as large.
char* grow(QByteArray& out, qsizetype more)
{
    const qsizetype size = out.size();
    if (size + more > out.capacity())
        out.reserve(more > size ? size + more : std::max(size + more, size + size / 2));
    out.resize(size + more);
    return out.data() + size;
}

// Whether a date property's value is a date in vCard's own form; another is text.
bool isDateValue(const QString& value)
{
    const std::optional<QString> date = Format::FreeText::DateOf(value);
    return date && *date == value;
}

// A type as written: only one that every reader takes back as that same type, a plain token of
// letters, digits and "-", "_", ".", "+", "/" and inner spaces; a letter outside ASCII in lower
// case, as a label of the user's own gives ("büro"). Anything else (a comma, quotes, a line end)
// would read back as other types or none, and is left out.
QString typeText(QString type)
{
    type.remove(u'"');
    const QString trimmed = type.trimmed();
    for (const QChar ch : trimmed) {
        const char16_t c = ch.unicode();
        const bool plain = (c >= u'A' && c <= u'Z') || isTypeChar(ch);
        if (!plain)
            return {};
    }
    return trimmed;
}

// The first property of that name that is not binary.
const Format::Property* propertyNamed(const Format::Contact& contact, const QString& name)
{
    for (const Format::Property& property : contact.properties) {
        if (!property.binary && property.name.compare(name, Qt::CaseInsensitive) == 0)
            return &property;
    }
    return nullptr;
}

// The formatted name a card without FN gets: from its N, else its ORG, else nothing.
QString formattedName(const Format::Contact& contact)
{
    if (const Format::Property* n = propertyNamed(contact, u"N"_s)) {
        if (QString shown = Format::Properties::NameShown(n->values); !shown.isEmpty())
            return shown;
    }
    if (const Format::Property* org = propertyNamed(contact, u"ORG"_s))
        return org->values.value(0).trimmed();
    return QString();
}

void writeProperty(QByteArray& out, const Format::Property& property,
                   Format::VCard::Version version)
{
    if (property.binary || !isName(property.name))
        return;
    const QString name = property.name.toUpper();
    if (name == u"BEGIN"_s || name == u"END"_s || name == u"VERSION"_s)
        return;
    // The line is ASCII up to its values, but for letters of types: a name, a group and types of
    // plain characters.
    std::string line;
    if (isName(QString::fromLatin1(property.group)))
        line.append(property.group.constData(), size_t(property.group.size())).append(1, '.');
    appendAscii(line, name);
    // 4.0 says "preferred" with PREF=1, not as a type; the parameters keep the types' order.
    bool typesOpen = false;
    bool pref = false;
    for (const QString& type : property.types) {
        const QString text = typeText(type);
        if (text.isEmpty())
            continue;
        if (version == Format::VCard::Version::V4 &&
            text.compare(u"pref"_s, Qt::CaseInsensitive) == 0) {
            if (pref)
                continue;
            line.append(";PREF=1");
            typesOpen = false;
            pref = true;
        } else {
            line.append(typesOpen ? "," : ";TYPE=");
            appendType(line, text);
            typesOpen = true;
        }
    }
    if (version == Format::VCard::Version::V4 && Format::Properties::IsDate(name) &&
        property.values.size() == 1 && !isDateValue(property.values.first()))
        line.append(";VALUE=text");
    // A relation is an address in 4.0 unless told it is a name, as phones give it.
    if (version == Format::VCard::Version::V4 && name == u"RELATED"_s &&
        property.values.size() == 1 && !property.values.first().contains(u':'))
        line.append(";VALUE=text");
    // 3.0 takes a picture or a sound to be in the file unless told it is an address, and a key
    // to be binary unless told it is text.
    if (version == Format::VCard::Version::V3 && Format::Properties::IsMedia(name))
        line.append(name == u"KEY"_s ? ";VALUE=text" : ";VALUE=uri");
    line.push_back(':');
    ValueKind kind = kindOf(name);
    // A card's own line of Android's that the reader would take for another property keeps its
    // ";" escaped: read back, it is the card's line again.
    if (name == kAndroidCustom && property.values.size() == 1 &&
        isSettledAndroidKind(QStringView(property.values.first()).split(u';').first()))
        kind = ValueKind::Structured;
    const auto write = [&](FoldedLine& folded) {
        folded.putHeader(line);
        for (qsizetype i = 0; i < property.values.size(); ++i) {
            if (i > 0)
                folded.put(";", 1);
            folded.putEscaped(property.values.at(i), kind, version);
        }
        folded.end();
    };
    FoldedLine counted(nullptr);
    write(counted);
    FoldedLine written(grow(out, counted.size()));
    write(written);
}

} // namespace

Format::ReadResult Format::VCard::Read(QByteArrayView bytes)
{
    // A byte order mark would hide the first BEGIN:VCARD.
    bytes = Properties::WithoutBom(bytes);
    return CardsReader(bytes).read();
}

void Format::VCard::Append(QByteArray& out, Contact&& contact, Version version)
{
    out += "BEGIN:VCARD\r\n";
    out += version == Version::V3 ? "VERSION:3.0\r\n" : "VERSION:4.0\r\n";
    if (!propertyNamed(contact, u"FN"_s))
        writeProperty(out, {{}, u"FN"_s, {}, {formattedName(contact)}, false}, version);
    if (version == Version::V3 && !propertyNamed(contact, u"N"_s))
        writeProperty(out, {{}, u"N"_s, {}, {{}, {}, {}, {}, {}}, false}, version);
    for (Property& property : contact.properties) {
        writeProperty(out, property, version);
        // A large card's note is let go of before its saved text is written.
        property.values = QStringList();
    }
    out += "END:VCARD\r\n";
}

void Format::VCard::Append(QByteArray& out, const Contact& contact, Version version)
{
    // A copy shares every value with the contact: only the list of properties is copied.
    Append(out, Contact(contact), version);
}

QByteArray Format::VCard::Write(const std::vector<Contact>& contacts, Version version)
{
    QByteArray out;
    for (const Contact& contact : contacts)
        Append(out, contact, version);
    return out;
}

// --- Reading a file a piece at a time ---

namespace {

QString tooLargeCardText()
{
    return Format::Properties::TooLargeText(u"card") + u", not imported"_s;
}

bool isInlineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// Whether `line` is `marker` on its own, in any case; `anyIndent` allows blanks before it.
bool isMarker(QByteArrayView line, QByteArrayView marker, bool anyIndent)
{
    if (!anyIndent && !line.isEmpty() && isInlineSpace(line.front()))
        return false;
    // Most lines are told apart by their first letter.
    qsizetype first = 0;
    while (first < line.size() && (isInlineSpace(line[first]) || line[first] == '\r'))
        ++first;
    if (first < line.size() && (line[first] | 0x20) != (marker.front() | 0x20))
        return false;
    return line.trimmed().compare(marker, Qt::CaseInsensitive) == 0;
}

// Whether a line that begins with `c` may be a marker: an indent, a CR or a marker's first letter.
bool mayBeginMarker(char c)
{
    const char lower = char(c | 0x20);
    return lower == 'b' || lower == 'e' || isInlineSpace(c) || c == '\r';
}

// Whether the start of a line, `partial`, may still become `marker` on its own as more of the
// line comes.
bool mayBecomeMarker(QByteArrayView partial, QByteArrayView marker, bool anyIndent)
{
    qsizetype i = 0;
    if (anyIndent) {
        while (i < partial.size() && isInlineSpace(partial[i]))
            ++i;
    }
    const QByteArrayView rest = partial.sliced(i);
    if (rest.size() <= marker.size())
        return rest.compare(marker.first(rest.size()), Qt::CaseInsensitive) == 0;
    if (rest.first(marker.size()).compare(marker, Qt::CaseInsensitive) != 0)
        return false;
    for (const char c : rest.sliced(marker.size())) {
        if (!isInlineSpace(c))
            return false;
    }
    return true;
}

} // namespace

// The bytes fed are cut where the reader of whole bytes would be between cards anyway (before a
// BEGIN:VCARD line, after an END:VCARD line, after a line outside any card), so that each piece
// reads exactly as it would inside the whole; lines outside cards are passed over unread.
class Format::VCard::Reader::Cutter
{
public:
    void feed(QByteArrayView bytes, bool last, ReadResult& result)
    {
        m_pending += bytes;
        m_eof = last;
        scanLines();
        if (m_inCard && !m_skipping && m_pending.size() - m_cardStart > Properties::LargestRecord) {
            readUpTo(m_cut, result); // the cards before it
            result.problems.push_back({m_cardLine, tooLargeCardText()});
            m_skipping = true;
            passOver(m_scan); // what there is of it
        } else {
            readUpTo(m_cut, result);
        }
        if (m_eof) {
            if (m_skipping)
                passOver(m_pending.size());
            else
                readUpTo(m_pending.size(), result);
            m_pending = QByteArray();
        } else if (!m_inCard || m_skipping) {
            passOverUnendedJunk();
        }
    }

    qsizetype held() const { return m_pending.size(); }

private:
    // The line that starts at `pos`: where it ends and where the next begins. False while its
    // end has not been read (a CR at the very end may yet be followed by LF).
    bool lineAt(qsizetype pos, qsizetype& end, qsizetype& next)
    {
        const char* const bytes = m_pending.constData();
        const qsizetype size = m_pending.size();
        const qsizetype at = lineEndIn(bytes, std::max(pos, m_seen), size);
        if (at == size) {
            if (m_eof && pos < size) {
                end = next = m_seen = size;
                return true;
            }
            m_seen = size;
            return false;
        }
        if (bytes[at] == '\n' || at + 1 < size) {
            // LF, CR LF, or a CR that ends the line without one.
            end = at;
            next = m_seen = at + (bytes[at] == '\r' && bytes[at + 1] == '\n' ? 2 : 1);
            return true;
        }
        // A CR at the very end: the line goes on or ends there once more is read.
        m_seen = at;
        if (!m_eof)
            return false;
        end = at;
        next = m_seen = size;
        return true;
    }

    void beginAt(qsizetype pos, int line)
    {
        m_inCard = true;
        m_cardStart = pos;
        m_cardLine = line;
        if (m_firstBegin < 0)
            m_firstBegin = pos;
        m_lastBegin = pos;
        m_cut = pos;
    }

    // Follows the reader's state over every line whose end has been read, and finds where the
    // bytes may be cut.
    void scanLines()
    {
        qsizetype end = 0;
        qsizetype next = 0;
        while (lineAt(m_scan, end, next)) {
            const QByteArrayView line = QByteArrayView(m_pending).sliced(m_scan, end - m_scan);
            // Most lines are properties, told from a marker by their first byte alone.
            const bool mayMark = !line.isEmpty() && mayBeginMarker(line.front());
            if (m_junkLine) {
                // The rest of a line already known to be nothing the reader takes.
                m_junkLine = false;
                m_cut = next;
            } else if (m_skipping) {
                if (mayMark && isMarker(line, "BEGIN:VCARD", false)) {
                    m_skipping = false;
                    beginAt(m_scan, m_scanLine);
                } else {
                    if (mayMark && isMarker(line, "END:VCARD", false)) {
                        m_skipping = false;
                        m_inCard = false;
                    }
                    m_cut = next;
                }
            } else if (!m_inCard) {
                // Outside a card the reader looks at every line as it stands.
                if (mayMark && isMarker(line, "BEGIN:VCARD", true))
                    beginAt(m_scan, m_scanLine);
                else
                    m_cut = next;
            } else if (mayMark && isMarker(line, "BEGIN:VCARD", false)) {
                // Inside one, only a line that no property can take as its own.
                beginAt(m_scan, m_scanLine);
            } else if (mayMark && isMarker(line, "END:VCARD", false)) {
                m_inCard = false;
                m_cut = next;
            }
            m_scan = next;
            ++m_scanLine;
        }
    }

    // Reads the bytes before `cut` and lets them go.
    void readUpTo(qsizetype cut, ReadResult& result)
    {
        if (cut <= 0)
            return;
        if (m_firstBegin >= 0 && m_firstBegin < cut) {
            ReadResult read = CardsReader(QByteArrayView(m_pending).first(cut)).read();
            const int before = m_line - 1;
            for (Problem& problem : read.problems) {
                problem.line += before;
                result.problems.push_back(std::move(problem));
            }
            for (Contact& contact : read.contacts) {
                contact.line += before;
                result.contacts.push_back(std::move(contact));
            }
        }
        passOver(cut);
    }

    // Lets the bytes before `cut`, a line's start, go unread.
    void passOver(qsizetype cut)
    {
        if (cut <= 0)
            return;
        // Every LF ends a line, and so does every CR without an LF after it.
        const char* const bytes = m_pending.constData();
        const qsizetype size = m_pending.size();
        qsizetype i = 0;
#ifdef __SSE2__
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        // Sixteen bytes at a time, each CR looked at with the byte after it.
        for (; cut - i >= 16 && size - i >= 17; i += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const unsigned crs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, cr)));
            const unsigned lfs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)));
            if (!(crs | lfs))
                continue;
            const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 1));
            const unsigned lfsAfter = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(after, lf)));
            m_line += countBits(lfs) + countBits(crs & ~lfsAfter);
        }
#endif
        for (; i < cut; ++i) {
            if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == size || bytes[i + 1] != '\n')))
                ++m_line;
        }
        m_pending.remove(0, cut);
        // Every beginning is a place to cut, so none but the last can lie beyond `cut`.
        m_firstBegin = m_firstBegin >= cut  ? m_firstBegin - cut
                       : m_lastBegin >= cut ? m_lastBegin - cut
                                            : -1;
        m_lastBegin = m_lastBegin >= cut ? m_lastBegin - cut : -1;
        m_scan -= cut;
        m_cut = std::max<qsizetype>(0, m_cut - cut);
        m_cardStart = std::max<qsizetype>(0, m_cardStart - cut);
        m_seen = std::max<qsizetype>(0, m_seen - cut);
    }

    // Outside a card, a line whose end has not come yet and that can no longer be a card's
    // beginning (a binary file may have no line end at all) is let go as it comes.
    void passOverUnendedJunk()
    {
        const qsizetype size = m_pending.size();
        if (m_scan != 0 || size == 0)
            return;
        // A CR at the end stays: it may begin the CR LF that ends the line.
        const qsizetype keep = m_pending.endsWith('\r') ? 1 : 0;
        const QByteArrayView partial = QByteArrayView(m_pending).first(size - keep);
        const bool mayMatter =
            !m_junkLine && (m_skipping ? mayBecomeMarker(partial, "BEGIN:VCARD", false) ||
                                             mayBecomeMarker(partial, "END:VCARD", false)
                                       : mayBecomeMarker(partial, "BEGIN:VCARD", true));
        if (mayMatter || partial.isEmpty())
            return;
        m_pending.remove(0, partial.size());
        m_seen = std::max<qsizetype>(0, m_seen - partial.size());
        m_junkLine = true;
    }

    // The bytes held begin a line, numbered m_line, unless m_junkLine says they go on with a line
    // let go already.
    bool m_eof = false;
    QByteArray m_pending;
    int m_line = 1;
    bool m_junkLine = false;
    qsizetype m_seen = 0;  // no line ends between m_scan and this
    qsizetype m_scan = 0;  // the first line not yet looked at
    int m_scanLine = 1;    // its number
    qsizetype m_cut = 0;   // the bytes before it read the same on their own
    bool m_inCard = false; // at m_scan, as far as the reader would be inside a card
    qsizetype m_cardStart = 0;
    int m_cardLine = 0;
    qsizetype m_firstBegin = -1; // the first and last cards' beginnings, if any
    qsizetype m_lastBegin = -1;
    bool m_skipping = false; // a card too large is being passed over
};

Format::VCard::Reader::Reader() : m_cutter(std::make_unique<Cutter>()) {}

Format::VCard::Reader::~Reader() = default;

Format::ReadResult Format::VCard::Reader::Feed(QByteArrayView bytes, bool last)
{
    ReadResult result;
    if (m_done)
        return result;
    m_cutter->feed(bytes, last, result);
    m_done = last;
    return result;
}

qsizetype Format::VCard::Reader::Held() const
{
    return m_cutter->held();
}
