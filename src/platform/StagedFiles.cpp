#include "platform/StagedFiles.h"

#include "platform/FileName.h"
#include "platform/PosixSteps.h"
#include "platform/RunError.h"

#include <QHashFunctions>
#include <QRandomGenerator>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using Target = RunError::Target;
using FileName::Join;
using Fd = PosixFile::Descriptor;
using namespace PosixFile::Steps;

namespace {

// Gives the file without a name open as `fd` the name `name` in the open folder `dir`, never
// over anything there; errno says why not. Through the descriptor itself, which kernels since
// 6.10 allow to the process that made the file (and older ones only to processes that may read
// any file), or else through /proc/self/fd, which takes a longer walk.
int linkUnnamed(int fd, int dir, const QByteArray& name, bool procLinks)
{
    if (procLinks) {
        const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
        return ::linkat(AT_FDCWD, path.constData(), dir, name.constData(), AT_SYMLINK_FOLLOW);
    }
    return ::linkat(fd, "", dir, name.constData(), AT_EMPTY_PATH);
}

// Files handed from one thread to the next. Put adds files and waits first while the conveyor
// holds `capacity` files or `byteCapacity` bytes of data already; Take waits for files and takes
// all there are, and gives none once the conveyor is closed and empty. A taker is busy from one
// Take to the next.
template <typename Batch> class Conveyor
{
public:
    Conveyor(std::size_t capacity, qsizetype byteCapacity)
        : m_capacity(capacity), m_byteCapacity(byteCapacity)
    {
    }

    void Put(Batch&& files)
    {
        if (files.empty())
            return;
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] {
            return m_files.empty() || (m_files.size() < m_capacity && m_bytes < m_byteCapacity);
        });
        for (auto& file : files) {
            m_bytes += file.data.size();
            m_files.push_back(std::move(file));
        }
        files.clear();
        lock.unlock();
        m_changed.notify_all();
    }

    Batch Take()
    {
        std::unique_lock lock(m_mutex);
        m_busy = false;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_files.empty() || m_closed; });
        Batch files = std::move(m_files);
        m_files.clear();
        m_bytes = 0;
        m_busy = !files.empty();
        lock.unlock();
        m_changed.notify_all();
        return files;
    }

    void Close()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
    }

    // Waits until the taker has taken and done every file put.
    void WaitIdle()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_files.empty() && !m_busy; });
    }

private:
    const std::size_t m_capacity;
    const qsizetype m_byteCapacity;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Batch m_files;
    qsizetype m_bytes = 0;
    bool m_busy = false;
    bool m_closed = false;
};

} // namespace

// A file on its way: its data until it is written, then the file, without a name (`fd`) or
// named `number` in the hidden folder, until it takes `name`.
struct PosixFile::StagedFiles::Staged
{
    int number = 0;
    QByteArray name;
    QByteArray data;
    int fd = -1;
    quint64 inode = 0; // of the file without a name, once written
    bool written = false;
    std::optional<RunError> error; // why it was refused
};

// Every file that took its name, with what it is, to find out at the end whether that name
// still holds it. One after another in blocks of a megabyte, each a few bytes beside its name:
// an import of a million cards keeps no string or heap block of its own for each.
class PosixFile::StagedFiles::NamedLog
{
public:
    struct Entry
    {
        int number;
        QByteArrayView name;
        quint64 inode;
    };

    void Add(int number, QByteArrayView name, quint64 inode)
    {
        const auto length = quint16(name.size()); // a name is never longer than 255 bytes
        const qsizetype size = kHead + length;
        if (m_blocks.empty() || m_blocks.back().size() + size > kBlock) {
            m_blocks.emplace_back();
            m_blocks.back().reserve(std::max(kBlock, size));
        }
        QByteArray& block = m_blocks.back();
        const auto n = qint32(number);
        block.append(reinterpret_cast<const char*>(&n), sizeof n);
        block.append(reinterpret_cast<const char*>(&inode), sizeof inode);
        block.append(reinterpret_cast<const char*>(&length), sizeof length);
        block.append(name.first(length));
    }

