#include "store/ContactImport.h"

#include "format/CardLayout.h"
#include "format/ContactFile.h"
#include "format/Csv.h"
#include "format/Properties.h"
#include "format/VCard.h"
#include "platform/CardCodec.h"
#include "platform/FileName.h"
#include "platform/PosixFile.h"
#include "platform/RunError.h"
#include "store/NameRules.h"

#include <QHash>
#include <QHashFunctions>
#include <QRandomGenerator>
#include <QSet>

#include <array>
#include <cstring>
#include <new>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// What the import reports in its own words; the readers word what they find.
QString noContactsText()
{
    return u"the file holds no vCard or CSV contacts"_s;
}

QString unreadableText(const QString& why)
{
    return u"the file could not be read: %1"_s.arg(why);
}

QString notSyncedText(const QString& why)
{
    return u"the new cards could not be brought to the disk: %1"_s.arg(why);
}

QString emptyContactText()
{
    return u"a contact with nothing in it, not imported"_s;
}

// Whether a contact holds nothing a card would show: no property but those that only describe
// the file, and those empty. Its card would be an empty "Unnamed contact".
bool isEmptyContact(const Format::Contact& contact)
{
    static const QStringList fileOnly = {u"PRODID"_s, u"REV"_s, u"UID"_s};
    return std::none_of(
        contact.properties.begin(), contact.properties.end(), [](const Format::Property& p) {
            if (p.binary)
                return true;
            if (fileOnly.contains(p.name))
                return false;
            return std::any_of(p.values.begin(), p.values.end(),
                               [](const QString& v) { return !v.trimmed().isEmpty(); });
        });
}

// A file is read this much at a time; a card or record longer than that is read on until its
// end.
constexpr qint64 kPiece = 256 * 1024;

// What tells one card's bytes from another's within one import: two 64-bit hashes under seeds
// drawn for this process, so that no text can be made to match another's ahead of time, and the
// length. A tenth of the time of a cryptographic digest, which thousands of cards would feel.
QByteArray digestOf(QByteArrayView bytes)
{
    static const std::pair<size_t, size_t> seeds{size_t(QRandomGenerator::system()->generate64()),
                                                 size_t(QRandomGenerator::system()->generate64())};
    const std::array<quint64, 3> digest{quint64(qHash(bytes, seeds.first)),
                                        quint64(qHash(bytes, seeds.second)), quint64(bytes.size())};
    return QByteArray(reinterpret_cast<const char*>(digest.data()), qsizetype(sizeof digest));
}

} // namespace

// The contacts of one file, a piece at a time: its bytes go to the format's reader as they are
// read, which gives the contacts of what each piece completes.
class ContactImporter::FileReader
{
public:
    explicit FileReader(const QString& name) : m_name(name), m_file(FileName::Typed(name))
    {
        const QByteArray head = m_file.Read(0, 4096);
        m_offset = head.size() - Format::Properties::WithoutBom(head).size();
        if (Format::IsVCardFile(name, head))
            m_vcard = std::make_unique<Format::VCard::Reader>();
        else
            m_csv = std::make_unique<Format::Csv::Reader>(isUtf8From(m_offset));
    }

    qint64 Size() const { return m_file.Size(); }
    qint64 Done() const
    {
        return m_finished ? m_file.Size() : m_offset - (m_vcard ? m_vcard->Held() : 0);
    }

