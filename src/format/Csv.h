#pragma once

#include "format/Contact.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <memory>
#include <vector>

// Contacts as comma-separated values: the address book exports of Google Contacts (the current
// layout and the older one), Outlook and Thunderbird.
namespace Format::Csv {

// Reads records in the usual CSV rules: fields in double quotes may hold the delimiter, doubled
// quotes and line breaks; lines end in CR LF, LF or CR. The first line names the columns and
// decides both the delimiter (comma, semicolon or tab) and what each column means. A leading
// UTF-8 byte order mark is skipped. In a file that is not UTF-8 throughout, each record that is
// UTF-8 is read so, and any other is read as Windows-1252 with a warning at its line. A column
// that no layout knows is kept as an "X-" property named after it. A first line without a single
// name column is refused with one problem.
ReadResult Read(QByteArrayView bytes);

// The one reading of quotes in a CSV file: a field that begins with a quote runs to the quote
// that closes it, a doubled quote inside standing for one quote and line breaks being the
// field's own; any other quote is text. Fed the text a character at a time, it tells a quote
// that is no text from the text inside quotes and from what stands outside them, where a
// delimiter ends a field and a line end a record. Its state is all that needs keeping between
// two pieces of a file.
class QuoteScan
{
public:
    enum class Role { QuoteMark, Quoted, Outside };

    // Steps over `c`. `separates` says whether `c`, outside quotes, ends a field: the delimiter,
    // or a line end.
    Role Step(QChar c, bool separates)
    {
        switch (m_at) {
        case At::Quoted:
            if (c != u'"')
                return Role::Quoted;
            m_at = At::QuoteSeen;
            return Role::QuoteMark;
        case At::QuoteSeen:
            if (c == u'"') {
                m_at = At::Quoted;
                return Role::Quoted; // the second of two: a quote of the text
            }
            break; // the quote closed the field: what follows is read as unquoted text
        case At::FieldStart:
            if (c == u'"') {
                m_at = At::Quoted;
                return Role::QuoteMark;
            }
            break;
        case At::Unquoted:
            break;
        }
        m_at = separates ? At::FieldStart : At::Unquoted;
        return Role::Outside;
    }

    // Inside a quote that is still open.
    bool InQuotes() const { return m_at == At::Quoted; }
    // Where a run of characters read alike ends, from `i` on: in quotes, the next quote or line
    // end; outside them, the next separating character (`separates`) or quote at a field's start.
    template <typename Separates>
    qsizetype RunEnd(QStringView text, qsizetype i, Separates separates) const
    {
        const qsizetype n = text.size();
        if (m_at == At::Quoted) {
            while (i < n && text[i] != u'"' && text[i] != u'\r' && text[i] != u'\n')
                ++i;
        } else if (m_at == At::Unquoted) {
            while (i < n && !separates(text[i]))
                ++i;
        }
        return i;
    }

private:
    enum class At { FieldStart, Unquoted, Quoted, QuoteSeen };
    At m_at = At::FieldStart;
};

struct Record; // a record of the file, split into its fields

// Reads a CSV file a piece at a time, as Read reads it whole, so that a large file is never
// held whole: each piece gives the contacts of the records it completes. Whether the file is
// UTF-8 is told beforehand, as Read finds out over the whole (CardCodec::IsUtf8); the pieces are
// the file's bytes after any byte order mark, cut anywhere.
//
//   Csv::Reader reader(utf8);
//   while (...) take(reader.Feed(piece, atTheEnd));
//
// A record of more than 64 MB ends the reading with a problem at its line, rather than have all
// the rest of the file held for a quote that may never be closed.
class Reader
{
public:
    explicit Reader(bool utf8);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // `last` when the piece is the end of the file. Nothing more is read once Done.
    ReadResult Feed(QByteArrayView bytes, bool last);
    bool Done() const { return m_done; }

private:
    struct Columns;

    // Where the last record complete in the text so far ends; -1 when none is.
    qsizetype nextBoundary();
    // From a "sep=" line or the first line's own delimiters.
    void chooseDelimiter();
    // Reads the first line's columns; false when they end the reading.
    bool readHeader(Record& header, ReadResult& result);
    void readRecord(Record& record, ReadResult& result) const;
    ReadResult& finishPiece(ReadResult& result, qsizetype boundary, bool last);

    bool m_utf8;
    QStringDecoder m_decoder; // keeps a character cut between two pieces
    QString m_text;           // decoded, from the start of a record on
    qsizetype m_scanned = 0;  // how far m_text was looked at for record ends (for the first line)
    QuoteScan m_scan;         // where that looking stands
    QChar m_delimiter;        // none until the first line is read
    int m_line = 1;           // the line m_text starts on
    std::unique_ptr<Columns> m_columns; // once the first line is read
    bool m_done = false;
};

// Writes Google Contacts' current layout: a header line, then a row per contact. The header is
// Google's: "First Name", "Middle Name", "Last Name", the three phonetic names, "Name Prefix",
// "Name Suffix", "Nickname", "File As", "Organization Name", "Organization Title",
// "Organization Department", "Birthday", "Notes", "Photo", "Labels", then as many "E-mail N",
// "Phone N" (at least one each), "Address N", "Website N", "Event N" (ANNIVERSARY, DEATHDATE,
// X-EVENT), "IM N" (IMPP and the messengers' X- names), "Relation N" (RELATED) and "Custom
// Field N" (other X- properties) column groups as the widest contact needs. The phonetic names
// stay empty; "Photo" holds a picture's address. A property no column holds exactly goes to
// "Notes" as a card line says it ("Role: Engineer"), before the note itself; VERSION, PRODID,
// REV, UID and pictures held in the file are left out, and a card's saved text is the caller's
// to leave out. UTF-8 without a byte order mark, CR LF line ends.
QByteArray Write(const std::vector<Contact>& contacts);

} // namespace Format::Csv
