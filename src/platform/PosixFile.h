#pragma once

#include "platform/RunError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The file system as the contact book uses it, over POSIX calls so that every failure keeps its
// real cause. Paths are the bytes the file system stores, never decoded text. Every function
// raises a RunError at its first failing step and closes whatever it opened on every path.
//
// No open ever waits: every file the program opens or creates must be a regular file, or must
// not exist yet where it is created. A folder, pipe, socket or device in its place fails at once
// with 75, saying what it is.
namespace PosixFile {

// An open file descriptor, closed when it goes out of scope, for paths where the close's result
// does not matter; Release() hands it on.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : m_fd(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        Reset(other.Release());
        return *this;
    }
    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    int Release() { return std::exchange(m_fd, -1); }
    // Closes the descriptor held, if any, and holds `fd`.
    void Reset(int fd);

private:
    int m_fd;
};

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

// What tells one version of a file from another without reading it.
struct FileStamp
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the file at `path` (through a link); nothing when it cannot be looked at.
std::optional<FileStamp> StampOf(const QByteArray& path);

// What a name stands for, looked at without opening anything.
struct Entry
{
    enum class Kind { Missing, Regular, Link, Folder, Pipe, Socket, Device, Other };
    Kind kind = Kind::Missing; // the name itself, a link not followed
    quint64 inode = 0;         // of the name itself
    QByteArray linkTarget;     // a link's content, as stored
    // What a link leads to, links followed; Missing for a link to nothing.
    Kind leadsTo = Kind::Missing;
};
Entry LookAt(const QByteArray& path);

// "a folder", "a named pipe", "a socket", "a device"; empty for the other kinds.
QString KindInWords(Entry::Kind kind);

// Creates the file `path` and writes `data` to it, synced; a name that already exists fails with
// 58. A file that could not be written whole is removed again.
void CreateNewFile(const QByteArray& path, QByteArrayView data);

// The whole content of the file `path`, whose length is taken once before reading, and the
// stamp of what was read when `stamp` is given. The name is looked at before it is opened, so
// that a pipe or a device is never opened. A file larger than this machine can hold in memory
// fails with 7 before anything is read.
QByteArray ReadWholeFile(const QByteArray& path, FileStamp* stamp = nullptr);

// A folder held open, whose files are reached without walking the folder's path again each time.
class OpenFolder
{
public:
    // Raises 76, saying why, when `path` cannot be opened as a folder.
    explicit OpenFolder(const QByteArray& path);
    QByteArray Path() const { return m_path; }
    // As PosixFile::ReadWholeFile and StampOf, for the file `name` in the folder.
    QByteArray ReadWholeFile(const QByteArray& name, FileStamp* stamp = nullptr) const;
    std::optional<FileStamp> StampOf(const QByteArray& name) const;

private:
    QByteArray m_path;
    Descriptor m_fd;
};

// The memory this process can still take now: what the system has available, and no more than
// a limit on its address space leaves.
qint64 MemoryFree();

// The largest file ReadWholeFile reads: a quarter of the memory free now.
qint64 LargestReadable();

// Raises 7 when working on the file `path` of `size` bytes takes `times` its size and that is
// more than is free: "X is 600.0 MB, more than Quillbox can export (at most 300.0 MB on this
// machine)", `doing` being "export".
void RequireRoom(const QByteArray& path, qint64 size, int times, const QString& doing);

// A file read a piece at a time, so that a large one is never held whole. Opened as
// ReadWholeFile opens it: looked at first, never waiting, and only a regular file.
class InputFile
{
public:
    explicit InputFile(const QByteArray& path);
    // As it was when the file was opened.
    qint64 Size() const { return m_size; }
    // Up to `count` bytes from `offset`; fewer at the end of the file.
    QByteArray Read(qint64 offset, qint64 count) const;

private:
    QByteArray m_path;
    Descriptor m_fd;
    qint64 m_size = 0;
};

// New files that appear in a folder only once they are on disk, with one sync for many of them
// instead of one each. Each is written where no list sees it: as a file without a name
// (O_TMPFILE) or, where the file system cannot make one, in a hidden folder inside `folder`.
// Files are synced a batch at a time, and only then does each take its name, never over anything
// there: a crash or a kill never leaves half a file under a name a list shows. Files without a
// name vanish with the process; what a killed process left in the hidden folder goes with
// RemoveLeftoverTemporaries. The hidden folder is made and locked in either case, and the folder
// itself shares a lock with other StagedFiles, so that the folder is known to be in use (a group
// is not deleted under an import, see FolderHold) and left to its owner. Vanished() says at the
// end which named files another program deleted or replaced meanwhile.
//
// Once a batch of files has been added, files are written on a thread of their own as they come,
// and synced and named a batch at a time on another, so that reading what goes into the next
// files, writing them and syncing those before go on side by side. Fewer files than a batch are
// written, synced and named by Finish, on the caller's thread.
class StagedFiles
{
public:
    // Nothing is made until the first file is added.
    explicit StagedFiles(const QByteArray& folder);
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;
    // Removes every file that has not taken its name, and the hidden folder.
    ~StagedFiles();