    // Reads on, adding what it finds; false once the file is read to its end.
    bool Next(std::vector<Format::Contact>& contacts, std::vector<ImportProblem>& problems)
    {
        if (m_finished)
            return false;
        const std::size_t contactsBefore = contacts.size();
        const std::size_t problemsBefore = problems.size();
        const QByteArray piece = m_file.Read(m_offset, kPiece);
        m_offset += piece.size();
        const bool last = piece.size() < kPiece || m_offset >= m_file.Size();
        if (m_vcard) {
            take(m_vcard->Feed(piece, last), contacts, problems);
            m_finished = last || m_vcard->Done();
        } else {
            take(m_csv->Feed(piece, last), contacts, problems);
            m_finished = last || m_csv->Done();
        }
        m_found += contacts.size() - contactsBefore;
        m_problems += problems.size() - problemsBefore;
        if (m_finished && m_found == 0 && m_problems == 0)
            problems.push_back({m_name, 0, noContactsText()});
        return !m_finished;
    }

private:
    // Whether the file from `offset` on is strict UTF-8, looked at a piece at a time: a
    // character cut by a piece's end is looked at whole with the next piece.
    bool isUtf8From(qint64 offset) const
    {
        QByteArray carried;
        for (;;) {
            const QByteArray piece = carried + m_file.Read(offset, kPiece);
            offset += piece.size() - carried.size();
            const bool last = piece.size() - carried.size() < kPiece || offset >= m_file.Size();
            const qsizetype cut =
                last ? piece.size() : Format::Properties::CharacterBoundary(piece, piece.size());
            if (!CardCodec::IsUtf8(QByteArrayView(piece).first(cut)))
                return false;
            if (last)
                return true;
            carried = piece.sliced(cut);
        }
    }

    // Adds what a reader read, but for contacts with nothing in them.
    void take(Format::ReadResult&& read, std::vector<Format::Contact>& contacts,
              std::vector<ImportProblem>& problems) const
    {
        for (const Format::Problem& problem : read.problems)
            problems.push_back({m_name, problem.line, problem.what, problem.warning});
        for (Format::Contact& contact : read.contacts) {
            if (isEmptyContact(contact))
                problems.push_back({m_name, contact.line, emptyContactText()});
            else
                contacts.push_back(std::move(contact));
        }
    }

    QString m_name;
    PosixFile::InputFile m_file;
    qint64 m_offset = 0; // read up to here
    std::unique_ptr<Format::VCard::Reader> m_vcard;
    std::unique_ptr<Format::Csv::Reader> m_csv;
    bool m_finished = false;
    std::size_t m_found = 0; // contacts
    std::size_t m_problems = 0;
};

// Writes cards into the hidden folder as contacts come, and gives them their names at the end.
class ContactImporter::CardWriter
{
public:
    explicit CardWriter(const QByteArray& folder) : m_folder(folder), m_staged(folder) {}

    int Written() const { return m_written; }

    // `file` is the one the contact was read from, for what the summary says of it.
    void Write(const Format::Contact& contact, ImportSummary& summary, const QString& file = {})
    {
        try {
            write(contact, summary, file);
        } catch (const std::bad_alloc&) {
            // The card's text did not fit: that card is not written, the import goes on.
            fail(summary, RunError::fromNumber(RunErrorNo::OutOfMemory));
        }
    }

    void Finish(ImportSummary& summary)
    {
        if (m_written == 0)
            return;
        const std::vector<PosixFile::StagedFiles::Refusal> refusals = m_staged.Finish();
        summary.imported += m_written - int(refusals.size());
        for (const PosixFile::StagedFiles::Refusal& refusal : refusals) {
            Card& card = m_cards[std::size_t(refusal.number) - 1];
            if (refusal.error.number() == RunErrorNo::FileAlreadyExists)
                place(refusal.number, card, summary);
            else
                withdraw(refusal.number, summary, refusal.error);
        }
        m_cards.clear();
        try {
            m_staged.SyncFolder();
        } catch (const RunError& e) {
            summary.problems.push_back(
                {FileName::ShownPath(m_folder), 0, notSyncedText(e.description())});
        }
        // The count says what the group holds now, not what was written into it.
        const int vanished = int(m_staged.Vanished().size());
        summary.imported -= vanished;
        summary.vanished += vanished;
    }

private:
    void write(const Format::Contact& contact, ImportSummary& summary, const QString& file)
    {
        const Format::CardLayout::Card card = Format::CardLayout::CardOf(contact);
        summary.leftOut += card.leftOut;
        for (const QString& warning : card.warnings)
            summary.problems.push_back({file, contact.line, warning, true});
        for (const Format::Property& property : contact.properties) {
            if (!property.binary)
                continue;
            if (property.name == u"PHOTO"_s)
                ++summary.photos;
            else if (property.name == u"LOGO"_s)
                ++summary.logos;
            else if (property.name == u"SOUND"_s)
                ++summary.sounds;
            else if (property.name == u"KEY"_s)
                ++summary.keys;
        }
        const QByteArray bytes = CardCodec::Encode(card.text, card.encoding);
        const QString name = Format::CardLayout::SafeCardName(card.name);
        try {
            CheckName(name);
            listFolder();
            const QByteArray digest = digestOf(bytes);
            if (isThere(name, digest)) {
                ++summary.alreadyThere;
                return;
            }
            const QByteArray stored = takeName(name, digest);
            const int number = m_staged.Add(bytes, stored);
            m_cards.push_back({name, stored, digest});
            m_written = number;
        } catch (const RunError& e) {
            fail(summary, e);
        }
    }

