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

// Seeds drawn for this process, so that no text or name can be made to match another's ahead
// of time.
const std::array<size_t, 3>& seeds()
{
    static const std::array<size_t, 3> drawn{size_t(QRandomGenerator::system()->generate64()),
                                             size_t(QRandomGenerator::system()->generate64()),
                                             size_t(QRandomGenerator::system()->generate64())};
    return drawn;
}

// What tells one card's bytes from another's within one import: two 64-bit hashes under seeds of
// this process. A tenth of the time of a cryptographic digest, which thousands of cards would
// feel. All zero stands for no digest.
struct Digest
{
    quint64 first = 0;
    quint64 second = 0;

    bool known() const { return first != 0 || second != 0; }
    friend bool operator==(const Digest&, const Digest&) = default;
};

Digest digestOf(QByteArrayView bytes)
{
    return {quint64(qHash(bytes, seeds()[0])) ^ quint64(bytes.size()),
            quint64(qHash(bytes, seeds()[1])) | 1};
}

// A name's key in the tables below: a hash, never 0, which marks a free entry.
quint64 keyOf(QByteArrayView name)
{
    return quint64(qHash(name, seeds()[2])) | 1;
}

// A hash table held in one array, for the import's bookkeeping of a million contacts or more:
// a few bytes an entry, where a QHash of strings takes a hundred. Open addressing, linear probing,
// at most four fifths full; it grows by half, so that it is never much larger than it needs.
// An Entry begins with `quint64 key`, never 0 in an entry in use; entries are never removed.
template <typename Entry> class FlatTable
{
public:
    // The entry with this key that `same` accepts, or null.
    template <typename Same> Entry* find(quint64 key, Same same)
    {
        if (m_slots.empty())
            return nullptr;
        for (std::size_t i = slotOf(key);; i = i + 1 == m_slots.size() ? 0 : i + 1) {
            Entry& entry = m_slots[i];
            if (entry.key == 0)
                return nullptr;
            if (entry.key == key && same(entry))
                return &entry;
        }
    }
    Entry* find(quint64 key)
    {
        return find(key, [](const Entry&) { return true; });
    }

    // Adds an entry not yet in the table.
    Entry& add(const Entry& entry)
    {
        if ((m_used + 1) * 5 > m_slots.size() * 4)
            grow();
        ++m_used;
        return place(entry);
    }

private:
    // The key's slot: its high 32 bits scaled to the table, which need be no power of two and
    // is never near 2^32 entries.
    std::size_t slotOf(quint64 key) const
    {
        return std::size_t((key >> 32) * m_slots.size() >> 32);
    }

    Entry& place(const Entry& entry)
    {
        std::size_t i = slotOf(entry.key);
        while (m_slots[i].key != 0)
            i = i + 1 == m_slots.size() ? 0 : i + 1;
        return m_slots[i] = entry;
    }

    void grow()
    {
        std::vector<Entry> old = std::exchange(
            m_slots, std::vector<Entry>(std::max<std::size_t>(64, m_slots.size() * 3 / 2)));
        for (const Entry& entry : old) {
            if (entry.key != 0)
                place(entry);
        }
    }

    std::vector<Entry> m_slots;
    std::size_t m_used = 0;
};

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
// What it keeps of each card is a few dozen bytes: its name's key and digest; a card of a name
// that comes more than once also its text's key, and under a numbered name its name as typed
// with its number, for a card that finds its name taken at the end.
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
        // Refusals come in the order the cards were written, as their records stand.
        Records::Reader records(m_records);
        for (const PosixFile::StagedFiles::Refusal& refusal : refusals) {
            if (refusal.error.number() == RunErrorNo::FileAlreadyExists)
                place(refusal.number, records.at(refusal.number, refusal.name), summary);
            else
                withdraw(refusal.number, summary, refusal.error);
        }
        m_records = Records();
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
        countLeftOut(contact, summary);
        const QByteArray bytes = CardCodec::Encode(card.text, card.encoding);
        const QString name = Format::CardLayout::SafeCardName(card.name);
        try {
            CheckName(name);
            listFolder();
            const QByteArray typed = FileName::Typed(name);
            const Digest digest = digestOf(bytes);
            if (isThere(typed, digest)) {
                ++summary.alreadyThere;
                return;
            }
            const int number = takeNumber(typed, digest);
            m_written = m_staged.Add(bytes, numbered(typed, number));
            if (number > 1)
                m_records.add(m_written, typed, number);
        } catch (const RunError& e) {
            fail(summary, e);
        }
    }

    static void countLeftOut(const Format::Contact& contact, ImportSummary& summary)
    {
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
    }

    static void fail(ImportSummary& summary, const RunError& e)
    {
        if (summary.failed++ == 0)
            summary.firstFailure = e.description();
    }

    // A name as typed (`typed`), or its form numbered `number`, as it is stored.
    static QByteArray numbered(const QByteArray& typed, int number)
    {
        return NumberedName(typed, number);
    }

    void listFolder()
    {
        if (m_listed)
            return;
        const PosixFile::NameBuffer names = PosixFile::AllNames(m_folder);
        for (std::size_t i = 0; i < names.size(); ++i)
            take(QByteArrayView(names.at(i).data(), qsizetype(names.at(i).size())), {});
        m_listed = true;
    }

    // A name in the folder or given out here; the digest of the card given it here, if it was.
    struct Name
    {
        quint64 key;
        Digest ours;
    };

    Name* taken(QByteArrayView stored) { return m_names.find(keyOf(stored)); }

    void take(QByteArrayView stored, const Digest& ours)
    {
        if (Name* name = taken(stored))
            name->ours = ours;
        else
            m_names.add({keyOf(stored), ours});
    }

    // A text the group holds under a name or one of its numbered forms: the name's key mixed
    // with each half of the text's digest.
    struct Text
    {
        quint64 key;
        quint64 check;
    };

    static Text textOf(QByteArrayView typed, const Digest& digest)
    {
        const quint64 name = keyOf(typed);
        return {(name ^ digest.first) | 1, name * 0x9E3779B97F4A7C15ULL ^ digest.second};
    }

    void learn(const Text& text)
    {
        if (!m_texts.find(text.key, [&text](const Text& t) { return t.check == text.check; }))
            m_texts.add(text);
    }

    // Remembers that the group holds, under `typed` or one of its numbered forms (`stored`),
    // the text of what bears `stored`, if it is a card that can be read.
    void learnText(const QByteArray& typed, const QByteArray& stored)
    {
        if (const Name* name = taken(stored); name && name->ours.known()) {
            learn(textOf(typed, name->ours));
            return;
        }
        try {
            learn(textOf(typed,
                         digestOf(PosixFile::ReadWholeFile(FileName::Join(m_folder, stored)))));
        } catch (const RunError&) {
            // Something that is no card of that text: only its name counts.
        }
    }

    // The number a name goes on from, kept only for names that have gone past 1.
    struct Next
    {
        quint64 key;
        int number;
    };

    // The number to try next for a name; the first time, the names the group holds already
    // from it on are looked at.
    int nextNumber(const QByteArray& typed)
    {
        const quint64 key = keyOf(typed);
        if (const Next* next = m_next.find(key))
            return next->number;
        int number = 1;
        for (; taken(numbered(typed, number)); ++number)
            learnText(typed, numbered(typed, number));
        if (number > 1)
            m_next.add({key, number});
        return number;
    }

    // Whether a card of this text is in the group already under the name or a numbered form.
    bool isThere(const QByteArray& typed, const Digest& digest)
    {
        nextNumber(typed);
        const Text text = textOf(typed, digest);
        return m_texts.find(text.key, [&text](const Text& t) { return t.check == text.check; });
    }

    // Gives out the first number of the name whose form nothing bears.
    int takeNumber(const QByteArray& typed, const Digest& digest)
    {
        int number = nextNumber(typed);
        for (;; ++number) {
            const QByteArray stored = numbered(typed, number);
            if (taken(stored)) {
                learnText(typed, stored);
                continue;
            }
            take(stored, digest);
            // The text of a name's first card is learnt only when a second card of that name
            // comes (nextNumber looks at its forms then): most names come once, and need no
            // entry for their text. A name with a number to go on from is never at its first.
            if (number == 1)
                return number;
            learn(textOf(typed, digest));
            if (Next* next = m_next.find(keyOf(typed)))
                next->number = number + 1;
            else
                m_next.add({keyOf(typed), number + 1});
            return number;
        }
    }

    // The name as typed and the number of each card written under a numbered form of its name,
    // by the card's number in m_staged, one after another in blocks, read back in the same order.
    // A card under its name as typed needs none: the name it was to take is that name.
    class Records
    {
    public:
        struct Card
        {
            QByteArray typed;
            int number = 1;
        };

        void add(int file, QByteArrayView typed, int number)
        {
            const qsizetype size = kHead + typed.size();
            if (m_blocks.empty() || m_blocks.back().size() + size > kBlock) {
                m_blocks.emplace_back();
                m_blocks.back().reserve(std::max(kBlock, size));
            }
            QByteArray& block = m_blocks.back();
            const auto length = quint16(typed.size());
            for (const qint32 field : {qint32(file), qint32(number)})
                block.append(reinterpret_cast<const char*>(&field), sizeof field);
            block.append(reinterpret_cast<const char*>(&length), sizeof length);
            block.append(typed);
        }

        class Reader
        {
        public:
            explicit Reader(const Records& records) : m_records(records) {}

            // The card written `file`th, from 1, that was to take `name`; never one before the
            // last asked for.
            Card at(int file, const QByteArray& name)
            {
                while (m_block < m_records.m_blocks.size()) {
                    const QByteArray& block = m_records.m_blocks[m_block];
                    qint32 fields[2] = {};
                    std::memcpy(fields, block.constData() + m_at, sizeof fields);
                    if (fields[0] > file)
                        break;
                    quint16 length = 0;
                    std::memcpy(&length, block.constData() + m_at + 8, sizeof length);
                    const qsizetype at = m_at + kHead;
                    m_at = at + length;
                    if (m_at == block.size()) {
                        ++m_block;
                        m_at = 0;
                    }
                    if (fields[0] == file)
                        return {block.sliced(at, length), fields[1]};
                }
                return {name, 1};
            }

        private:
            const Records& m_records;
            std::size_t m_block = 0;
            qsizetype m_at = 0;
        };

    private:
        static constexpr qsizetype kHead = 4 + 4 + 2; // the file, the number, the name's length
        static constexpr qsizetype kBlock = 1 << 20;
        std::vector<QByteArray> m_blocks;
    };

    // Takes back a written card that cannot take its name.
    void withdraw(int number, ImportSummary& summary, const RunError& e)
    {
        fail(summary, e);
        m_staged.Drop(number);
    }

    // Gives a written card that found its name taken meanwhile (another copy importing too) the
    // next number, unless what took it holds this very text.
    void place(int fileNumber, const Records::Card& card, ImportSummary& summary)
    {
        QByteArray stored = numbered(card.typed, card.number);
        Name* name = taken(stored);
        const Digest digest = name ? name->ours : Digest();
        for (;;) {
            take(stored, {}); // no longer ours
            bool same = false;
            try {
                same =
                    digestOf(PosixFile::ReadWholeFile(FileName::Join(m_folder, stored))) == digest;
            } catch (const RunError&) {
                // Something that is no card of this text.
            }
            if (same) {
                ++summary.alreadyThere;
                m_staged.Drop(fileNumber);
                return;
            }
            stored = numbered(card.typed, takeNumber(card.typed, digest));
            try {
                m_staged.Place(fileNumber, stored);
                ++summary.imported;
                return;
            } catch (const RunError& e) {
                if (e.number() != RunErrorNo::FileAlreadyExists) {
                    withdraw(fileNumber, summary, e);
                    return;
                }
            }
        }
    }

    QByteArray m_folder;
    PosixFile::StagedFiles m_staged;
    bool m_listed = false;
    FlatTable<Name> m_names; // every name in the folder, and those given out
    FlatTable<Text> m_texts; // the texts the group holds, by name
    FlatTable<Next> m_next;
    Records m_records; // the cards written under a numbered name, in the order written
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
