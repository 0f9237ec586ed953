/*
 * Moves file names between the bytes the disk stores and text. Shown and ShownPath decode for
 * display through CardCodec. Escaped turns any bytes into a string, with bytes that are no UTF-8
 * as lone surrogates, and Typed turns such a string back into exactly those bytes. The rest work
 * on bytes alone: cutting at a UTF-8 boundary, joining, and taking a path's parent or last
 * component.
 */
#include "platform/FileName.h"

#include "platform/CardCodec.h"

QString FileName::Shown(QByteArrayView name)
{
    return CardCodec::DecodeText(name);
}

QString FileName::ShownPath(QByteArrayView path)
{
    QString shown;
    shown.reserve(path.size());
    qsizetype start = 0;
    // The <= also visits the part after a final slash, so slashes come back as they were: "a//b/"
    // gives "a", "", "b" and "", joined back as "a//b/".
    while (start <= path.size()) {
        qsizetype end = path.indexOf('/', start);
        if (end < 0)
            end = path.size();
        shown += Shown(path.sliced(start, end - start));
        if (end < path.size())
            shown += QLatin1Char('/');
        start = end + 1;
    }
    return shown;
}

namespace {

// A byte b from 0x80 to 0xFF becomes U+DC00 + b, a lone low surrogate that no valid UTF-8 decodes
// to.
constexpr char16_t kEscapeBase = 0xDC00;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 character at the start of `bytes`, and its code point; 0 when
// none starts there (overlong forms and surrogates are no characters).
qsizetype utf8Character(QByteArrayView bytes, char32_t& code)
{
    const auto at = [&bytes](qsizetype i) { return static_cast<unsigned char>(bytes.at(i)); };
    const unsigned char lead = at(0);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    qsizetype length = 0;
    char32_t least = 0;
    // 0xC0 and 0xC1 can only start overlong forms, and leads above 0xF4 can only start code points
    // past U+10FFFF. Other overlong forms are caught by least: E0 80 80 decodes to 0, which is
    // below 0x800.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if (!isContinuation(at(i)))
            return 0;
        code = (code << 6) | (at(i) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QByteArray FileName::Typed(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype run = 0; // the start of the characters not yet encoded
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name.at(i).unicode();
        // A low surrogate right after a high one is half of a character beyond U+FFFF, not an
        // escaped byte.
        const bool paired = i > 0 && QChar::isHighSurrogate(name.at(i - 1).unicode());
        if (unit < kEscapeBase + 0x80 || unit > kEscapeBase + 0xFF || paired)
            continue;
        // The characters before an escape go out as UTF-8 in one piece: "a", U+DCE9, "b" gives 61
        // E9 62.
        bytes += QStringView(name).sliced(run, i - run).toUtf8();
        bytes += static_cast<char>(unit - kEscapeBase);
        run = i + 1;
    }
    bytes += QStringView(name).sliced(run).toUtf8();
    return bytes;
}

QString FileName::Escaped(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    while (!bytes.isEmpty()) {
        char32_t code = 0;
        const qsizetype length = utf8Character(bytes, code);
        if (length > 0) {
            text.append(QStringView(QChar::fromUcs4(code)));
            bytes = bytes.sliced(length);
        } else {
            // Only the failing byte is escaped, and decoding starts again at the next one: C3 28
            // gives U+DCC3 and "(".
            text += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes.front())));
            bytes = bytes.sliced(1);
        }
    }
    return text;
}

QString FileName::ShownTyped(const QString& name)
{
    return ShownPath(Typed(name));
}

QByteArray FileName::CutToBytes(const QByteArray& name, qsizetype size)
{
    if (name.size() <= size)
        return name;
    qsizetype end = qMax(size, qsizetype(0));
    // Steps back while the first byte cut off is a continuation byte: "aé" (61 C3 A9) cut to 2
    // bytes gives "a".
    while (end > 0 && (static_cast<unsigned char>(name.at(end)) & 0xC0) == 0x80)
        --end;
    return name.left(end);
}

QByteArray FileName::Join(QByteArrayView folder, QByteArrayView name)
{
    QByteArray path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    if (!path.endsWith('/'))
        path.append('/');
    path.append(name);
    return path;
}

QByteArray FileName::Parent(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    // "a" gives ".", "/a" gives "/", and "a/b" gives "a".
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray FileName::Last(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}
