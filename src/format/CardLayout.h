#pragma once

#include "format/Contact.h"
#include "platform/CardCodec.h"

#include <QString>
#include <QStringList>

// How a contact from an exchange format becomes a card a person reads without knowing the
// format, and back. A card holds one line per property, a short label, ": " and the value:
//
//   Mobile: +49 170 1234567
//   Phone (work): +49 30 1234
//   E-mail (work): jane@example.com
//   Home address: Straße des 17. Juni 12, 10623 Berlin, Deutschland
//   Birthday: 1985-03-04
//   Organization: Example GmbH
//   Title: Engineer
//   Web: https://example.com
//
// then the note's own lines. Types other than the one in the label itself ("Mobile", "Fax",
// "Home address") follow it in brackets. What a line would not give back exactly is written
// out, but only then: N's parts, first, when the card's name does not split into them
//
//   Given name: Gabriel
//   Middle name: José
//   Family name: García Márquez
//
// and an address whose one line would not split into its parts, one line per line of a part:
//
//   Work address:
//     Extended address: Apt 4
//     Street: 1 Infinite Loop
//     Street: Building 3
//     City: Cupertino
//
//  A property the layout has no label for keeps its value
// on a line labelled with its own name ("IMPP: xmpp:jane@example.com"). The display name is the
// card's name, not a line of it. What a card cannot hold (photos, logos, sounds, keys) and what
// only describes the file (VERSION, PRODID, REV, UID) is left out.
namespace Format::CardLayout {

struct Card
{
    QString name;    // as the contact names itself; not yet made a valid file name
    QString text;    // lines separated by "\n"
    int leftOut = 0; // photos, logos, sounds and keys not taken
    // What the card's bytes are written in: UTF-8, but for a card that comes back from an
    // export of a card kept in Windows-1252.
    CardCodec::Encoding encoding = CardCodec::Encoding::Utf8;
    // What was kept from a guess, for the user: a birthday that reads as two different days.
    QStringList warnings;
};

// The private property an export carries a card's exact text in, so that importing the export
// gives back the same card. TYPE=windows-1252 says that the card was kept in Windows-1252.
inline constexpr QStringView CardTextProperty = u"X-QUILLBOX-CARD";
inline constexpr QStringView Windows1252Type = u"windows-1252";

// The card a contact makes, and a warning for each birthday or anniversary kept as text because
// it reads as two different days ("4/12/1975"). A contact that carries its card's text
// (CardTextProperty) gets that text back exactly, but only while its other properties still say
// what the card says: the contact ContactOf reads from that text and the contact given hold the
// same properties, apart from FN and N (the card's name, not its text), what only describes the
// file (VERSION, PRODID, REV, UID), photos and the like, types that say nothing ("internet",
// "voice"), and their order. A contact changed in another program after the export so gets the card
// its properties make, never the old text.
Card CardOf(const Contact& contact);

// The contact's display name: FN; else built from N; else the organisation, the e-mail address,
// the telephone number; else "Unnamed contact".
QString DisplayNameOf(const Contact& contact);

// `name` made a name a card may bear: a "/" becomes "-", control characters spaces, leading dots
// and surrounding spaces go, and it is cut to fit the file system; "Unnamed contact" when nothing
// is left.
QString SafeCardName(const QString& name);

// The contact a card stands for, for an export. FN is the card's name. N is given by the lines
// of its parts; without them an organisation has none (a KIND of "org", Apple's X-ABSHOWAS of
// "COMPANY", a name that is its organisation's or ends in a legal form such as "GmbH"), and a
// person's is split from the name (SplitName) less the " (2)" that tells two cards apart. An
// address with its parts on the lines under it takes them as they stand. A line of the layout above
// gives back its property with its types; the address and the organisation are split into their
// parts (AddressParts, OrganizationParts). A "Birthday:" or "Anniversary:" line gives its date when
// it reads as one (FreeText::DateOf). Any other line gives what can be found in it
// (FreeText::FindInLine): every e-mail address, telephone number and web address; a line that said
// nothing but those values and their labels ends there, any other line also goes to NOTE, whole, in
// the card's order; past 10,000 properties every further line goes to NOTE as it is. Last comes the
// card's exact text in CardTextProperty, with TYPE=windows-1252 when `encoding` says so.
//
// A line counts as one of the layout when it starts with a label of the layout or with the
// upper-case name of a vCard property ("IMPP:", "X-SKYPE:"), its types in brackets being plain
// lower-case words; a telephone's value must hold a digit, an e-mail address an "@", and a
// picture, sound or key must be given by an address, not as "data:". The names that stand for
// the card itself or for a file (FN, N, NOTE, BEGIN, END, VERSION, PRODID, REV, UID, the private
// property) are no such names.
Contact ContactOf(const QString& cardName, const QString& text,
                  CardCodec::Encoding encoding = CardCodec::Encoding::Utf8);

// N's five parts (family, given, additional, prefixes, suffixes) from a name as people write it:
// leading titles ("Dr.", "Mr.") are prefixes; what follows a comma after the name, and trailing
// "Jr.", "Sr.", "II", "PhD"..., suffixes; of the rest, the last word is the family name, with
// the particles before it ("van", "de", "von"), the first word the given name, and the words
// between additional names. A single word is a family name. "Mary Ann Smith" so has the given
// name "Mary" and the additional name "Ann".
QStringList SplitName(const QString& name);

// ADR's seven parts from an address as the layout writes it: post office box, extended address,
// street, then "postal code locality", region, country, joined by ", ". The part that starts
// with a postal code (a word of three or more digits, "D-10623" or "91921-1234" too, or the two
// words of a Canadian, British, Dutch or Swedish code: "G1V 2M2", "SW1A 1AA", "1234 AB",
// "111 51"), the last such
// part after the first, is the town; before it come the street and, before that, the extended
// address, or a post office box when a part starts with "PO Box" or "Postfach"; after it the
// region and the country, or the country alone, or a region alone when it is a code of two
// capital letters ("CA"; "US" and "UK" are countries). Without a postal code, the parts are read
// from the end: country, region, locality, street. What it cannot tell apart: a part that itself
// holds ", " (a street of two lines), a postal code of another shape or written after its town,
// an address of a town alone (read as a street), and a street that starts with a number in an
// address without a postal code.
QStringList AddressParts(const QString& shown);

// ORG's parts from the layout's "Organization: name, unit, unit": split at ", ", except before
// a legal form ("Acme, Inc.", "Example, Ltd"), which stays with its name. An organisation whose
// name itself holds ", " before anything else is read as a name and a unit.
QStringList OrganizationParts(const QString& shown);

} // namespace Format::CardLayout
