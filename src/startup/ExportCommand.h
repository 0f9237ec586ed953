#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

class Book;

// `quillbox10 --export GROUP [--contact NAME]... [--format vcard|vcard4|csv] [--output FILE]`:
// the cards of a group of the book, wherever it was chosen (see store/BookFolder.h), as a file of
// contacts, with no display needed: vCard 3.0 unless another format is named, every card of the
// group or those named.
// Without an output file the contacts go to standard output; a file is written whole or not at
// all, and a line on standard output then says how many contacts it holds; a pipe or the
// terminal is written as it goes, with no such line. An output file in the book is refused. What
// went wrong goes to standard error. Every name and path is turned into bytes by FileName::Typed.
class ExportCommand
{
public:
    // The file, or standard output, holds every contact asked for.
    static constexpr int kDone = 0;
    // Nothing was written: no such group or contact, an unknown format, an output folder that
    // is missing, an output file in the book, a card that could not be read or a file that could
    // not be written.
    static constexpr int kNothingWritten = 2;

    // `format`: "vcard" when empty. `output`: standard output when empty.
    static int Run(const Book& book, const QString& group, const QStringList& contacts,
                   const QString& format, const QString& output, std::FILE* out = stdout,
                   std::FILE* err = stderr);
};
