#include "startup/ExportCommand.h"

#include "platform/FileName.h"
#include "platform/PosixFile.h"
#include "platform/RunError.h"
#include "store/ContactExport.h"
#include "store/Transfer.h"

#include <cerrno>

namespace {

using Kind = PosixFile::Entry::Kind;

void print(std::FILE* stream, const QString& line)
{
    std::fputs(line.toUtf8().constData(), stream);
    std::fputc('\n', stream);
}

// Whether `path` is a folder, or a link that leads to one.
bool isFolder(const QByteArray& path)
{
    const PosixFile::Entry entry = PosixFile::LookAt(path);
    return entry.kind == Kind::Folder ||
           (entry.kind == Kind::Link && entry.leadsTo == Kind::Folder);
}

} // namespace

int ExportCommand::Run(const QString& group, const QStringList& contacts, const QString& format,
                       const QString& output, std::FILE* out, std::FILE* err)
{
    const auto fail = [err](const QString& what) {
        print(err, QStringLiteral("quillbox10: ") + what + QStringLiteral("; nothing was written"));
        return kNothingWritten;
    };
    const std::optional<ExportFormat> chosen =
        ExportFormatNamed(format.isEmpty() ? QStringLiteral("vcard") : format);
    if (!chosen)
        return fail(QStringLiteral("there is no format \"%1\": use vcard (vCard 3.0), vcard4 "
                                   "(vCard 4.0) or csv (Google Contacts)")
                        .arg(FileName::ShownTyped(format)));
    const QByteArray outputPath = FileName::Typed(output);
    if (!output.isEmpty() && !isFolder(FileName::Parent(outputPath)))
        return fail(QStringLiteral("the folder \"%1\" for the output file does not exist")
                        .arg(FileName::ShownPath(FileName::Parent(outputPath))));

    std::optional<QByteArray> found;
    try {
        found = ExistingGroupFolder(group);
    } catch (const RunError& e) {
        return fail(QStringLiteral("the group \"%1\" could not be opened: %2")
                        .arg(FileName::ShownTyped(group), e.description()));
    }
    if (!found)
        return fail(QStringLiteral("there is no group \"%1\"").arg(FileName::ShownTyped(group)));
    const QByteArray folder = *found;
    std::vector<QByteArray> names;
    for (const QString& contact : contacts) {
        const QByteArray stored = FileName::Typed(contact);
        const PosixFile::Entry card = PosixFile::LookAt(FileName::Join(folder, stored));
        const bool plain = card.kind == Kind::Regular ||
                           (card.kind == Kind::Link && card.leadsTo == Kind::Regular);
        if (contact.isEmpty() || contact.startsWith(u'.') || contact.contains(u'/') || !plain)
            return fail(QStringLiteral("the group \"%1\" has no contact \"%2\"")
                            .arg(FileName::ShownTyped(group), FileName::ShownTyped(contact)));
        names.push_back(stored);
    }

    ExportedFile file;
    try {
        file = ExportCards(folder, *chosen, names);
    } catch (const RunError& e) {
        if (e.number() == RunErrorNo::OutOfMemory)
            return fail(
                QStringLiteral("the contacts could not be exported: %1").arg(e.description()));
        return fail(QStringLiteral("a card could not be read: %1").arg(e.description()));
    }

    if (output.isEmpty()) {
        const QByteArray& bytes = file.bytes;
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out) != size_t(bytes.size()) ||
            std::fflush(out) != 0) {
            print(err, QStringLiteral("quillbox10: standard output could not be written whole: %1")
                           .arg(RunError::errnoWords(errno)));
            return kNothingWritten;
        }
        return kDone;
    }
    ExportWritten written = ExportWritten::File;
    try {
        written = WriteExportFile(outputPath, file.bytes, ExportStreams::WrittenAsTheyGo);
    } catch (const RunError& e) {
        return fail(QStringLiteral("%1 could not be written: %2")
                        .arg(FileName::ShownTyped(output), e.description()));
    }
    // A pipe or a terminal is most often standard output itself, where a summary would end up
    // among the contacts.
    if (written == ExportWritten::Stream)
        return kDone;
    print(out, QStringLiteral("%1 %2 exported from the group \"%3\" to %4.")
                   .arg(file.contacts)
                   .arg(QLatin1String(file.contacts == 1 ? "contact" : "contacts"),
                        FileName::ShownTyped(group), FileName::ShownTyped(output)));
    return kDone;
}
