/*
 * Runs the --export command by checking, in order, the format name, the output folder, the group
 * and each named contact, then building the export bytes and writing them to standard output or a
 * file. Each helper that finds a problem throws Refused, and Run catches it in one place to print
 * the reason and return kNothingWritten. Every refusal comes before the first byte is written. A
 * RunError from the store is turned into a Refused whose words name the step that failed.
 */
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

// Why the export cannot be made; the command ends with it, and with nothing written.
struct Refused
{
    // The sentence printed between "quillbox10: " and "; nothing was written".
    QString what;
};

ExportFormat formatNamed(const QString& format)
{
    // An empty name means vCard 3.0; any other name goes to ExportFormatNamed, and a name it does
    // not know is refused with the three names it takes.
    if (const std::optional<ExportFormat> chosen =
            ExportFormatNamed(format.isEmpty() ? QStringLiteral("vcard") : format))
        return *chosen;
    throw Refused{QStringLiteral("there is no format \"%1\": use vcard (vCard 3.0), vcard4 "
                                 "(vCard 4.0) or csv (Google Contacts)")
                      .arg(FileName::ShownTyped(format))};
}

void requireOutputFolder(const QByteArray& outputPath)
{
    // Only the parent must be a folder or a link to one; the output file itself may or may not
    // exist yet.
    const QByteArray folder = FileName::Parent(outputPath);
    if (!isFolder(folder))
        throw Refused{QStringLiteral("the folder \"%1\" for the output file does not exist")
                          .arg(FileName::ShownPath(folder))};
}

QByteArray groupFolder(const Book& book, const QString& group)
{
    std::optional<QByteArray> found;
    try {
        found = ExistingGroupFolder(book, group);
    } catch (const RunError& e) {
        throw Refused{QStringLiteral("the group \"%1\" could not be opened: %2")
                          .arg(FileName::ShownTyped(group), e.description())};
    }
    if (!found)
        throw Refused{QStringLiteral("there is no group \"%1\"").arg(FileName::ShownTyped(group))};
    return *found;
}

// The cards of the group's folder that `contacts` name, as stored; a hidden name, a path or a
// name that is no plain card is no contact of the group.
std::vector<QByteArray> cardsNamed(const QByteArray& folder, const QString& group,
                                   const QStringList& contacts)
{
    std::vector<QByteArray> names;
    for (const QString& contact : contacts) {
        // Each contact is looked up under the bytes FileName::Typed gives for it, and those same
        // bytes are what go into the list handed to ExportCards.
        const QByteArray stored = FileName::Typed(contact);
        const PosixFile::Entry card = PosixFile::LookAt(FileName::Join(folder, stored));
        const bool plain = card.kind == Kind::Regular ||
                           (card.kind == Kind::Link && card.leadsTo == Kind::Regular);
        // Applied after the lookup: a name that is empty, starts with a dot or holds a slash is
        // refused even when the lookup found a regular file, so a name like "../other/x" never
        // reaches a card outside the group's folder.
        if (contact.isEmpty() || contact.startsWith(u'.') || contact.contains(u'/') || !plain)
            throw Refused{QStringLiteral("the group \"%1\" has no contact \"%2\"")
                              .arg(FileName::ShownTyped(group), FileName::ShownTyped(contact))};
        names.push_back(stored);
    }
    return names;
}

ExportedFile exportCards(const QByteArray& folder, ExportFormat format,
                         const std::vector<QByteArray>& names)
{
    try {
        return ExportCards(folder, format, names);
    } catch (const RunError& e) {
        // Running out of memory gets a sentence of its own; every other error is put down to
        // reading a card.
        if (e.number() == RunErrorNo::OutOfMemory)
            throw Refused{
                QStringLiteral("the contacts could not be exported: %1").arg(e.description())};
        throw Refused{QStringLiteral("a card could not be read: %1").arg(e.description())};
    }
}

ExportWritten writeFile(const Book& book, const QByteArray& outputPath, const QString& output,
                        const QByteArray& bytes)
{
    try {
        // WrittenAsTheyGo lets WriteExportFile write a pipe or terminal as it goes; the result
        // tells Run which way the bytes went.
        return WriteExportFile(book, outputPath, bytes, ExportStreams::WrittenAsTheyGo);
    } catch (const RunError& e) {
        throw Refused{QStringLiteral("%1 could not be written: %2")
                          .arg(FileName::ShownTyped(output), e.description())};
    }
}

int writeToStandardOutput(const QByteArray& bytes, std::FILE* out, std::FILE* err)
{
    // A short write or a failed flush counts as failure, told with the words for errno as the
    // failing call left it.
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out) != size_t(bytes.size()) ||
        std::fflush(out) != 0) {
        print(err, QStringLiteral("quillbox10: standard output could not be written whole: %1")
                       .arg(RunError::errnoWords(errno)));
        return ExportCommand::kNothingWritten;
    }
    return ExportCommand::kDone;
}

} // namespace

int ExportCommand::Run(const Book& book, const QString& group, const QStringList& contacts,
                       const QString& format, const QString& output, std::FILE* out, std::FILE* err)
{
    try {
        const ExportFormat chosen = formatNamed(format);
        const QByteArray outputPath = FileName::Typed(output);
        // The output folder is checked before the group is opened or any card read, so a bad path
        // is refused without touching the book.
        if (!output.isEmpty())
            requireOutputFolder(outputPath);
        const QByteArray folder = groupFolder(book, group);
        // cardsNamed runs first, so a single unknown contact refuses the whole export.
        const ExportedFile file = exportCards(folder, chosen, cardsNamed(folder, group, contacts));
        if (output.isEmpty())
            return writeToStandardOutput(file.bytes, out, err);
        // A pipe or a terminal is most often standard output itself, where a summary would end
        // up among the contacts.
        if (writeFile(book, outputPath, output, file.bytes) == ExportWritten::Stream)
            return kDone;
        // With file.contacts of 1 the line says "1 contact exported ...", with 3 it says "3
        // contacts exported ...".
        print(out, QStringLiteral("%1 %2 exported from the group \"%3\" to %4.")
                       .arg(file.contacts)
                       .arg(QLatin1String(file.contacts == 1 ? "contact" : "contacts"),
                            FileName::ShownTyped(group), FileName::ShownTyped(output)));
        return kDone;
    } catch (const Refused& refused) {
        // Every refusal ends here, with the program's name in front.
        print(err, QStringLiteral("quillbox10: ") + refused.what +
                       QStringLiteral("; nothing was written"));
        return kNothingWritten;
    }
}