    struct Card
    {
        QString name;
        QByteArray stored;
        QByteArray digest;
    };
    static void fail(ImportSummary& summary, const RunError& e)
    {
        if (summary.failed++ == 0)
            summary.firstFailure = e.description();
    }

    // `name`, or its form numbered `number`, as it is stored; cut short to leave room for the
    // number.
    static QByteArray numbered(const QString& name, int number)
    {
        const QByteArray stored = FileName::Typed(name);
        if (number == 1)
            return stored;
        const QByteArray suffix = " (" + QByteArray::number(number) + ')';
        return FileName::CutToBytes(stored, FileName::LongestName - suffix.size()) + suffix;
    }

    void listFolder()
    {
        if (m_listed)
            return;
        const PosixFile::NameBuffer names = PosixFile::AllNames(m_folder);
        for (std::size_t i = 0; i < names.size(); ++i)
            m_taken.insert(QByteArray(names.at(i).data(), qsizetype(names.at(i).size())));
        m_listed = true;
    }

    // Remembers that the group holds, under `name` or one of its numbered forms (`stored`),
    // the text of what bears `stored`, if it is a card that can be read.
    void learnText(const QString& name, const QByteArray& stored)
    {
        if (const auto ours = m_ours.constFind(stored); ours != m_ours.cend()) {
            m_texts.insert(textKey(name, ours.value()));
            return;
        }
        try {
            m_texts.insert(textKey(
                name, digestOf(PosixFile::ReadWholeFile(FileName::Join(m_folder, stored)))));
        } catch (const RunError&) {
            // Something that is no card of that text: only its name counts.
        }
    }

    static QByteArray textKey(const QString& name, const QByteArray& digest)
    {
        return digest + FileName::Typed(name);
    }

    // The number to try next for `name`; the first time, the names the group holds already
    // from `name` on are looked at.
    int& nextNumber(const QString& name)
    {
        auto it = m_next.find(name);
        if (it != m_next.end())
            return it.value();
        int next = 1;
        for (; m_taken.contains(numbered(name, next)); ++next)
            learnText(name, numbered(name, next));
        return m_next.insert(name, next).value();
    }

    // Whether a card of this text is in the group already under `name` or a numbered form.
    bool isThere(const QString& name, const QByteArray& digest)
    {
        nextNumber(name);
        return m_texts.contains(textKey(name, digest));
    }

    QByteArray takeName(const QString& name, const QByteArray& digest)
    {
        int& next = nextNumber(name);
        for (;;) {
            const QByteArray stored = numbered(name, next++);
            if (m_taken.contains(stored)) {
                learnText(name, stored);
                continue;
            }
            m_taken.insert(stored);
            m_ours.insert(stored, digest);
            m_texts.insert(textKey(name, digest));
            return stored;
        }
    }

    // Takes back a written card that cannot take its name.
    void withdraw(int number, ImportSummary& summary, const RunError& e)
    {
        fail(summary, e);
        m_staged.Drop(number);
    }

    // Gives a written card that found its name taken meanwhile (another copy importing too) the
    // next number, unless what took it holds this very text.
    void place(int number, Card& card, ImportSummary& summary)
    {
        for (;;) {
            m_ours.remove(card.stored);
            bool same = false;
            try {
                same = digestOf(PosixFile::ReadWholeFile(FileName::Join(m_folder, card.stored))) ==
                       card.digest;
            } catch (const RunError&) {
                // Something that is no card of this text.
            }
            if (same) {
                ++summary.alreadyThere;
                m_staged.Drop(number);
                return;
            }
            card.stored = takeName(card.name, card.digest);
            try {
                m_staged.Place(number, card.stored);
                ++summary.imported;
                return;
            } catch (const RunError& e) {
                if (e.number() != RunErrorNo::FileAlreadyExists) {
                    withdraw(number, summary, e);
                    return;
                }
            }
        }
    }

