#include "store/ContactExport.h"

#include "format/CardLayout.h"
#include "format/Csv.h"
#include "format/VCard.h"
#include "platform/FileName.h"
#include "platform/NaturalOrder.h"
#include "platform/PosixFile.h"
#include "store/ContactStore.h"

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

std::vector<Format::Contact> ExportContacts(const QByteArray& folder,
                                            const std::vector<QByteArray>& names)
{
    std::vector<QByteArray> cards = names;
    if (cards.empty()) {
        // The whole group, in the order its list shows it.
        const PosixFile::NameBuffer stored = PosixFile::PlainFileNames(folder);
        std::vector<std::string_view> views;
        views.reserve(stored.size());
        for (std::size_t i = 0; i < stored.size(); ++i)
            views.push_back(stored.at(i));
        SortNaturally(views);
        for (const std::string_view name : views)
            cards.emplace_back(name.data(), qsizetype(name.size()));
    }
    std::vector<Format::Contact> contacts;
    contacts.reserve(cards.size());
    for (const QByteArray& name : cards) {
        const ContactCard card = ContactLoad(folder, name);
        contacts.push_back(Format::CardLayout::ContactOf(FileName::Shown(name), card.text));
    }
    return contacts;
}

QByteArray ExportBytes(const std::vector<Format::Contact>& contacts, ExportFormat format)
{
    switch (format) {
    case ExportFormat::VCard3:
        return Format::VCard::Write(contacts, Format::VCard::Version::V3);
    case ExportFormat::VCard4:
        return Format::VCard::Write(contacts, Format::VCard::Version::V4);
    case ExportFormat::Csv:
        return Format::Csv::Write(contacts);
    }
    return {};
}

void WriteExportFile(const QByteArray& path, QByteArrayView bytes)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : path.left(slash);
    const QByteArray name = slash < 0 ? path : path.mid(slash + 1);
    PosixFile::ReplaceFile(folder, name, bytes);
}
