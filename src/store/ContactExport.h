#pragma once

#include "format/Contact.h"
#include "store/Book.h"
#include "store/TransferControl.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

// Cards of a group as a file of contacts another program takes: vCard 3.0 (what phones and mail
// programs import best), vCard 4.0, or CSV in Google Contacts' layout. A card in the import
// layout (format/CardLayout.h) gives back its properties; any other card what can be found in it.
enum class ExportFormat { VCard3, VCard4, Csv };

// "vcard", "vcard4", "csv"; nothing for any other word.
std::optional<ExportFormat> ExportFormatNamed(const QString& word);

// The file name ending that fits the format: "vcf" or "csv".
QString ExportSuffix(ExportFormat format);

// The file of the cards of the group folder `folder`, every one in the list's order, or only
// those named (stored names, as the contact list holds them), each as
// Format::CardLayout::ContactOf reads it. vCard carries each card's exact text in the private
// property Format::CardLayout::CardTextProperty, so that importing it gives back the same cards;
// CSV does not, since Google's layout has no place for it. A vCard file is made a card at a time,
// so that a large group is never held as contacts all at once. Raises a RunError for a card that
// cannot be read. With `control`, keeps its progress in cards read and ends at the next card once
// it asks to stop, with `stopped` set and the bytes made so far of no use.
struct ExportedFile
{
    QByteArray bytes;
    int contacts = 0;
    bool stopped = false;
};
ExportedFile ExportCards(const QByteArray& folder, ExportFormat format,
                         const std::vector<QByteArray>& names = {},
                         TransferControl* control = nullptr);

// Writes the file whole: a hidden file beside it is written, synced and renamed over `path`, so
// that `path` holds the old file or the whole new one. A path without a folder is in the
// current folder; a link is written through to the file it leads to; a folder is refused (75).
// With `streams` WrittenAsTheyGo, a pipe or the terminal the program runs in is written as it
// goes (PosixFile::WriteToStream), as the command line's /dev/stdout; else it is refused as no
// regular file. A file in the book's groups folder, links and ".." resolved, is refused (75)
// before anything is written: it would replace a card or a marker, or become a contact. Raises a
// RunError at the first failure.
enum class ExportStreams { Refused, WrittenAsTheyGo };
enum class ExportWritten { File, Stream };
ExportWritten WriteExportFile(const Book& book, const QByteArray& path, QByteArrayView bytes,
                              ExportStreams streams = ExportStreams::Refused);
