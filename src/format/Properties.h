#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

// What every format knows of vCard's properties and of the bytes of a file of contacts, said once.
namespace Format::Properties {

// N's parts, in the order N gives them.
enum NamePart { Family, Given, Additional, Prefixes, Suffixes, NamePartCount };

// ADR's parts, in the order ADR gives them.
enum AddressPart {
    PoBox,
    Extended,
    Street,
    Locality,
    Region,
    PostalCode,
    Country,
    AddressPartCount
};

// The name N shows, as people write it: prefixes, given, additional, family name, suffixes,
// each trimmed, the empty ones left out, a space between.
QString NameShown(const QStringList& n);

// Pictures, logos, sounds and keys: what a card cannot hold.
bool IsMedia(QStringView name);

// The properties whose value is a date: BDAY, ANNIVERSARY, DEATHDATE.
bool IsDate(QStringView name);

inline constexpr QByteArrayView Utf8Bom = "\xEF\xBB\xBF";

// The bytes after a leading UTF-8 byte order mark, if any.
QByteArrayView WithoutBom(QByteArrayView bytes);

// No address book writes a card or a record this large: a reader stops at it rather than hold
// all of a file for one that may never end.
inline constexpr qsizetype LargestRecord = qsizetype(64) << 20;

// "a card of more than 64 MB": a record (`what`) past LargestRecord, in the user's words.
QString TooLargeText(QStringView what);

// Whether a byte of UTF-8 goes on a character begun before it.
inline bool IsContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The largest cut at or before `at` that falls between two UTF-8 characters: the bytes before it
// end with a whole character, as far as its first byte says, though the bytes after `at` are not
// there yet. A character is at most four bytes: a cut never moves back more than three.
qsizetype CharacterBoundary(QByteArrayView utf8, qsizetype at);

} // namespace Format::Properties
