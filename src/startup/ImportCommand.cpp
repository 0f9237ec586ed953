#include "startup/ImportCommand.h"

#include "platform/FileName.h"
#include "platform/PosixFile.h"
#include "platform/RunError.h"
#include "store/ContactImport.h"
#include "store/ContactStore.h"
#include "store/GroupStore.h"

#include <QFileInfo>

namespace {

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
    if (std::optional<RunError> notMade = GroupsFolderEnsure())
        throw *std::move(notMade);
    const QByteArray entry = FileName::Typed(name) + GroupMarkerSuffix;
    if (PosixFile::LookAt(FileName::Join(GroupsFolder(), entry)).kind ==
        PosixFile::Entry::Kind::Missing)
        GroupCreate(name);
    const QByteArray folder = GroupOpen(entry);
    // What a killed import into this group left goes first, as when a window opens it.
    ContactsTidy(folder);
    return folder;
}

void printProblems(std::FILE* err, const std::vector<ImportProblem>& problems)
{
    for (const ImportProblem& problem : problems) {
        const QString what =
            problem.warning ? QStringLiteral("warning: ") + problem.what : problem.what;
        print(err, problem.line > 0 ? QStringLiteral("quillbox10: %1, line %2: %3")
                                          .arg(FileName::ShownTyped(problem.file))
                                          .arg(problem.line)
                                          .arg(what)
                                    : QStringLiteral("quillbox10: %1: %2")
                                          .arg(FileName::ShownTyped(problem.file), what));
    }
}

} // namespace

int ImportCommand::Run(const QStringList& files, const QString& group, std::FILE* out,
                       std::FILE* err)
{
    ContactImporter importer(files);
    if (!importer.FindContact()) {
        printProblems(err, importer.Finish().problems);
        print(err, QStringLiteral("quillbox10: no contact could be read; nothing was changed"));
        return kNothingRead;
    }

    const QString name =
        group.isEmpty() ? QFileInfo(importer.FirstFileRead()).completeBaseName() : group;
    QByteArray folder;
    try {
        folder = groupFolder(name);
    } catch (const RunError& e) {
        print(err, QStringLiteral("quillbox10: the group \"%1\" could not be opened or made: %2")
                       .arg(FileName::ShownTyped(name), e.description()));
        return kNothingRead;
    }
    importer.Into(folder);
    while (importer.Step()) {
    }
    const ImportSummary summary = importer.Finish();
    printProblems(err, summary.problems);
    if (summary.failed > 0)
        print(err, QStringLiteral("quillbox10: %1 could not be written: %2")
                       .arg(plural(summary.failed, "card", "cards"), summary.firstFailure));

    if (summary.vanished > 0)
        print(err, QStringLiteral("quillbox10: %1 deleted from the group by another program "
                                  "while the import ran")
                       .arg(plural(summary.vanished, "imported card was", "imported cards were")));

    QString line =
        QStringLiteral("%1 imported into the group \"%2\"")
            .arg(plural(summary.imported, "contact", "contacts"), FileName::ShownTyped(name));
    if (summary.alreadyThere > 0)
        line += QStringLiteral(", %1 already there").arg(summary.alreadyThere);
    if (summary.skipped() > 0)
        line += QStringLiteral(", %1 skipped").arg(summary.skipped());
    if (summary.leftOut > 0)
        line += QStringLiteral("; %1 (photos, logos, sounds, keys) not imported")
                    .arg(plural(summary.leftOut, "picture or file", "pictures or files"));
    print(out, line + u'.');
    return summary.skipped() > 0 || summary.vanished > 0 ? kSomeSkipped : kDone;
}
