/*
 * Builds the RunError exceptions: a number with its standard English description, optionally
 * followed by a reason in brackets, or one made from an errno. fromErrno maps the errno to the
 * number the user reads, telling a missing file from a missing folder by looking at the parent
 * folder. The reason it adds joins the shown path with the system's English words.
 */
#include "platform/RunError.h"

#include "platform/FileName.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

RunError::RunError(int number, QString description)
    : m_number(number), m_description(std::move(description)),
      m_what(QByteArray::number(number) + ": " + m_description.toUtf8())
{
}

RunError RunError::fromNumber(int number)
{
    const char* text = "Path/File access error";
    switch (number) {
    case RunErrorNo::OutOfMemory:
        text = "Out of memory";
        break;
    case RunErrorNo::BadFileName:
        text = "Bad file name or number";
        break;
    case RunErrorNo::FileNotFound:
        text = "File not found";
        break;
    case RunErrorNo::DeviceIO:
        text = "Device I/O error";
        break;
    case RunErrorNo::FileAlreadyExists:
        text = "File already exists";
        break;
    case RunErrorNo::DiskFull:
        text = "Disk full";
        break;
    case RunErrorNo::TooManyFiles:
        text = "Too many files";
        break;
    case RunErrorNo::PermissionDenied:
        text = "Permission denied";
        break;
    case RunErrorNo::RenameAcrossDrives:
        text = "Can't rename with different drive";
        break;
    case RunErrorNo::PathNotFound:
        text = "Path not found";
        break;
    // Any other number becomes 75: fromNumber(999) gives 75, "Path/File access error".
    default:
        number = RunErrorNo::PathFileAccess;
        break;
    }
    return RunError(number, QString::fromLatin1(text));
}

RunError RunError::withReason(int number, const QString& reason)
{
    // The number is kept as given even when unknown: withReason(999, "x") keeps 999 with
    // "Path/File access error (x)".
    return RunError(number, fromNumber(number).description() + QStringLiteral(" (") + reason +
                                QLatin1Char(')'));
}

namespace {

// Looked at here rather than through the file functions, which raise RunErrors themselves.
bool parentIsFolder(const QByteArray& path)
{
    struct stat st = {};
    return ::stat(FileName::Parent(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

int numberOf(int err, const QByteArray& path, RunError::Target target)
{
    switch (err) {
    case ENOENT:
        // The file is missing only when the folder holding it is there.
        if (target == RunError::Target::File && parentIsFolder(path))
            return RunErrorNo::FileNotFound;
        return RunErrorNo::PathNotFound;
    case ENOTDIR:
        return RunErrorNo::PathNotFound;
    case EEXIST:
        return RunErrorNo::FileAlreadyExists;
    case EACCES:
    case EPERM:
    case EROFS:
        return RunErrorNo::PermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return RunErrorNo::DiskFull;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
        return RunErrorNo::BadFileName;
    case EIO:
        return RunErrorNo::DeviceIO;
    case EMFILE:
    case ENFILE:
        return RunErrorNo::TooManyFiles;
    case EXDEV:
        return RunErrorNo::RenameAcrossDrives;
    default:
        return RunErrorNo::PathFileAccess;
    }
}

} // namespace

QString RunError::errnoWords(int err)
{
    // The English words, whatever the locale: the rest of the report is English too.
    const char* words = ::strerrordesc_np(err);
    QString text = words ? QString::fromUtf8(words) : QStringLiteral("error %1").arg(err);
    // "Permission denied" reads as "permission denied" inside the report's brackets, but an
    // abbreviation such as "I/O error" keeps its capitals.
    if (text.size() > 1 && text.at(0).isUpper() && text.at(1).isLower())
        text[0] = text.at(0).toLower();
    return text;
}

RunError RunError::fromErrno(int err, const QByteArray& path, Target target)
{
    RunError error = withReason(numberOf(err, path, target),
                                FileName::ShownPath(path) + QStringLiteral(": ") + errnoWords(err));
    // Set after withReason, which leaves it 0, so systemError() here gives the errno.
    error.m_errno = err;
    return error;
}
