#include "startup/ImportCommand.h"

#include "format/ContactFile.h"
#include "platform/FileName.h"
#include "platform/PosixFile.h"
#include "platform/RunError.h"
#include "store/ContactImport.h"
#include "store/GroupStore.h"

#include <QFile>
#include <QFileInfo>

namespace {

struct FileRead
{
    QString name;
    Format::ReadResult result;
};

void print(std::FILE* stream, const QString& line)
{
    std::fputs(line.toUtf8().constData(), stream);
    std::fputc('\n', stream);
}

QString plural(int count, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

// The folder of the group `name`, made when it does not exist.
QByteArray groupFolder(const QString& name)
{
    GroupsFolderEnsure();
    const QByteArray entry = FileName::Typed(name) + GroupMarkerSuffix;
    if (PosixFile::LookAt(FileName::Join(GroupList(), entry)).kind ==
        PosixFile::Entry::Kind::Missing)
        GroupCreate(name);
    return GroupOpen(entry);
}

} // namespace

int ImportCommand::Run(const QStringList& files, const QString& group, std::FILE* out,
                       std::FILE* err)
{
    std::vector<FileRead> read;
    int contacts = 0;
    int skipped = 0;
    for (const QString& file : files) {
        try {
            const QByteArray bytes = PosixFile::ReadWholeFile(QFile::encodeName(file));
            FileRead done{file, Format::ReadContactFile(file, bytes)};
            contacts += int(done.result.contacts.size());
            for (const Format::Problem& problem : done.result.problems) {
                ++skipped;
                print(err, problem.line > 0
                               ? QStringLiteral("quillbox10: %1, line %2: %3")
                                     .arg(file)
                                     .arg(problem.line)
                                     .arg(problem.what)
                               : QStringLiteral("quillbox10: %1: %2").arg(file, problem.what));
            }
            read.push_back(std::move(done));
        } catch (const RunError& e) {
            ++skipped;
            print(
                err,
                QStringLiteral("quillbox10: %1 could not be read: %2").arg(file, e.description()));
        }
    }
    if (contacts == 0) {
        print(err, QStringLiteral("quillbox10: no contact could be read; nothing was changed"));
        return kNothingRead;
    }

    const QString name = group.isEmpty() ? QFileInfo(files.constFirst()).completeBaseName() : group;
    QByteArray folder;
    try {
        folder = groupFolder(name);
    } catch (const RunError& e) {
        print(err, QStringLiteral("quillbox10: the group \"%1\" could not be opened or made: %2")
                       .arg(name, e.description()));
        return kNothingRead;
    }
    ImportSummary summary;
    for (const FileRead& file : read)
        ImportContacts(folder, file.result.contacts, summary);
    if (summary.failed > 0)
        print(err, QStringLiteral("quillbox10: %1 could not be written: %2")
                       .arg(plural(summary.failed, "card", "cards"), summary.firstFailure));

    QString line = QStringLiteral("%1 imported into the group \"%2\"")
                       .arg(plural(summary.imported, "contact", "contacts"), name);
    if (summary.alreadyThere > 0)
        line += QStringLiteral(", %1 already there").arg(summary.alreadyThere);
    if (skipped + summary.failed > 0)
        line += QStringLiteral(", %1 skipped").arg(skipped + summary.failed);
    if (summary.leftOut > 0)
        line += QStringLiteral("; %1 (photos, logos, sounds, keys) not imported")
                    .arg(plural(summary.leftOut, "picture or file", "pictures or files"));
    print(out, line + u'.');
    return skipped + summary.failed > 0 ? kSomeSkipped : kDone;
}
