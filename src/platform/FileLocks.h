#pragma once

#include "platform/Descriptor.h"

#include <QByteArray>

#include <chrono>

// Locks that keep two copies of the program, or a save and an import, out of each other's way.
namespace PosixFile {

// Keeps new StagedFiles out of `folder` for as long as it lives, so that emptying the folder
// never races an import that starts meanwhile; a StagedFiles that starts then fails with 75.
// Taken only where nothing fills or empties the folder already, in this process or another:
// Found() says what was found.
class FolderHold
{
public:
    enum class Use {
        Held,     // taken
        Filling,  // a StagedFiles is filling the folder
        Emptying, // another hold has it
    };
    // Raises what opening the folder raises; never follows a link in place of it.
    explicit FolderHold(const QByteArray& folder);
    Use Found() const { return m_use; }

private:
    Descriptor m_fd;
    Use m_use = Use::Held;
};

// The file `path` locked against every other process of this program that locks it, for a
// moment. Waits at most `patience` for a process that holds it; Busy() when that was not long
// enough. Where the file system has no locks, or `path` is no regular file, nothing is locked.
class FileLock
{
public:
    FileLock(const QByteArray& path, std::chrono::milliseconds patience);
    bool Busy() const { return m_busy; }

private:
    Descriptor m_fd;
    bool m_busy = false;
};

} // namespace PosixFile
