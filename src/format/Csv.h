#pragma once

#include "format/Contact.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

// Contacts as comma-separated values: the address book exports of Google Contacts (the current
// layout and the older one), Outlook and Thunderbird.
namespace Format::Csv {

// Reads records in the usual CSV rules: fields in double quotes may hold the delimiter, doubled
// quotes and line breaks; lines end in CR LF, LF or CR. The first line names the columns and
// decides both the delimiter (comma, semicolon or tab) and what each column means. A leading
// UTF-8 byte order mark is skipped; bytes that are not UTF-8 are read as Windows-1252. A column
// that no layout knows is kept as an "X-" property named after it. A first line without a single
// name column is refused with one problem.
ReadResult Read(QByteArrayView bytes);

// Writes Google Contacts' current layout: a header line, then a row per contact. The header is
// Google's: "First Name", "Middle Name", "Last Name", the three phonetic names, "Name Prefix",
// "Name Suffix", "Nickname", "File As", "Organization Name", "Organization Title",
// "Organization Department", "Birthday", "Notes", "Photo", "Labels", then as many "E-mail N",
// "Phone N" (at least one each), "Address N" and "Website N" column groups as the widest contact
// needs. The phonetic names and the photo stay empty.
// X- properties get a column each, named after them. UTF-8 without a byte order mark, CR LF line
// ends.
QByteArray Write(const std::vector<Contact>& contacts);

} // namespace Format::Csv
