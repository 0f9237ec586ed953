#pragma once

#include <QByteArray>

// The desktop's menu entry of a portable program folder. Its Exec must name the program by an
// absolute path, which a folder that can be unpacked anywhere knows only once it runs: so the
// program writes the entry itself, in the folder's share/applications, at its first start and
// again after the folder was moved.
namespace DesktopEntry {

// The entry's file name, as the desktop and the metainfo know it.
inline constexpr char EntryName[] = "org.example.quillbox.desktop";

// The entry that starts the program at `program` (an absolute path, as the file system stores
// it), quoted as the desktop entry rules ask; empty when the path cannot be written in an entry
// (not UTF-8, or holding a control character).
QByteArray ForProgram(const QByteArray& program);

// Writes `programFolder`/share/applications's entry for `programFolder`/`programName`, when the
// folder is laid out as a portable program folder (its metainfo under share/) and the entry is
// missing or names another program. Whether the entry now starts this program; a folder that may
// not be written is left as it is.
bool KeepInProgramFolder(const QByteArray& programFolder, const QByteArray& programName);

} // namespace DesktopEntry