    // A file with `data` that is to take `name` once it is on disk; gives its number. Failures
    // come with Finish.
    int Add(const QByteArray& data, const QByteArray& name);

    // A file that did not take its name: `error` says why (58 for a name already there, or the
    // failing write or sync). One that was written stays, without its name, until Place or Drop.
    struct Refusal
    {
        int number;
        RunError error;
    };
    // Waits until every file added is on the disk and has its name, or was refused it; gives
    // those refused, in the order they were added.
    std::vector<Refusal> Finish();
    // After Finish: gives the refused file `number` another name; a name already there fails
    // with 58 and leaves the file as it was. A file that was never written fails as it did.
    void Place(int number, const QByteArray& name);
    // Deletes the refused file `number`.
    void Drop(int number);
    // Brings the folder's new names to the disk.
    void SyncFolder();
    // After Finish and any Place: the files that took a name but are no longer what that name
    // holds, in the order they were added.
    std::vector<int> Vanished() const;

    // How many files go to the disk with one sync while files are still being added.
    static constexpr int BatchSize = 1024;

private:
    struct Staged;
    using Batch = std::vector<Staged>;
    struct Pipeline;

    void open();
    void probe();
    void write(Staged& staged);
    struct Named;
    void syncAndName(Batch& batch, Batch& refused, std::vector<Named>& named) const;
    quint64 name(const Staged& staged, const QByteArray& name) const;
    void discard(const Staged& staged) const;
    void letGo(Staged& staged) const;
    void startPipeline();

    QByteArray m_folder;
    Descriptor m_dir;     // the folder
    Descriptor m_staging; // the hidden folder, locked
    QByteArray m_stagingName;
    bool m_probed = false;
    bool m_unnamed = false;   // files are made without a name
    bool m_procLinks = false; // such a file is named through /proc/self/fd
    // Some file was written into the hidden folder.
    mutable std::atomic<bool> m_namedStaging{false};
    int m_added = 0;
    Batch m_pending;              // added, not yet handed on
    qsizetype m_pendingBytes = 0; // before the threads start
    std::unique_ptr<Pipeline> m_pipeline;
    Batch m_refused;            // after Finish
    std::vector<Named> m_named; // every file that took its name
};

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

// How many names (hard links) the file at `path` has, links followed; 0 when nothing is there.
quint64 NameCount(const QByteArray& path);

// `path` with every link, "." and ".." resolved; nothing when some part of it is missing or
// cannot be looked at (a link to a pipe, which has no path, included).
std::optional<QByteArray> RealPath(const QByteArray& path);

// Tidies what killed saves and imports left in `folder`, where no running save or import holds
// it: the copies kept by an in-place rewrite finish the rewrite when the file (found by its
// inode, never through a link) is as the killed save left it, and are then deleted; the hidden
// folder of StagedFiles is emptied and removed; any other leftover is deleted. Nothing else is
// touched. Failures are ignored: it is tidying only, and a copy that could not be put back is kept
// for the next time.
void RemoveLeftoverTemporaries(const QByteArray& folder);

void RemoveFile(const QByteArray& path);
void MakeFolder(const QByteArray& path);
void RemoveFolder(const QByteArray& path);

// Renames a file within the file system; never replaces an existing target (58).
void RenameNoReplace(const QByteArray& from, const QByteArray& to);

// Deletes every file and link directly inside `folder`, hidden ones included, stopping at the
// first failure. Never follows a link in place of the folder, never enters a sub-folder.
// `progress`, when given, hears after each file how many of how many are deleted.
void RemoveFilesIn(const QByteArray& folder,
                   const std::function<void(qint64 done, qint64 total)>& progress = {});

bool IsFolder(const QByteArray& path);
// Raises 76, saying why, unless `path` is a folder (or a link to one).
void RequireFolder(const QByteArray& path);

// Raises 75 when something other than a regular file (or a link to one) is at `path`; nothing
// there at all is fine.
void RequireRegularOrAbsent(const QByteArray& path);

// File names as the file system stores them, kept one after another in one buffer so that a
// folder of thousands of files costs a few allocations, not thousands.
class NameBuffer
{
public:
    void append(std::string_view name);
    std::size_t size() const { return m_spans.size(); }
    std::string_view at(std::size_t i) const
    {
        return std::string_view(m_bytes.data() + m_spans[i].first, m_spans[i].second);
    }

private:
    std::string m_bytes;
    std::vector<std::pair<std::size_t, std::size_t>> m_spans;
};

// Every non-hidden entry of `folder`, whatever it is, unsorted. A missing folder fails with 76.
NameBuffer AllNames(const QByteArray& folder);

// The plain, non-hidden files of `folder`, unsorted. A missing folder fails with 76.
NameBuffer PlainFileNames(const QByteArray& folder);

// The non-hidden entries of `folder` that are not folders, unsorted: plain files, and whatever
// else stands where one could (a pipe, a socket, a device, a link to nothing). A missing folder
// fails with 76.
NameBuffer FileNames(const QByteArray& folder);

} // namespace PosixFile
