#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class Book;
class ContactImporter;
struct TransferControl;

// What the command line and the windows share when they import and export: a group found or
// made by the name a person typed, and an import stepped to its end or until it is stopped.

// The folder of the group `name` for an import into it: the groups folder and the group made
// when missing, and what a killed import into the group left tidied away first, as when a window
// opens it. Raises a RunError when the groups folder or the group cannot be made or opened.
QByteArray ImportGroupFolder(const Book& book, const QString& name);

// The folder of the group `name`; none when the book has no group of that name. Raises a
// RunError when the group is there but cannot be opened.
std::optional<QByteArray> ExistingGroupFolder(const Book& book, const QString& name);

// Steps `importer` on (before ContactImporter::Into, toward its first contact; after it, to
// the last card) until it is done or `control` asks it to stop; whether it was done. Keeps
// `control`'s progress, in bytes of the files read. Never throws for what it reads or writes.
bool RunImport(ContactImporter& importer, TransferControl* control = nullptr);
