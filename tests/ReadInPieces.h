#pragma once

#include "format/Contact.h"
#include "format/Properties.h"

#include <QByteArrayView>

#include <algorithm>
#include <iterator>

// The bytes after any byte order mark fed to `reader` in pieces of `size` bytes or, for 0, of 1
// to 16 bytes as the bytes themselves choose, the last piece marked as the end; what every piece
// gave, in order. A reader that is done is fed no more.
template <typename Reader>
Format::ReadResult ReadInPieces(Reader& reader, QByteArrayView bytes, qsizetype size = 0)
{
    bytes = Format::Properties::WithoutBom(bytes);
    Format::ReadResult all;
    qsizetype at = 0;
    do {
        const qsizetype wanted = size > 0 ? size : 1 + (at < bytes.size() ? bytes[at] & 15 : 0);
        const qsizetype length = std::min(bytes.size() - at, wanted);
        Format::ReadResult piece =
            reader.Feed(bytes.sliced(at, length), at + length == bytes.size());
        at += length;
        std::move(piece.contacts.begin(), piece.contacts.end(), std::back_inserter(all.contacts));
        std::move(piece.problems.begin(), piece.problems.end(), std::back_inserter(all.problems));
    } while (at < bytes.size() && !reader.Done());
    return all;
}