    // Where an entry is: its block, and its place in the block.
    struct Place
    {
        quint32 block;
        quint32 at;
    };

    template <typename Visit> void ForEachPlace(Visit visit) const
    {
        for (std::size_t b = 0; b < m_blocks.size(); ++b) {
            for (qsizetype at = 0; at < m_blocks[b].size(); at += kHead + lengthAt(b, at))
                visit(Place{quint32(b), quint32(at)});
        }
    }

    Entry At(Place place) const
    {
        const char* head = m_blocks[place.block].constData() + place.at;
        qint32 n = 0;
        quint64 inode = 0;
        std::memcpy(&n, head, sizeof n);
        std::memcpy(&inode, head + 4, sizeof inode);
        return {n, QByteArrayView(head + kHead, lengthAt(place.block, place.at)), inode};
    }

private:
    quint16 lengthAt(std::size_t block, qsizetype at) const
    {
        quint16 length = 0;
        std::memcpy(&length, m_blocks[block].constData() + at + 12, sizeof length);
        return length;
    }

    static constexpr qsizetype kHead = 4 + 8 + 2; // number, inode, the name's length
    static constexpr qsizetype kBlock = 1 << 20;
    std::vector<QByteArray> m_blocks;
};

// The writer thread writes the files Add hands on as they come, and hands them on to the syncer a
// batch at a time; the syncer brings each batch to the disk and hands it on to the namer, which
// names it while the syncer syncs the next. What each refuses, and the log of named files, is its
// own until all are joined.
struct PosixFile::StagedFiles::Pipeline
{
    // Add hands on files a few at a time, so that the writer starts early and never waits long.
    static constexpr int Chunk = 64;

    // Files Add has handed on: a few batches' worth, and never much memory.
    Conveyor<Batch> toWrite{std::size_t(BatchSize) * 2, qsizetype(32) << 20};
    // Written files: the one batch the syncer has yet to take.
    Conveyor<Batch> toSync{std::size_t(BatchSize), std::numeric_limits<qsizetype>::max()};
    // Files on the disk: the one batch the namer has yet to take.
    Conveyor<Batch> toName{std::size_t(BatchSize), std::numeric_limits<qsizetype>::max()};
    std::atomic<bool> abandon{false}; // nothing more is to be written or named
    Batch refusedWriting;
    Batch refusedSyncing;
    Batch refusedNaming;
    std::thread writer;
    std::thread syncer;
    std::thread namer;
    std::optional<rlimit> openFiles; // the limit on open files to go back to
    // Files without a name held open, and how many may be: a quarter of the process's open files
    // stay for the rest of the program.
    std::atomic<int> open{0};
    int openBudget = 0;

    // Files without a name stay open until they are named: up to a batch being named, one
    // being synced, one waiting for each and one being written, and the rest of the program's
    // files beside them. The usual limit of 1024 open files is raised for them, as far as the
    // hard limit allows, and lowered again at the end; within a lower limit, the writer waits
    // for the namer.
    void ReserveOpenFiles(bool unnamed)
    {
        rlimit limit = {};
        const rlim_t needed = rlim_t(BatchSize) * 8;
        if (unnamed && ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < needed &&
            limit.rlim_cur < limit.rlim_max) {
            rlimit raised = limit;
            raised.rlim_cur = std::min(needed, limit.rlim_max);
            if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
                openFiles = limit;
        }
        rlim_t soft = needed;
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            soft = limit.rlim_cur;
        openBudget = int(std::clamp<rlim_t>(soft - soft / 4, 16, needed));
    }

    // Waits until every file handed to the syncer is named or refused.
    void WaitNamed()
    {
        toSync.WaitIdle();
        toName.WaitIdle();
    }

    void Join()
    {
        toWrite.Close();
        writer.join();
        syncer.join();
        namer.join();
        if (openFiles)
            ::setrlimit(RLIMIT_NOFILE, &*openFiles);
    }
};

