#include "platform/CardCodec.h"

#include <QStringDecoder>

#include <array>
#include <optional>

namespace {

// Windows-1252 from 0x80 to 0x9F; the five bytes that code page leaves unassigned stand for
// the control characters of the same value, so every byte reads as one character and back.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decodeWindows1252(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = QChar(b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char16_t(b));
    }
    return text;
}

std::optional<QByteArray> encodeWindows1252(const QString& text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* out = bytes.data();
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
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
    return bytes;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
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

// CR LF, and a lone CR or LF, become "\n".
QString toTextLineEnds(QString text)
{
    if (!text.contains(QLatin1Char('\r')))
        return text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString toFileLineEnds(const QString& text)
{
    if (!text.contains(QLatin1Char('\n')))
        return text;
    QString copy = text;
    return copy.replace(QLatin1String("\n"), QLatin1String("\r\n"));
}

} // namespace

CardCodec::Decoded CardCodec::Decode(const QByteArray& bytes)
{
    if (isValidUtf8(bytes)) {
        // A byte order mark stays part of the text, so that saving gives it back.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        return {toTextLineEnds(utf8.decode(bytes)), Encoding::Utf8};
    }
    return {toTextLineEnds(decodeWindows1252(bytes)), Encoding::Windows1252};
}

QByteArray CardCodec::Encode(const QString& text, Encoding preferred)
{
    const QString withCrLf = toFileLineEnds(text);
    if (preferred == Encoding::Windows1252) {
        if (auto bytes = encodeWindows1252(withCrLf))
            return *bytes;
    }
    return withCrLf.toUtf8();
}
