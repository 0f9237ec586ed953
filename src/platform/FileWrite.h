#pragma once

#include "platform/Descriptor.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// Writing a file: a new one, or one replaced whole so that it holds its old or its new content
// whatever happens, or a stream written as it goes.
namespace PosixFile {

// A file open for output, created or else truncated, closed when it goes out of scope; Close()
// closes it and reports a failing close.
class OutputFile
{
public:
    explicit OutputFile(const QByteArray& path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    void Close();

private:
    QByteArray m_path;
    Descriptor m_fd;
};

// Creates the file `path` and writes `data` to it, synced; a name that already exists fails with
// 58. A file that could not be written whole is removed again.
void CreateNewFile(const QByteArray& path, QByteArrayView data);

// Replaces folder/name with `data` so that the file holds its old or its new content whatever
// happens: a hidden file beside it is written, synced and renamed over it, and the folder synced.
// The file keeps its permissions, and its owner and group as far as this process may set them.
// A file that its mode makes read-only for this process, root included, fails with 75.
//
// A name that is a symbolic link whose content is `followLink` is replaced through it: the file
// it points to is replaced the same way and the link stays; a link to nothing fails with 53.
// Any other link is itself replaced by the new file, and what it points to is left alone.
//
// A file with other names (hard links) is rewritten in place instead, so that every name keeps
// seeing it: its new and its old content go first to hidden copies named after its inode, with
// which the next reader or RemoveLeftoverTemporaries finishes a save that was killed before it
// was done, unless the file was written since.
//
// Readers of such a file (ReadWholeFile) settle first what a killed rewrite left, and read the
// copy of the old content while a rewrite runs: they see the old content or the new, never part
// of each, and never hold a rewrite up for longer than their own read.
//
// Hidden files are locked while a save uses them, so that RemoveLeftoverTemporaries can tell
// them from those a killed save left.
//
// `mayReplace`, when given, is asked once the new content is ready, just before it takes the
// file's place; when it says no, nothing is replaced and ReplaceFile gives false.
bool ReplaceFile(const QByteArray& folder, const QByteArray& name, QByteArrayView data,
                 const QByteArray& followLink = {}, const std::function<bool()>& mayReplace = {});

// Writes `data` to the pipe at `path` (links followed, so /dev/stdout when standard output is a
// pipe), or to a terminal this process already has open, as the shell's ">" would: such a file
// cannot be replaced whole, so it is written as it goes. A named pipe that no program reads fails
// with 75 at once instead of waiting for one. Gives false, having opened nothing, for any other
// kind of file or for nothing there.
bool WriteToStream(const QByteArray& path, QByteArrayView data);

} // namespace PosixFile
