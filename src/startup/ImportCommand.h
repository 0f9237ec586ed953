#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

class Book;

// `quillbox10 --import FILE... [--group NAME]`: contacts from vCard and CSV files into a group of
// the book, wherever it was chosen (see store/BookFolder.h), with no display needed. Without a
// group's name, the group is named after the first file; a group that does not exist is made.
// Prints a summary on standard output and problems on standard error.
class ImportCommand
{
public:
    // Every contact was imported (or was there already).
    static constexpr int kDone = 0;
    // Some contacts were skipped: a card the reader could not take, or one that could not be
    // written; or cards were deleted by another program before the import ended.
    static constexpr int kSomeSkipped = 1;
    // Nothing could be read; nothing was changed.
    static constexpr int kNothingRead = 2;

    static int Run(const Book& book, const QStringList& files, const QString& group,
                   std::FILE* out = stdout, std::FILE* err = stderr);
};
