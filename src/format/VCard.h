#pragma once

#include "format/Contact.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <vector>

// vCard files, as address books and phones export them. The reader takes 2.1, 3.0 and 4.0 and
// forgives what real exports get wrong; the writer writes 3.0 or 4.0 as UTF-8 with CR LF.
namespace Format::VCard {

enum class Version { V3, V4 };

// Every card that ends with END:VCARD; a card cut short is reported with its BEGIN line and left
// out. VERSION is read, not kept among the properties. A label Apple groups with a property
// (X-ABLabel) becomes a type of that property, in lower case; Apple's and Android's properties
// of their own (X-ABDATE, X-ABRELATEDNAMES, X-ANDROID-CUSTOM) become vCard's where one says the
// same (ANNIVERSARY, BDAY, RELATED, NICKNAME).
ReadResult Read(QByteArrayView bytes);

// Reads a vCard file a piece at a time, as Read reads it whole, so that a large file is never
// held whole: each piece gives the cards it completes, their lines and the problems' counted
// from the file's start. The pieces are the file's bytes after any byte order mark, cut anywhere.
//
//   VCard::Reader reader;
//   while (...) take(reader.Feed(piece, atTheEnd));
//
// What is held is one card and the piece: a card of more than 64 MB is reported at its BEGIN
// line and passed over as it comes, the cards after it read; lines outside cards are let go as
// they come, even one that never ends.
class Reader
{
public:
    Reader();
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // `last` when the piece is the end of the file. Nothing more is read once Done.
    ReadResult Feed(QByteArrayView bytes, bool last);
    bool Done() const { return m_done; }
    // The bytes fed that are held, not yet read or let go.
    qsizetype Held() const;

private:
    class Cutter;
    std::unique_ptr<Cutter> m_cutter;
    bool m_done = false;
};

// Binary properties are left out. FN (and for 3.0 N) is added to a card that lacks it.
QByteArray Write(const std::vector<Contact>& contacts, Version version);

// One contact of Write's, added to `out`: a long file is written a contact at a time.
void Append(QByteArray& out, const Contact& contact, Version version);
// The same, letting go of each property's values once written, so that a large card is never
// held twice over in both forms.
void Append(QByteArray& out, Contact&& contact, Version version);

} // namespace Format::VCard
