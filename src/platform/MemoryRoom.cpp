/*
 * Works out how much memory this process can still take, from the system's MemAvailable figure and
 * any address-space limit, and refuses a file whose work would need more. RequireRoom and
 * LargestReadable divide MemoryFree by how many times a file's size the work takes; refuseTooLarge
 * raises the error with both sizes in words.
 */
#include "platform/MemoryRoom.h"

#include "platform/Descriptor.h"
#include "platform/FileName.h"
#include "platform/RunError.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

using Fd = PosixFile::Descriptor;
using namespace PosixFile::Steps;

namespace {

QString sizeInWords(qint64 bytes)
{
    if (bytes < (qint64(1) << 30))
        return QStringLiteral("%1 MB").arg(double(bytes) / double(1 << 20), 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(double(bytes) / double(1 << 30), 0, 'f', 1);
}

} // namespace

namespace PosixFile::Steps {

void refuseTooLarge(const QByteArray& path, qint64 size, qint64 largest, const QString& doing)
{
    throw RunError::withReason(RunErrorNo::OutOfMemory,
                               FileName::ShownPath(path) +
                                   QStringLiteral(" is %1, more than Quillbox can %2 (at most "
                                                  "%3 on this machine)")
                                       .arg(sizeInWords(size), doing, sizeInWords(largest)));
}

} // namespace PosixFile::Steps

qint64 PosixFile::MemoryFree()
{
    // "MemAvailable:   12345678 kB"
    qint64 available = std::numeric_limits<qint64>::max();
    Fd fd(::open("/proc/meminfo", O_RDONLY | O_CLOEXEC));
    char text[8192];
    // When /proc/meminfo cannot be read, available stays at the qint64 maximum, so only an
    // address-space limit can refuse.
    const ssize_t n = fd.Get() < 0 ? -1 : ::read(fd.Get(), text, sizeof text - 1);
    if (n > 0) {
        text[n] = '\0';
        if (const char* line = std::strstr(text, "MemAvailable:"))
            available = std::strtoll(line + sizeof "MemAvailable:" - 1, nullptr, 10) * 1024;
    }
    // A limit on the address space (ulimit -v) counts what the process has mapped already.
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        qint64 mapped = 0;
        Fd statm(::open("/proc/self/statm", O_RDONLY | O_CLOEXEC));
        char pages[64];
        const ssize_t got = statm.Get() < 0 ? -1 : ::read(statm.Get(), pages, sizeof pages - 1);
        if (got > 0) {
            pages[got] = '\0';
            // The first field of statm is the process's size in pages.
            mapped = std::strtoll(pages, nullptr, 10) * ::sysconf(_SC_PAGESIZE);
        }
        // The limit is capped to fit qint64; a limit already used up gives 0, never less.
        const qint64 cap = qint64(std::min<rlim_t>(limit.rlim_cur, rlim_t(INT64_MAX)));
        available = std::min(available, std::max<qint64>(0, cap - mapped));
    }
    return available;
}

qint64 PosixFile::LargestReadable()
{
    return MemoryFree() / 4;
}

void PosixFile::RequireRoom(const QByteArray& path, qint64 size, int times, const QString& doing)
{
    // For example, 1200 MB free and `times` 4 allows at most 300 MB; `times` must not be zero.
    const qint64 largest = MemoryFree() / times;
    if (size > largest)
        refuseTooLarge(path, size, largest, doing);
}
