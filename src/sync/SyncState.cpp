/*
 * Turns a sync state into a line-based text file and back, and loads and saves it under a folder.
 * The text is a version line, six key-and-value header lines, an empty line, then one
 * tab-separated row per contact with its digest in hexadecimal. Fields are %-escaped so that no
 * tab or line end appears inside one. SyncStateText writes that form and SyncStateFromText reads
 * it, returning the 1-based line and the problem on failure. SyncStateSave writes only a state
 * that reads back equal to itself, so SyncStateLoad can take it again.
 */
#include "sync/SyncState.h"

#include "platform/FileName.h"
#include "platform/FileRead.h"
#include "platform/FileWrite.h"
#include "platform/Hex.h"
#include "platform/RunError.h"

#include <QCryptographicHash>
#include <QSet>

#include <algorithm>

#include <cerrno>
#include <iterator>

namespace {

const QByteArray kVersionLine = "quillbox-sync-state 1";
// The header lines must hold these keys in exactly this order; readHeader checks each line against
// its place here, and SyncStateText pairs them by index with its values array.
const QByteArray kKeys[] = {"server", "user", "addressbook", "token", "vcard", "certificate"};
// The version line, the keys, the empty line.
constexpr int kHeaderLines = int(std::size(kKeys)) + 2;
constexpr int kRowFields = 5;
// The raw SHA-256 length held in a row; the file holds it as 64 hexadecimal characters.
constexpr qsizetype kDigestBytes = 32;

// Decoding replaces a broken sequence, so only valid UTF-8 survives the round trip unchanged.
bool isValidUtf8(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// Control bytes, DEL and '%' always become %XX, for example a tab 0x09 becomes "%09"; this keeps
// tabs and line ends free for the layout. Bytes above 0x7F stay raw only when the whole field is
// valid UTF-8, so a token or certificate of arbitrary bytes is stored in ASCII.
QByteArray escaped(QByteArrayView field)
{
    const bool keepHigh = isValidUtf8(field);
    QByteArray out;
    out.reserve(field.size());
    for (const char c : field) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '%' || (b > 0x7F && !keepHigh)) {
            out += '%';
            out += QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

// The field's bytes, or nothing when it holds a bare control character or a broken escape.
std::optional<QByteArray> unescaped(QByteArrayView field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const auto b = static_cast<unsigned char>(field[i]);
        if (b < 0x20 || b == 0x7F)
            return std::nullopt;
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        // A '%' needs two more bytes: "%4" at the end of a field has i + 2 equal to the size and
        // is refused.
        if (i + 2 >= field.size())
            return std::nullopt;
        const int high = HexDigit(field[i + 1]);
        const int low = HexDigit(field[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += char(high * 16 + low);
        i += 2;
    }
    return out;
}

// A line's fields unescaped; nothing when one of them is broken.
std::optional<QList<QByteArray>> fieldsOf(QByteArrayView line)
{
    QList<QByteArray> fields;
    // An empty line splits into one empty field, so a row count check still sees its size.
    for (const QByteArray& piece : line.toByteArray().split('\t')) {
        std::optional<QByteArray> field = unescaped(piece);
        if (!field)
            return std::nullopt;
        fields.append(*field);
    }
    return fields;
}

// Why a row cannot be one, or nothing when it can.
std::optional<QString> rowProblem(const SyncRow& row)
{
    // A hidden name is no card but a save's or an import's work in progress.
    if (row.card.isEmpty() || row.card.startsWith('.') || row.card.contains('/') ||
        row.card.contains('\0'))
        return QStringLiteral("\"%1\" is no card's file name").arg(FileName::Shown(row.card));
    // The digest is compared as raw bytes; readRow leaves it empty when its text is not
    // hexadecimal, and this check then refuses it.
    if (row.href.isEmpty())
        return QStringLiteral("the href is empty");
    if (row.digest.size() != kDigestBytes)
        return QStringLiteral("the digest is no SHA-256 in hexadecimal");
    return std::nullopt;
}

SyncStateParse failed(int line, const QString& problem)
{
    return SyncStateParse{std::nullopt, line, problem};
}

} // namespace

QByteArray SyncDigest(QByteArrayView cardBytes)
{
    // The raw 32-byte hash, not hexadecimal; rows keep it in this form.
    return QCryptographicHash::hash(cardBytes, QCryptographicHash::Sha256);
}

QByteArray SyncStateText(const SyncState& state)
{
    // The order must match kKeys. Token and certificate are kept as bytes, not converted from
    // strings.
    const QByteArray values[] = {state.server.toUtf8(),       state.user.toUtf8(),
                                 state.addressBook.toUtf8(),  state.syncToken,
                                 state.vcardVersion.toUtf8(), state.pinnedCertificate};
    // Room for the rows as they are, escapes aside: a state of 10,000 rows grown by copies
    // would hold twice its size at once.
    qsizetype size = 256;
    // Five covers four tabs and the line end; the digest doubles as hexadecimal.
    for (const SyncRow& row : state.rows)
        size += row.card.size() + row.href.size() + row.etag.size() + row.uid.size() +
                2 * row.digest.size() + 5;
    QByteArray text;
    text.reserve(size);
    text += kVersionLine + '\n';
    for (std::size_t i = 0; i < std::size(kKeys); ++i)
        text += kKeys[i] + '\t' + escaped(values[i]) + '\n';
    text += '\n';
    for (const SyncRow& row : state.rows)
        text += escaped(row.card) + '\t' + escaped(row.href) + '\t' + escaped(row.etag) + '\t' +
                escaped(row.uid) + '\t' + row.digest.toHex() + '\n';
    return text;
}

namespace {

// The header's lines after the version line, each its key and value, in their order.
SyncStateParse readHeader(const QList<QByteArrayView>& lines, SyncState& state)
{
    QByteArray values[std::size(kKeys)];
    for (int i = 0; i < int(std::size(kKeys)); ++i) {
        const int number = i + 2;
        if (number > lines.size())
            return failed(
                number,
                QStringLiteral("the header ends before \"%1\"").arg(QString::fromLatin1(kKeys[i])));
        const std::optional<QList<QByteArray>> fields = fieldsOf(lines[number - 1]);
        if (!fields)
            return failed(number, QStringLiteral("a control character or a broken %-escape"));
        if (fields->size() != 2 || fields->at(0) != kKeys[i])
            return failed(
                number,
                QStringLiteral("\"%1\" was expected here").arg(QString::fromLatin1(kKeys[i])));
        values[i] = fields->at(1);
    }
    // Indexes 3 and 5, the token and the certificate, may hold any bytes; the rest become QStrings
    // and must be UTF-8.
    for (int i : {0, 1, 2, 4})
        if (!isValidUtf8(values[i]))
            return failed(i + 2, QStringLiteral("the value is no UTF-8"));
    state.server = QString::fromUtf8(values[0]);
    state.user = QString::fromUtf8(values[1]);
    state.addressBook = QString::fromUtf8(values[2]);
    state.syncToken = values[3];
    state.vcardVersion = QString::fromUtf8(values[4]);
    state.pinnedCertificate = values[5];
    // kHeaderLines is 8, so the eighth line (index 7) must be empty; rows start after it.
    if (lines.size() < kHeaderLines || !lines[kHeaderLines - 1].isEmpty())
        return failed(kHeaderLines, QStringLiteral("an empty line was expected after the header"));
    return SyncStateParse{state, 0, {}};
}

std::optional<QString> readRow(QByteArrayView line, SyncRow& row)
{
    const std::optional<QList<QByteArray>> fields = fieldsOf(line);
    if (!fields)
        return QStringLiteral("a control character or a broken %-escape");
    if (fields->size() != kRowFields)
        return QStringLiteral("%1 fields where a row has %2").arg(fields->size()).arg(kRowFields);
    const QByteArray& hex = fields->at(4);
    // A field that is not all hexadecimal gives an empty digest rather than a partial decode, so
    // rowProblem reports it as not SHA-256.
    const bool isHex = !hex.isEmpty() &&
                       std::all_of(hex.begin(), hex.end(), [](char c) { return HexDigit(c) >= 0; });
    row = SyncRow{fields->at(0), fields->at(1), fields->at(2), fields->at(3),
                  isHex ? QByteArray::fromHex(hex) : QByteArray()};
    return rowProblem(row);
}

} // namespace

SyncStateParse SyncStateFromText(QByteArrayView text)
{
    // The line count plus one is the unfinished last line. Empty text passes this check and fails
    // below as no sync state.
    if (!text.isEmpty() && !text.endsWith('\n'))
        return failed(int(text.count('\n')) + 1, QStringLiteral("the file ends inside a line"));
    QList<QByteArrayView> lines;
    // Every line ends in '\n' here, so indexOf always finds one and the last line is the one
    // before the final newline.
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype end = text.indexOf('\n', start);
        lines.append(text.sliced(start, end - start));
        start = end + 1;
    }
    // A known prefix with another number is told apart from a file that is no state at all.
    if (lines.isEmpty() || lines[0] != kVersionLine)
        return failed(1, lines.isEmpty() || !lines[0].startsWith("quillbox-sync-state ")
                             ? QStringLiteral("this is no sync state")
                             : QStringLiteral("a version this program does not know"));
    SyncState state;
    if (SyncStateParse header = readHeader(lines, state); !header.state)
        return header;
    QSet<QByteArray> cards;
    QSet<QByteArray> hrefs;
    // A row's line number is its index plus one; a repeated card or href stops the reading at the
    // second one, so each card and href has at most one row.
    for (qsizetype i = kHeaderLines; i < lines.size(); ++i) {
        const int number = int(i) + 1;
        SyncRow row;
        if (const std::optional<QString> problem = readRow(lines[i], row))
            return failed(number, *problem);
        if (cards.contains(row.card))
            return failed(
                number,
                QStringLiteral("the card \"%1\" has a row already").arg(FileName::Shown(row.card)));
        if (hrefs.contains(row.href))
            return failed(number, QStringLiteral("the href \"%1\" has a row already")
                                      .arg(QString::fromUtf8(row.href)));
        cards.insert(row.card);
        hrefs.insert(row.href);
        state.rows.append(row);
    }
    return SyncStateParse{state, 0, {}};
}

std::optional<SyncState> SyncStateLoad(const QByteArray& folder, const QByteArray& name)
{
    const QByteArray path = FileName::Join(folder, name);
    QByteArray text;
    try {
        text = PosixFile::ReadWholeFile(path);
    } catch (const RunError& e) {
        // A missing file means no state yet; any other read error goes to the caller unchanged.
        if (e.systemError() == ENOENT)
            return std::nullopt;
        throw;
    }
    SyncStateParse parsed = SyncStateFromText(text);
    if (!parsed.state)
        throw RunError::withReason(RunErrorNo::PathFileAccess,
                                   QStringLiteral("the sync state %1 is damaged at line %2: %3")
                                       .arg(FileName::ShownPath(path))
                                       .arg(parsed.line)
                                       .arg(parsed.problem));
    // Moved out because the parse result is no longer needed.
    return std::move(parsed.state);
}

void SyncStateSave(const QByteArray& folder, const QByteArray& name, const SyncState& state)
{
    // A state that would not read back as it is (a duplicate card, a bad digest...) would be
    // refused at the next sync: it is refused now, and the one on disk stays.
    const QByteArray text = SyncStateText(state);
    // Parsing the text just built catches what rowProblem refuses and any value whose escaping or
    // decoding does not come back equal. Only a state that passes both checks reaches the file.
    const SyncStateParse check = SyncStateFromText(text);
    if (!check.state || *check.state != state)
        throw RunError::withReason(
            RunErrorNo::BadFileName,
            QStringLiteral("the sync state %1 was not written: %2")
                .arg(FileName::ShownPath(FileName::Join(folder, name)),
                     check.state ? QStringLiteral("a value cannot be stored") : check.problem));
    PosixFile::ReplaceFile(folder, name, text);
}
