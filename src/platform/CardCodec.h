#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// A card's bytes and the text the program works with. Files hold CR LF line ends; the text uses
// "\n". A card is UTF-8, or else Windows-1252 read one byte to one character, and is written back
// in the encoding it was read in, so that opening and closing a card leaves its bytes alone.
namespace CardCodec {

enum class Encoding { Utf8, Windows1252 };

struct Decoded
{
    QString text;
    Encoding encoding = Encoding::Utf8;
};

Decoded Decode(const QByteArray& bytes);

// Whether the bytes are strict UTF-8, and so read as UTF-8 rather than Windows-1252.
bool IsUtf8(QByteArrayView bytes);

// The bytes read the same way, line ends left as they are: what a file name shows as.
QString DecodeText(QByteArrayView bytes);

// Part of a card read in the card's encoding, line ends left as they are.
QString DecodePart(QByteArrayView bytes, Encoding encoding);

// Falls back to UTF-8 when the text holds a character that `preferred` cannot hold.
QByteArray Encode(const QString& text, Encoding preferred);

} // namespace CardCodec
