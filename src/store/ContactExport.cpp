#include "store/ContactExport.h"

#include "format/CardLayout.h"
#include "format/Csv.h"
#include "format/VCard.h"
#include "platform/CardCodec.h"
#include "platform/FileName.h"
#include "platform/NaturalOrder.h"
#include "platform/PosixFile.h"
#include "platform/RunError.h"
#include "store/GroupStore.h"
#include "store/NameRules.h"

#include <cerrno>

std::optional<ExportFormat> ExportFormatNamed(const QString& word)
{
    if (word == u"vcard")
        return ExportFormat::VCard3;
    if (word == u"vcard4")
        return ExportFormat::VCard4;
    if (word == u"csv")
        return ExportFormat::Csv;
    return std::nullopt;
}

QString ExportSuffix(ExportFormat format)
{
    return format == ExportFormat::Csv ? QStringLiteral("csv") : QStringLiteral("vcf");
}

namespace {

// The room a card is exported in, in times its size: its bytes and its text take three, then
// its text, its note and the file's bytes for both five, and the rest (its values, the
// program's own) up to one more.
constexpr int kTimesACard = 6;

// The stored names of the group folder's cards, in the order its list shows them.
std::vector<QByteArray> cardsInListOrder(const QByteArray& folder)
{
    const PosixFile::NameBuffer stored = PosixFile::PlainFileNames(folder);
    std::vector<std::string_view> views;
    views.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
        views.push_back(stored.at(i));
    SortNaturally(views);
    std::vector<QByteArray> cards;
    cards.reserve(views.size());
    for (const std::string_view name : views)
        cards.emplace_back(name.data(), qsizetype(name.size()));
    return cards;
}

// The cards of a group as contacts, each read through the folder held open: no path walked
// again for each of thousands.
class CardReader
{
public:
    explicit CardReader(const QByteArray& folder) : m_folder(folder), m_open(folder) {}

    Format::Contact contactOf(const QByteArray& name) const
    {
        CheckEntry(name);
        // A card is held as text, then as its contact (the note beside the text), then as the
        // file's bytes: a card larger than a sixth of the memory free is refused before it is
        // read.
        if (const std::optional<PosixFile::FileStamp> stamp = m_open.StampOf(name))
            PosixFile::RequireRoom(FileName::Join(m_folder, name), stamp->size, kTimesACard,
                                   QStringLiteral("export"));
        const CardCodec::Decoded card = CardCodec::Decode(m_open.ReadWholeFile(name));
        return Format::CardLayout::ContactOf(FileName::Shown(name), card.text, card.encoding);
    }

    // Running out of memory on a card says which.
    RunError tooLarge(const QByteArray& name) const
    {
        return RunError::withReason(RunErrorNo::OutOfMemory,
                                    FileName::ShownPath(FileName::Join(m_folder, name)) +
                                        QStringLiteral(" does not fit in the memory free"));
    }

private:
    QByteArray m_folder;
    PosixFile::OpenFolder m_open;
};

// Whether to stop before the card `done`, keeping the progress in `file`.
bool stopping(TransferControl* control, ExportedFile& file, std::size_t done)
{
    if (!control)
        return false;
    control->Reached(int(done), file.contacts);
    file.stopped = control->Stopped();
    return file.stopped;
}

// Google's layout has no place for the card's saved text: every program that reads the file
// would show it as a field of its own. Its columns are those the widest contact needs, so every
// contact is read first.
void exportCsv(const CardReader& reader, const std::vector<QByteArray>& cards,
               TransferControl* control, ExportedFile& file)
{
    std::vector<Format::Contact> contacts;
    contacts.reserve(cards.size());
    for (const QByteArray& name : cards) {
        if (stopping(control, file, contacts.size()))
            return;
        try {
            Format::Contact contact = reader.contactOf(name);
            std::erase_if(contact.properties, [](const Format::Property& p) {
                return p.name == Format::CardLayout::CardTextProperty;
            });
            contacts.push_back(std::move(contact));
        } catch (const std::bad_alloc&) {
            throw reader.tooLarge(name);
        }
    }
    file.bytes = OutOfMemoryAsRunError([&] { return Format::Csv::Write(contacts); });
}

// A card at a time, so that a large group is never held as contacts all at once.
void exportVCard(const CardReader& reader, const std::vector<QByteArray>& cards,
                 Format::VCard::Version version, TransferControl* control, ExportedFile& file)
{
    for (std::size_t done = 0; done < cards.size(); ++done) {
        const QByteArray& name = cards[done];
        if (stopping(control, file, done))
            return;
        try {
            Format::VCard::Append(file.bytes, reader.contactOf(name), version);
        } catch (const std::bad_alloc&) {
            throw reader.tooLarge(name);
        }
    }
}

} // namespace

