#pragma once

#include <QByteArray>
#include <QString>

// How much memory is left for holding a file whole, and the refusal of one that would not fit.
namespace PosixFile {

// The memory this process can still take now: what the system has available, and no more than
// a limit on its address space leaves.
qint64 MemoryFree();

// The largest file ReadWholeFile reads: a quarter of the memory free now.
qint64 LargestReadable();

// Raises 7 when working on the file `path` of `size` bytes takes `times` its size and that is
// more than is free: "X is 600.0 MB, more than Quillbox can export (at most 300.0 MB on this
// machine)", `doing` being "export".
void RequireRoom(const QByteArray& path, qint64 size, int times, const QString& doing);

} // namespace PosixFile

namespace PosixFile::Steps {

// Raises 7: "X is 600.0 MB, more than Quillbox can `doing` (at most `largest` on this machine)".
[[noreturn]] void refuseTooLarge(const QByteArray& path, qint64 size, qint64 largest,
                                 const QString& doing = QStringLiteral("open"));

} // namespace PosixFile::Steps
