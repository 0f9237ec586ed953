#include "platform/FileLocks.h"

#include "platform/PosixSteps.h"
#include "platform/RunError.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <vector>

using Fd = PosixFile::Descriptor;
using namespace PosixFile::Steps;

PosixFile::FileLock::FileLock(const QByteArray& path, std::chrono::milliseconds patience)
{
    // Opening a pipe or a device may wait or act: look first.
    struct stat st = {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    m_fd.Reset(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (m_fd.IsOpen())
        m_busy = lockWithin(m_fd.Get(), LOCK_EX, patience) == Locked::Busy;
}

PosixFile::FolderHold::FolderHold(const QByteArray& folder) : m_fd(openFolder(folder, O_NOFOLLOW))
{
    // Only a lock that another holder has counts: where the file system takes no locks, the
    // folder is emptied as it always was.
    if (::flock(m_fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            return;
        // Imports share the folder's lock; another hold takes it whole.
        m_use = ::flock(m_fd.Get(), LOCK_SH | LOCK_NB) == 0 ? Use::Filling : Use::Emptying;
        m_fd.Reset(-1);
        return;
    }
    // An import that took no lock on the folder still holds its hidden folder's.
    std::vector<QByteArray> staging;
    forEachEntry(m_fd.Get(), folder, [&](const dirent& entry) {
        if (std::strncmp(entry.d_name, kStagingPrefix, sizeof kStagingPrefix - 1) == 0)
            staging.emplace_back(entry.d_name);
    });
    for (const QByteArray& name : staging) {
        const Fd fd(::openat(m_fd.Get(), name.constData(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.Get() >= 0 && ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            m_use = Use::Filling;
            m_fd.Reset(-1);
            return;
        }
    }
}
