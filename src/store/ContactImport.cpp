#include "store/ContactImport.h"

#include "format/CardLayout.h"
#include "platform/CardCodec.h"
#include "platform/FileName.h"
#include "platform/PosixFile.h"
#include "platform/RunError.h"
#include "store/NameRules.h"

namespace {

// The first name, from `name` then "name (2)", "name (3)"..., that is free in `folder` or
// already holds exactly `bytes`; `alreadyThere` says which.
QByteArray nameFor(const QByteArray& folder, const QString& name, const QByteArray& bytes,
                   bool& alreadyThere)
{
    for (int number = 1;; ++number) {
        const QString candidate = number == 1 ? name : name + QStringLiteral(" (%1)").arg(number);
        const QByteArray stored = FileName::Typed(candidate);
        const QByteArray path = FileName::Join(folder, stored);
        if (PosixFile::LookAt(path).kind == PosixFile::Entry::Kind::Missing) {
            alreadyThere = false;
            return stored;
        }
        try {
            if (PosixFile::ReadWholeFile(path) == bytes) {
                alreadyThere = true;
                return stored;
            }
        } catch (const RunError&) {
            // Something that is not a card of that text: the next number.
        }
    }
}

} // namespace

void ImportContacts(const QByteArray& folder, const std::vector<Format::Contact>& contacts,
                    ImportSummary& summary)
{
    for (const Format::Contact& contact : contacts) {
        const Format::CardLayout::Card card = Format::CardLayout::CardOf(contact);
        summary.leftOut += card.leftOut;
        const QByteArray bytes = CardCodec::Encode(card.text, CardCodec::Encoding::Utf8);
        const QString name = Format::CardLayout::SafeCardName(card.name);
        try {
            CheckName(name);
            // A name taken meanwhile (another copy importing too) sends us to the next one.
            for (;;) {
                bool alreadyThere = false;
                const QByteArray stored = nameFor(folder, name, bytes, alreadyThere);
                if (alreadyThere) {
                    ++summary.alreadyThere;
                    break;
                }
                try {
                    PosixFile::CreateNewFile(FileName::Join(folder, stored), bytes);
                    ++summary.imported;
                    break;
                } catch (const RunError& e) {
                    if (e.number() != RunErrorNo::FileAlreadyExists)
                        throw;
                }
            }
        } catch (const RunError& e) {
            if (summary.failed++ == 0)
                summary.firstFailure = e.description();
        }
    }
}
