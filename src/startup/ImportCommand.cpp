/*
 * Runs the --import command in two stages. A ContactImporter first looks for one readable contact,
 * and only then is the group folder found or made, the importer pointed at it and run. Finish
 * gives the counts from which the summary line and the exit status are built. Problems go to
 * standard error, one line each with the program's prefix.
 */
#include "startup/ImportCommand.h"

#include "platform/FileName.h"
#include "platform/RunError.h"
#include "reports/Reports.h"
#include "store/ContactImport.h"
#include "store/Transfer.h"

#include <QFileInfo>

namespace {

void print(std::FILE* stream, const QString& line)
{
    std::fputs(line.toUtf8().constData(), stream);
    std::fputc('\n', stream);
}

QString plural(int count, const char* one, const char* many)
{
    // plural(1, "contact", "contacts") gives "1 contact"; plural(0, ...) gives "0 contacts".
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

void printProblems(std::FILE* err, const ImportSummary& summary)
{
    for (const QString& line :
         ImportProblemLines(summary, ImportProblems::All, ImportFileShown::AsGiven))
        print(err, QStringLiteral("quillbox10: ") + line);
}

} // namespace

int ImportCommand::Run(const Book& book, const QStringList& files, const QString& group,
                       std::FILE* out, std::FILE* err)
{
    ContactImporter importer(files);
    // The book is not touched until a contact has been found, so files with nothing readable leave
    // no empty group behind.
    if (!importer.FindContact()) {
        printProblems(err, importer.Finish());
        print(err, QStringLiteral("quillbox10: no contact could be read; nothing was changed"));
        return kNothingRead;
    }

    const QString name =
        group.isEmpty() ? QFileInfo(importer.FirstFileRead()).completeBaseName() : group;
    QByteArray folder;
    try {
        folder = ImportGroupFolder(book, name);
    } catch (const RunError& e) {
        print(err, QStringLiteral("quillbox10: the group \"%1\" could not be opened or made: %2")
                       .arg(FileName::ShownTyped(name), e.description()));
        return kNothingRead;
    }
    importer.Into(folder);
    RunImport(importer);
    const ImportSummary summary = importer.Finish();
    printProblems(err, summary);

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
    // Vanished cards count like skipped ones: either makes the status kSomeSkipped, however many
    // contacts were imported.
    return summary.skipped() > 0 || summary.vanished > 0 ? kSomeSkipped : kDone;
}