PosixFile::StagedFiles::StagedFiles(const QByteArray& folder)
    : m_folder(folder), m_named(std::make_unique<NamedLog>())
{
}

PosixFile::StagedFiles::~StagedFiles()
{
    if (m_pipeline) {
        m_pipeline->abandon = true;
        m_pipeline->Join();
        for (Batch* batch : {&m_pipeline->refusedWriting, &m_pipeline->refusedSyncing,
                             &m_pipeline->refusedNaming}) {
            for (const Staged& staged : *batch)
                discard(staged);
        }
    }
    for (const Staged& staged : m_refused)
        discard(staged);
    if (!m_staging.IsOpen())
        return;
    if (m_namedStaging) {
        std::vector<QByteArray> files;
        try {
            forEachEntry(m_staging.Get(), m_folder,
                         [&](const dirent& entry) { files.emplace_back(entry.d_name); });
        } catch (const RunError&) {
            // What cannot be listed stays for the next tidying.
        }
        for (const QByteArray& file : files)
            ::unlinkat(m_staging.Get(), file.constData(), 0);
    }
    ::unlinkat(m_dir.Get(), m_stagingName.constData(), AT_REMOVEDIR);
}

void PosixFile::StagedFiles::open()
{
    if (m_staging.IsOpen())
        return;
    if (!m_dir.IsOpen())
        m_dir.Reset(openFolder(m_folder));
    // Shared with other imports, and kept until the end, so that the folder is not emptied
    // under this one (FolderHold).
    if (::flock(m_dir.Get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        throw RunError::withReason(
            RunErrorNo::PathFileAccess,
            QStringLiteral("%1 is being deleted").arg(FileName::ShownPath(m_folder)));
    for (int attempt = 0; attempt < 100 && !m_staging.IsOpen(); ++attempt) {
        const QByteArray name =
            kStagingPrefix + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        if (::mkdirat(m_dir.Get(), name.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            throw RunError::fromErrno(errno, m_folder, Target::Folder);
        }
        Fd fd(::openat(m_dir.Get(), name.constData(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        int err = fd.Get() < 0 ? errno : 0;
        while (err == 0 && ::flock(fd.Get(), LOCK_EX) != 0) {
            if (errno != EINTR)
                err = errno;
        }
        if (err != 0) {
            ::unlinkat(m_dir.Get(), name.constData(), AT_REMOVEDIR);
            throw RunError::fromErrno(err, m_folder, Target::Folder);
        }
        // A tidying that found the folder before the lock was taken may have removed it.
        struct stat st = {};
        if (::fstat(fd.Get(), &st) != 0)
            throw RunError::fromErrno(errno, m_folder, Target::Folder);
        if (st.st_nlink == 0)
            continue;
        m_staging.Reset(fd.Release());
        m_stagingName = name;
    }
    if (!m_staging.IsOpen())
        throw RunError::withReason(RunErrorNo::FileAlreadyExists, FileName::ShownPath(m_folder));
}

// Finds out whether a file without a name can be made here and then named. A file system or a
// kernel that cannot leaves the files named in the hidden folder; any other failure is the
// folder's, and the next file tries again.
void PosixFile::StagedFiles::probe()
{
    const auto cannot = [](int err) {
        return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOSYS ||
               err == ENOENT || err == EPERM || err == EACCES || err == EXDEV || err == ELOOP ||
               err == ENOTDIR;
    };
    const Fd file(::openat(m_staging.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (file.Get() < 0 && !cannot(errno))
        throw RunError::fromErrno(errno, m_folder, Target::Folder);
    if (file.Get() >= 0) {
        for (const bool procLinks : {false, true}) {
            if (linkUnnamed(file.Get(), m_staging.Get(), "probe", procLinks) == 0) {
                ::unlinkat(m_staging.Get(), "probe", 0);
                m_unnamed = true;
                m_procLinks = procLinks;
                break;
            }
            if (!cannot(errno))
                throw RunError::fromErrno(errno, m_folder, Target::Folder);
        }
    }
    m_probed = true;
}

// Writes the file, or says in it why it could not be written. Failures name the folder: the new
// file has no name the user knows.
void PosixFile::StagedFiles::write(Staged& staged)
{
    const QByteArray data = staged.data;
    try {
        if (m_unnamed) {
            Fd fd(::openat(m_staging.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
            if (fd.Get() < 0)
                throw RunError::fromErrno(errno, m_folder, Target::Folder);
            writeAll(fd.Get(), data, m_folder);
            // Looked at here, so that the namer, which the import waits for, has less to do.
            struct stat st = {};
            if (::fstat(fd.Get(), &st) != 0)
                throw RunError::fromErrno(errno, m_folder, Target::Folder);
            staged.inode = quint64(st.st_ino);
            staged.fd = fd.Release();
        } else {
            const QByteArray file = QByteArray::number(staged.number);
            Fd fd(::openat(m_staging.Get(), file.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
            if (fd.Get() < 0)
                throw RunError::fromErrno(errno, m_folder, Target::Folder);
            m_namedStaging = true;
            try {
                writeAll(fd.Get(), data, m_folder);
                closeChecked(fd.Release(), m_folder);
            } catch (const RunError&) {
                ::unlinkat(m_staging.Get(), file.constData(), 0);
                throw;
            }
        }
        staged.written = true;
        staged.data.clear();
    } catch (const RunError& e) {
        staged.error = e;
        // Kept only for another try, once fewer files are open.
        if (e.number() != RunErrorNo::TooManyFiles)
            staged.data.clear();
    }
}

// Brings the written files of `batch` to the disk; when that fails, every one of them goes to
// `refused`, and false.
bool PosixFile::StagedFiles::syncBatch(Batch& batch, Batch& refused) const
{
    if (batch.empty() || ::syncfs(m_staging.Get()) == 0)
        return true;
    const RunError error = RunError::fromErrno(errno, m_folder, Target::Folder);
    for (Staged& staged : batch) {
        staged.error = error;
        refused.push_back(std::move(staged));
        letGo(refused.back());
    }
    batch.clear();
    return false;
}

// Gives each file of `batch`, on the disk, its name; what fails goes to `refused`.
void PosixFile::StagedFiles::nameBatch(Batch& batch, Batch& refused, NamedLog& named) const
{
    for (Staged& staged : batch) {
        try {
            named.Add(staged.number, staged.name, name(staged, staged.name));
        } catch (const RunError& e) {
            staged.error = e;
            refused.push_back(std::move(staged));
            letGo(refused.back());
        }
    }
}

// A refused file holds no open file until Finish: one whose name was taken waits, named, in the
// hidden folder for another name; any other is deleted, as it will not be named.
void PosixFile::StagedFiles::letGo(Staged& staged) const
{
    if (staged.fd < 0)
        return;
    if (staged.error->number() == RunErrorNo::FileAlreadyExists &&
        linkUnnamed(staged.fd, m_staging.Get(), QByteArray::number(staged.number), m_procLinks) ==
            0) {
        m_namedStaging = true;
    } else if (staged.error->number() == RunErrorNo::FileAlreadyExists) {
        return; // kept open: it cannot wait anywhere else
    } else {
        staged.written = false;
    }
    ::close(staged.fd);
    staged.fd = -1;
}

// Gives the written file the name `name`, and lets go of it once it has one; gives its inode.
quint64 PosixFile::StagedFiles::name(const Staged& staged, const QByteArray& name) const
{
    const QByteArray target = Join(m_folder, name);
    struct stat st = {};
    if (staged.fd >= 0) {
        if (linkUnnamed(staged.fd, m_dir.Get(), name, m_procLinks) != 0)
            throw RunError::fromErrno(errno, target);
        ::close(staged.fd);
        return staged.inode;
    }
    const QByteArray from = QByteArray::number(staged.number);
    if (::fstatat(m_staging.Get(), from.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        throw RunError::fromErrno(errno, target);
    if (::renameat2(m_staging.Get(), from.constData(), m_dir.Get(), name.constData(),
                    RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            throw RunError::fromErrno(errno, target);
        // A file system without RENAME_NOREPLACE: a hard link refuses an existing name alike.
        if (::linkat(m_staging.Get(), from.constData(), m_dir.Get(), name.constData(), 0) != 0)
            throw RunError::fromErrno(errno, target);
        ::unlinkat(m_staging.Get(), from.constData(), 0);
    }
    return quint64(st.st_ino);
}

void PosixFile::StagedFiles::discard(const Staged& staged) const
{
    if (staged.fd >= 0)
        ::close(staged.fd);
    else if (staged.written)
        ::unlinkat(m_staging.Get(), QByteArray::number(staged.number).constData(), 0);
}

void PosixFile::StagedFiles::startPipeline()
{
    m_pipeline = std::make_unique<Pipeline>();
    Pipeline& p = *m_pipeline;
    p.ReserveOpenFiles(m_unnamed);
    p.writer = std::thread([this, &p] { runWriter(p); });
    p.syncer = std::thread([this, &p] { runSyncer(p); });
    p.namer = std::thread([this, &p] { runNamer(p); });
}

void PosixFile::StagedFiles::runWriter(Pipeline& p)
{
    Batch written;
    for (Batch files = p.toWrite.Take(); !files.empty(); files = p.toWrite.Take()) {
        for (Staged& staged : files) {
            if (p.abandon)
                break;
            if (m_unnamed && p.open >= p.openBudget) {
                // As many files held open as may be: those before are named first.
                p.toSync.Put(std::move(written));
                p.WaitNamed();
            }
            write(staged);
            if (!staged.written && staged.error->number() == RunErrorNo::TooManyFiles) {
                // Too many files open in the program: those before are named first.
                p.toSync.Put(std::move(written));
                p.WaitNamed();
                staged.error.reset();
                write(staged);
                staged.data.clear();
            }
            if (staged.fd >= 0)
                ++p.open;
            if (!staged.written) {
                p.refusedWriting.push_back(std::move(staged));
                continue;
            }
            written.push_back(std::move(staged));
            if (int(written.size()) >= BatchSize)
                p.toSync.Put(std::move(written));
        }
    }
    p.toSync.Put(std::move(written));
    p.toSync.Close();
}

void PosixFile::StagedFiles::runSyncer(Pipeline& p) const
{
    for (Batch batch = p.toSync.Take(); !batch.empty(); batch = p.toSync.Take()) {
        const int files = int(batch.size());
        if (p.abandon) {
            for (const Staged& staged : batch)
                discard(staged);
            p.open -= files;
        } else if (syncBatch(batch, p.refusedSyncing)) {
            p.toName.Put(std::move(batch));
        } else {
            p.open -= files;
        }
    }
    p.toName.Close();
}

void PosixFile::StagedFiles::runNamer(Pipeline& p) const
{
    for (Batch batch = p.toName.Take(); !batch.empty(); batch = p.toName.Take()) {
        if (p.abandon) {
            for (const Staged& staged : batch)
                discard(staged);
        } else {
            nameBatch(batch, p.refusedNaming, *m_named);
        }
        p.open -= int(batch.size());
    }
}

int PosixFile::StagedFiles::Add(const QByteArray& data, const QByteArray& name)
{
    Staged staged;
    staged.number = ++m_added;
    staged.name = name;
    try {
        open();
        if (!m_probed)
            probe();
    } catch (const RunError& e) {
        staged.error = e;
        m_refused.push_back(std::move(staged));
        return m_added;
    }
    staged.data = data;
    m_pending.push_back(std::move(staged));
    m_pendingBytes += data.size();
    // Large files start the threads sooner, so that they are not held in memory.
    if (!m_pipeline && (int(m_pending.size()) >= BatchSize || m_pendingBytes >= (16 << 20)))
        startPipeline();
    if (m_pipeline && int(m_pending.size()) >= Pipeline::Chunk)
        m_pipeline->toWrite.Put(std::move(m_pending));
    return m_added;
}

std::vector<PosixFile::StagedFiles::Refusal> PosixFile::StagedFiles::Finish()
{
    Batch last = std::move(m_pending);
    m_pending.clear();
    if (m_pipeline) {
        m_pipeline->toWrite.Put(std::move(last));
        m_pipeline->Join();
        for (Batch* refused : {&m_pipeline->refusedWriting, &m_pipeline->refusedSyncing,
                               &m_pipeline->refusedNaming}) {
            for (Staged& staged : *refused)
                m_refused.push_back(std::move(staged));
        }
        m_pipeline.reset();
    } else {
        Batch written;
        for (Staged& staged : last) {
            write(staged);
            if (staged.written)
                written.push_back(std::move(staged));
            else
                m_refused.push_back(std::move(staged));
        }
        // Nothing that may not be on the disk whole takes a name.
        if (syncBatch(written, m_refused))
            nameBatch(written, m_refused, *m_named);
    }
    std::sort(m_refused.begin(), m_refused.end(),
              [](const Staged& a, const Staged& b) { return a.number < b.number; });
    std::vector<Refusal> refusals;
    for (const Staged& staged : m_refused)
        refusals.push_back({staged.number, staged.name, *staged.error});
    return refusals;
}

void PosixFile::StagedFiles::Place(int number, const QByteArray& name)
{
    const auto it = std::find_if(m_refused.begin(), m_refused.end(),
                                 [number](const Staged& s) { return s.number == number; });
    if (it == m_refused.end())
        return;
    if (!it->written)
        throw *it->error;
    m_named->Add(number, name, this->name(*it, name));
    m_refused.erase(it);
}

void PosixFile::StagedFiles::Drop(int number)
{
    const auto it = std::find_if(m_refused.begin(), m_refused.end(),
                                 [number](const Staged& s) { return s.number == number; });
    if (it == m_refused.end())
        return;
    discard(*it);
    m_refused.erase(it);
}

void PosixFile::StagedFiles::SyncFolder()
{
    if (m_dir.IsOpen() && ::fsync(m_dir.Get()) != 0)
        throw RunError::fromErrno(errno, m_folder, Target::Folder);
}

// A named file is still there when one listing of the folder shows its name with its inode, or
// else when a look at its name finds it: a listing costs far less than a look at each of thousands
// of names, and a file system whose listing gives other numbers than a look, or a listing that
// fails, only costs the looks.
std::vector<int> PosixFile::StagedFiles::Vanished() const
{
    struct Slot
    {
        quint32 key; // the name's hash
        NamedLog::Place place;
    };
    std::vector<Slot> files;
    m_named->ForEachPlace([&](NamedLog::Place place) {
        files.push_back({quint32(qHash(m_named->At(place).name)), place});
    });
    std::sort(files.begin(), files.end(),
              [](const Slot& a, const Slot& b) { return a.key < b.key; });
    std::vector<bool> listed(files.size());
    try {
        if (!files.empty())
            forEachEntry(m_dir.Get(), m_folder, [&](const dirent& entry) {
                const QByteArrayView name(entry.d_name);
                const auto key = quint32(qHash(name));
                auto it = std::lower_bound(files.begin(), files.end(), key,
                                           [](const Slot& s, quint32 k) { return s.key < k; });
                for (; it != files.end() && it->key == key; ++it) {
                    const NamedLog::Entry named = m_named->At(it->place);
                    if (named.name == name && named.inode == quint64(entry.d_ino))
                        listed[std::size_t(it - files.begin())] = true;
                }
            });
    } catch (const RunError&) {
        // Every name not listed is looked at.
    }
    std::vector<int> vanished;
    QByteArray path; // the name, ended by a NUL as the call needs
    const auto lookAt = [&](const NamedLog::Entry& named) {
        path.truncate(0);
        path.append(named.name);
        struct stat st = {};
        if (::fstatat(m_dir.Get(), path.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            quint64(st.st_ino) != named.inode)
            vanished.push_back(named.number);
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!listed[i])
            lookAt(m_named->At(files[i].place));
    }
    std::sort(vanished.begin(), vanished.end());
    return vanished;
}
