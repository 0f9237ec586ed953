#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <new>
#include <utility>

// Error numbers as the user reads them in every error report.
namespace RunErrorNo {
inline constexpr int OutOfMemory = 7;
inline constexpr int BadFileName = 52;
inline constexpr int FileNotFound = 53;
inline constexpr int DeviceIO = 57;
inline constexpr int FileAlreadyExists = 58;
inline constexpr int DiskFull = 61;
inline constexpr int TooManyFiles = 67;
inline constexpr int PermissionDenied = 70;
inline constexpr int RenameAcrossDrives = 74;
inline constexpr int PathFileAccess = 75;
inline constexpr int PathNotFound = 76;
} // namespace RunErrorNo

// A failed step: the run-time error number and its description.
class RunError : public std::exception
{
public:
    RunError(int number, QString description);

    // The standard description of a number, "File not found" for 53.
    static RunError fromNumber(int number);
    // Same with a reason appended, for failures that our own checks find.
    static RunError withReason(int number, const QString& reason);

    // What kind of thing a failing system call was looking for. A missing file and a missing
    // folder on the way to it both come back as ENOENT; the numbers differ.
    enum class Target { File, Folder };
    // Maps an errno from a call on `path` to the number the user reads; the description says
    // which path and, in the system's words, why: "Path not found (/x/groups: permission denied)".
    static RunError fromErrno(int err, const QByteArray& path, Target target = Target::File);
    // The system's own words for an errno, "no such file or directory".
    static QString errnoWords(int err);

    int number() const { return m_number; }
    // The errno a failing system call gave, or 0 when the failure is the program's own finding.
    int systemError() const { return m_errno; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    int m_number;
    int m_errno = 0;
    QString m_description;
    QByteArray m_what;
};

// Runs `step`, a std::bad_alloc in it raised as 7, "Out of memory": a step that runs out of
// memory fails as any other step does, and its caller's report says what was not done.
template <typename Step> decltype(auto) OutOfMemoryAsRunError(Step&& step)
{
    try {
        return std::forward<Step>(step)();
    } catch (const std::bad_alloc&) {
        throw RunError::fromNumber(RunErrorNo::OutOfMemory);
    }
}
