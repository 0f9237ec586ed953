#include "platform/CardCodec.h"

#include <QStringDecoder>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Windows-1252 from 0x80 to 0x9F; the five bytes that code page leaves unassigned stand for
// the control characters of the same value, so every byte reads as one character and back.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decodeWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = QChar(b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char16_t(b));
    }
    return text;
}

// The text in Windows-1252 with "\n" written as CR LF; nothing when a character has no byte.
std::optional<QByteArray> encodeWindows1252(const QString& text)
{
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    char* out = bytes.data();
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == u'\n') {
            *out++ = '\r';
            *out++ = '\n';
            continue;
        }
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            *out++ = static_cast<char>(u);
            continue;
        }
        int found = -1;
        for (int i = 0; i < int(kHighControls.size()); ++i) {
            if (kHighControls[i] == u) {
                found = i;
                break;
            }
        }
        if (found < 0)
            return std::nullopt;
        *out++ = static_cast<char>(0x80 + found);
    }
    bytes.truncate(out - bytes.constData());
    return bytes;
}

// How many bytes from the start are ASCII, sixteen or eight at a time: the bulk of every card.
qsizetype asciiPrefix(QByteArrayView bytes)
{
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = begin + bytes.size();
    const auto* p = begin;
#ifdef __SSE2__
    for (; end - p >= 16; p += 16) {
        const unsigned high =
            unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
        if (high != 0)
            return p - begin + std::countr_zero(high);
    }
#endif
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL)
            break;
        p += 8;
    }
    while (p < end && *p < 0x80)
        ++p;
    return p - begin;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = p + bytes.size();
    while (p < end) {
        p += asciiPrefix(QByteArrayView(p, end - p));
        if (p == end)
            break;
        const unsigned char c = *p;
        int extra = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                lo = 0xA0;
            if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        if (p[1] < lo || p[1] > hi)
            return false;
        for (int i = 2; i <= extra; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        }
        p += extra + 1;
    }
    return true;
}

// CR LF, and a lone CR or LF, become "\n", in one pass in place.
QString toTextLineEnds(QString text)
{
    const qsizetype first = text.indexOf(QLatin1Char('\r'));
    if (first < 0)
        return text;
    QChar* data = text.data();
    const qsizetype size = text.size();
    qsizetype out = first;
    for (qsizetype in = first; in < size; ++in) {
        if (data[in] == QLatin1Char('\r')) {
            data[out++] = QLatin1Char('\n');
            if (in + 1 < size && data[in + 1] == QLatin1Char('\n'))
                ++in;
        } else {
            data[out++] = data[in];
        }
    }
    text.truncate(out);
    return text;
}

// Appends the UTF-8 form of text[i], a code point that is not ASCII; returns how many UTF-16
// units it took.
int appendUtf8(char*& out, const char16_t* text, qsizetype i, qsizetype size)
{
    char32_t u = text[i];
    int used = 1;
    if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(text[i + 1])) {
        u = QChar::surrogateToUcs4(char16_t(u), text[i + 1]);
        used = 2;
    } else if (QChar::isSurrogate(u)) {
        u = 0xFFFD; // a lone half of a pair has no UTF-8 form
    }
    if (u < 0x800) {
        *out++ = char(0xC0 | (u >> 6));
    } else if (u < 0x10000) {
        *out++ = char(0xE0 | (u >> 12));
        *out++ = char(0x80 | ((u >> 6) & 0x3F));
    } else {
        *out++ = char(0xF0 | (u >> 18));
        *out++ = char(0x80 | ((u >> 12) & 0x3F));
        *out++ = char(0x80 | ((u >> 6) & 0x3F));
    }
    *out++ = char(0x80 | (u & 0x3F));
    return used;
}

// The text as UTF-8 with "\n" written as CR LF, in one pass.
QByteArray encodeUtf8WithCrLf(const QString& text)
{
    const auto* data = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    // At most three bytes for each UTF-16 unit; a line end takes two.
    QByteArray bytes(size * 3, Qt::Uninitialized);
    char* out = bytes.data();
    qsizetype i = 0;
    while (i < size) {
#ifdef __SSE2__
        // Eight characters at a time while they are ASCII other than a line end.
        const __m128i lineEnd = _mm_set1_epi16('\n');
        while (size - i >= 8) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const __m128i notAscii = _mm_and_si128(chunk, _mm_set1_epi16(short(0xFF80)));
            const __m128i special = _mm_or_si128(
                _mm_cmpeq_epi16(chunk, lineEnd),
                _mm_xor_si128(_mm_cmpeq_epi16(notAscii, _mm_setzero_si128()), _mm_set1_epi16(-1)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(chunk, chunk));
            if (const int mask = _mm_movemask_epi8(special)) {
                // The characters before the first that is not plain ASCII went out as they
                // are; that one is written below.
                const int plain = std::countr_zero(unsigned(mask)) / 2;
                out += plain;
                i += plain;
                break;
            }
            out += 8;
            i += 8;
        }
        if (i == size)
            break;
#endif
        const char16_t c = data[i];
        if (c == u'\n') {
            *out++ = '\r';
            *out++ = '\n';
            ++i;
        } else if (c < 0x80) {
            *out++ = char(c);
            ++i;
        } else {
            i += appendUtf8(out, data, i, size);
        }
    }
    bytes.truncate(out - bytes.constData());
    // Gives back the room kept for the worst case; shrinking in place costs no copy.
    bytes.squeeze();
    return bytes;
}

} // namespace

CardCodec::Decoded CardCodec::Decode(const QByteArray& bytes)
{
    if (isValidUtf8(bytes))
        return {toTextLineEnds(DecodeText(bytes)), Encoding::Utf8};
    return {toTextLineEnds(decodeWindows1252(bytes)), Encoding::Windows1252};
}

QString CardCodec::DecodePart(QByteArrayView bytes, Encoding encoding)
{
    return encoding == Encoding::Utf8 ? QString::fromUtf8(bytes) : decodeWindows1252(bytes);
}

bool CardCodec::IsUtf8(QByteArrayView bytes)
{
    return isValidUtf8(bytes);
}

QString CardCodec::DecodeText(QByteArrayView bytes)
{
    // ASCII reads the same in every encoding here.
    const qsizetype ascii = asciiPrefix(bytes);
    if (ascii == bytes.size())
        return QString::fromLatin1(bytes);
    if (!isValidUtf8(bytes.sliced(ascii)))
        return decodeWindows1252(bytes);
    // A byte order mark stays part of the text, so that writing it back gives the same bytes.
    // QString::fromUtf8, the quicker way, would drop one at the start.
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}

QByteArray CardCodec::Encode(const QString& text, Encoding preferred)
{
    if (preferred == Encoding::Windows1252) {
        if (auto bytes = encodeWindows1252(text))
            return *bytes;
    }
    return encodeUtf8WithCrLf(text);
}
