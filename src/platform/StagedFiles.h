#pragma once

#include "platform/Descriptor.h"
#include "platform/RunError.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <vector>

namespace PosixFile {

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
        QByteArray name; // the one it was to take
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

    // How many files go to the disk with one sync while files are still being added. Not one
    // sync at the end: a file without a name is open until it is named, so an import's files
    // cannot all wait for it. A sync of the file system (syncfs) takes about as long for the data
    // it finds however often it is called, and a batch's sync overlaps the writing of the next
    // batch and the naming of the one before: fewer, larger batches only made the last sync,
    // which nothing overlaps, longer. A
    // sync of each file (fdatasync) waits for a journal commit each, and starting each file's
    // writeback as it is written (sync_file_range) only added system time.
    static constexpr int BatchSize = 1024;

private:
    struct Staged;
    using Batch = std::vector<Staged>;
    struct Pipeline;

    void open();
    void probe();
    void write(Staged& staged);
    class NamedLog;
    bool syncBatch(Batch& batch, Batch& refused) const;
    void nameBatch(Batch& batch, Batch& refused, NamedLog& named) const;
    quint64 name(const Staged& staged, const QByteArray& name) const;
    void discard(const Staged& staged) const;
    void letGo(Staged& staged) const;
    void startPipeline();
    void runWriter(Pipeline& p);
    void runSyncer(Pipeline& p) const;
    void runNamer(Pipeline& p) const;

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
    Batch m_refused;                   // after Finish
    std::unique_ptr<NamedLog> m_named; // every file that took its name
};

} // namespace PosixFile