    QByteArray m_folder;
    PosixFile::StagedFiles m_staged;
    bool m_listed = false;
    QSet<QByteArray> m_taken;             // every name in the folder, and those given out
    QHash<QByteArray, QByteArray> m_ours; // names given out here, with their texts' digests
    QHash<QString, int> m_next;           // the number each name goes on from
    QSet<QByteArray> m_texts;             // a text's digest and the name it is there under
    std::vector<Card> m_cards;            // written, in the order of their numbers in m_staged
    int m_written = 0;
};

ContactImporter::ContactImporter(const QStringList& files) : m_files(files)
{
    for (const QString& file : files) {
        if (const std::optional<PosixFile::FileStamp> stamp =
                PosixFile::StampOf(FileName::Typed(file)))
            m_bytesTotal += stamp->size;
    }
}

ContactImporter::~ContactImporter() = default;

bool ContactImporter::readMore()
{
    for (;;) {
        if (!m_reader) {
            if (m_next >= m_files.size())
                return false;
            const QString& file = m_files.at(m_next++);
            try {
                m_reader = std::make_unique<FileReader>(file);
                if (m_firstRead.isNull())
                    m_firstRead = file;
            } catch (const RunError& e) {
                m_summary.problems.push_back({file, 0, unreadableText(e.description())});
                if (const auto stamp = PosixFile::StampOf(FileName::Typed(file)))
                    m_bytesBefore += stamp->size;
                continue;
            }
        }
        const QString& file = m_files.at(m_next - 1);
        bool more = false;
        try {
            more = m_reader->Next(m_contacts, m_summary.problems);
        } catch (const RunError& e) {
            m_summary.problems.push_back({file, 0, unreadableText(e.description())});
        } catch (const std::bad_alloc&) {
            m_summary.problems.push_back(
                {file, 0,
                 unreadableText(RunError::fromNumber(RunErrorNo::OutOfMemory).description())});
        }
        if (!more) {
            m_bytesBefore += m_reader->Size();
            m_reader.reset();
        }
        return true;
    }
}

bool ContactImporter::FindContact()
{
    while (Step()) {
    }
    return HoldsContact();
}

void ContactImporter::Into(const QByteArray& folder)
{
    m_writer = std::make_unique<CardWriter>(folder);
}

bool ContactImporter::Step()
{
    if (!m_writer)
        return !HoldsContact() && readMore();
    if (m_written < m_contacts.size()) {
        // Let go of the contact as soon as its card is written: its memory serves the next.
        const Format::Contact contact = std::move(m_contacts[m_written++]);
        // The contacts read are written before the next file is opened.
        m_writer->Write(contact, m_summary, m_files.at(m_next - 1));
        if (m_written == m_contacts.size()) {
            m_contacts.clear();
            m_written = 0;
        }
        return true;
    }
    return readMore();
}

qint64 ContactImporter::BytesDone() const
{
    return m_bytesBefore + (m_reader ? m_reader->Done() : 0);
}

int ContactImporter::CardsWritten() const
{
    return m_writer ? m_writer->Written() : 0;
}

ImportSummary ContactImporter::Finish()
{
    m_summary.cancelled = m_written < m_contacts.size() || m_reader || m_next < m_files.size();
    if (m_writer) {
        m_writer->Finish(m_summary);
        // Lets go of the group now, not when the caller is done with the summary: its hidden
        // folder and lock say an import is filling it.
        m_writer.reset();
    }
    return std::move(m_summary);
}

void ImportContacts(const QByteArray& folder, const std::vector<Format::Contact>& contacts,
                    ImportSummary& summary)
{
    ContactImporter::CardWriter writer(folder);
    for (const Format::Contact& contact : contacts)
        writer.Write(contact, summary);
    writer.Finish(summary);
}
