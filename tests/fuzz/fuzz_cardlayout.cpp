// For any bytes as a card: the contact an export makes of it, written as vCard 3.0 or 4.0 and
// read back, makes the same card again, byte for byte when its bytes are the ones the card's
// text is written in (UTF-8 or Windows-1252, CR LF); and the layout's reading of the card alone,
// without its saved text, makes a card again.

#include "ContactChecks.h"
#include "format/CardLayout.h"
#include "format/VCard.h"
#include "platform/CardCodec.h"

#include <QByteArray>

#include <cstdint>

constexpr char kTarget[] = "fuzz_cardlayout";

// N and every ADR of a contact, one entry each, their parts trimmed and their line breaks "\n".
static QStringList shapeOf(const Format::Contact& contact)
{
    QStringList shape;
    for (const Format::Property& p : contact.properties) {
        if (p.name != QStringLiteral("N") && p.name != QStringLiteral("ADR"))
            continue;
        QStringList parts;
        for (QString part : p.values) {
            part.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            part.replace(u'\r', u'\n');
            parts << part.trimmed();
        }
        shape << p.name + u'=' + parts.join(u'\x1f');
    }
    return shape;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace Layout = Format::CardLayout;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const CardCodec::Decoded card = CardCodec::Decode(bytes);
    // What the card's file holds once its text is written again: its own bytes, but for line
    // ends other than CR LF.
    const QByteArray canonical = CardCodec::Encode(card.text, card.encoding);
    const Format::Contact contact =
        Layout::ContactOf(QStringLiteral("Jane Doe"), card.text, card.encoding);
    for (const Format::VCard::Version version :
         {Format::VCard::Version::V3, Format::VCard::Version::V4}) {
        const QByteArray written = Format::VCard::Write({contact}, version);
        const Format::ReadResult back = Format::VCard::Read(written);
        CheckWellFormed(kTarget, back, written, false);
        if (back.contacts.size() != 1 || !back.problems.empty())
            FailFor(kTarget, "the exported card does not read back as one contact", bytes);
        const Layout::Card again = Layout::CardOf(back.contacts.front());
        if (again.name != QStringLiteral("Jane Doe"))
            FailFor(kTarget, "the card comes back under another name", bytes);
        if (CardCodec::Encode(again.text, again.encoding) != canonical)
            FailFor(kTarget, "the card does not come back byte for byte", bytes);
    }
    Format::Contact withoutText = contact;
    std::erase_if(withoutText.properties,
                  [](const Format::Property& p) { return p.name == Layout::CardTextProperty; });
    // A card holds no picture, so its reading holds none to leave out.
    const Layout::Card remade = Layout::CardOf(withoutText);
    if (remade.leftOut != 0)
        FailFor(kTarget, "a card's reading holds a picture", bytes);
    // The card its reading makes gives back the same name and addresses, part by part. Its note
    // may give more: lines that stood apart may stand together there, once the lines between
    // them are properties.
    QStringList again = shapeOf(Layout::ContactOf(remade.name, remade.text));
    for (const QString& entry : shapeOf(withoutText)) {
        if (!again.removeOne(entry))
            FailFor(kTarget, "a name or an address changes its parts through the card", bytes);
    }
    return 0;
}
