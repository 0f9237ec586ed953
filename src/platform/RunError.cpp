#include "platform/RunError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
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
    default:
        number = RunErrorNo::PathFileAccess;
        break;
    }
    return RunError(number, QString::fromLatin1(text));
}

RunError RunError::withReason(int number, const QString& reason)
{
    return RunError(number, fromNumber(number).description() + QStringLiteral(" (") + reason +
                                QLatin1Char(')'));
}

static bool isFolder(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

RunError RunError::fromErrno(int err, const QString& path, Target target)
{
    switch (err) {
    case ENOENT:
        // The file is missing only when the folder holding it is there.
        if (target == Target::File && isFolder(QFileInfo(path).path()))
            return fromNumber(RunErrorNo::FileNotFound);
        return fromNumber(RunErrorNo::PathNotFound);
    case ENOTDIR:
        return fromNumber(RunErrorNo::PathNotFound);
    case EEXIST:
        return fromNumber(RunErrorNo::FileAlreadyExists);
    case EACCES:
    case EPERM:
    case EROFS:
        return fromNumber(RunErrorNo::PermissionDenied);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return fromNumber(RunErrorNo::DiskFull);
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
        return fromNumber(RunErrorNo::BadFileName);
    case EIO:
        return fromNumber(RunErrorNo::DeviceIO);
    case EMFILE:
    case ENFILE:
        return fromNumber(RunErrorNo::TooManyFiles);
    case EXDEV:
        return fromNumber(RunErrorNo::RenameAcrossDrives);
    default:
        return fromNumber(RunErrorNo::PathFileAccess);
    }
}