ExportedFile ExportCards(const QByteArray& folder, ExportFormat format,
                         const std::vector<QByteArray>& names, TransferControl* control)
{
    // No names: the whole group.
    const std::vector<QByteArray> cards = names.empty() ? cardsInListOrder(folder) : names;
    const CardReader reader(folder);
    ExportedFile file;
    file.contacts = int(cards.size());
    if (format == ExportFormat::Csv)
        exportCsv(reader, cards, control, file);
    else
        exportVCard(reader, cards,
                    format == ExportFormat::VCard3 ? Format::VCard::Version::V3
                                                   : Format::VCard::Version::V4,
                    control, file);
    return file;
}

namespace {

// Whether the file `real` (a real path) lies in the book, where any file is a group's marker, a
// card or a new contact.
bool inBook(const Book& book, const QByteArray& real, QByteArray& groups)
{
    const std::optional<QByteArray> realGroups = PosixFile::RealPath(book.GroupsFolder());
    if (!realGroups)
        return false; // no book yet, so nothing can lie in it
    groups = *realGroups;
    return real.startsWith(FileName::Join(groups, {}));
}

// The marker or card of the book in `groups` that is the file `stamp` under another name (a hard
// link), as the book shows it; empty when there is none. Only the entries a list shows count.
QByteArray bookNameOf(const PosixFile::FileStamp& stamp, const QByteArray& groups)
{
    const auto same = [&stamp](const std::optional<PosixFile::FileStamp>& other) {
        return other && other->device == stamp.device && other->inode == stamp.inode;
    };
    const PosixFile::OpenFolder top(groups);
    const PosixFile::NameBuffer entries = PosixFile::AllNames(groups);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QByteArray entry(entries.at(i).data(), qsizetype(entries.at(i).size()));
        const QByteArray path = FileName::Join(groups, entry);
        if (PosixFile::LookAt(path).kind != PosixFile::Entry::Kind::Folder) {
            if (same(top.StampOf(entry)))
                return path;
            continue;
        }
        const PosixFile::OpenFolder group(path);
        const PosixFile::NameBuffer cards = PosixFile::FileNames(path);
        for (std::size_t j = 0; j < cards.size(); ++j) {
            const QByteArray card(cards.at(j).data(), qsizetype(cards.at(j).size()));
            if (same(group.StampOf(card)))
                return FileName::Join(path, card);
        }
    }
    return {};
}

} // namespace

ExportWritten WriteExportFile(const Book& book, const QByteArray& path, QByteArrayView bytes,
                              ExportStreams streams)
{
    const QByteArray folder = FileName::Parent(path);
    const QByteArray name = FileName::Last(path);
    if (name.isEmpty() || name == "." || name == "..")
        throw RunError::withReason(RunErrorNo::BadFileName,
                                   FileName::ShownPath(path) + QStringLiteral(" names no file"));
    const PosixFile::Entry entry = PosixFile::LookAt(path);
    using Kind = PosixFile::Entry::Kind;
    if (entry.kind == Kind::Folder)
        throw RunError::withReason(RunErrorNo::PathFileAccess,
                                   FileName::ShownPath(path) + QStringLiteral(" is a folder"));
    // Where the file really is: a link is written through, as the shell's ">" would, and the
    // file it leads to is replaced. Nothing for a link to nothing or to a pipe.
    std::optional<QByteArray> real;
    if (entry.kind == Kind::Link) {
        real = PosixFile::RealPath(path);
    } else {
        const std::optional<QByteArray> realFolder = PosixFile::RealPath(folder);
        if (!realFolder)
            throw RunError::fromErrno(errno, folder, RunError::Target::Folder);
        real = FileName::Join(*realFolder, name);
    }
    QByteArray groups;
    if (real && inBook(book, *real, groups))
        throw RunError::withReason(
            RunErrorNo::PathFileAccess,
            QStringLiteral("%1 lies in the groups folder %2, where every file is a group or a "
                           "contact")
                .arg(FileName::ShownPath(path), FileName::ShownPath(groups)));
    // A file with other names is rewritten in place, so that every name sees it: one of them
    // may be a card.
    if (real && !groups.isEmpty() && PosixFile::NameCount(*real) > 1) {
        if (const std::optional<PosixFile::FileStamp> stamp = PosixFile::StampOf(*real)) {
            if (const QByteArray card = bookNameOf(*stamp, groups); !card.isEmpty())
                throw RunError::withReason(
                    RunErrorNo::PathFileAccess,
                    QStringLiteral("%1 is also %2, in the groups folder, where every file is a "
                                   "group or a contact")
                        .arg(FileName::ShownPath(path), FileName::ShownPath(card)));
        }
    }
    // A pipe or a terminal (/dev/stdout into "| ..."): written as it goes, since it holds no
    // file to replace.
    if (streams == ExportStreams::WrittenAsTheyGo && PosixFile::WriteToStream(path, bytes))
        return ExportWritten::Stream;
    if (!real) {
        // Says why: a link to a file that is gone, or to a socket.
        OutOfMemoryAsRunError(
            [&] { PosixFile::ReplaceFile(folder, name, bytes, entry.linkTarget); });
        return ExportWritten::File;
    }
    OutOfMemoryAsRunError(
        [&] { PosixFile::ReplaceFile(FileName::Parent(*real), FileName::Last(*real), bytes); });
    return ExportWritten::File;
}
