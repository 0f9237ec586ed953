#pragma once

#include "format/Contact.h"

#include <QString>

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
// "Home address") follow it in brackets. A property the layout has no label for keeps its value
// on a line labelled with its own name ("IMPP: xmpp:jane@example.com"). The display name is the
// card's name, not a line of it. What a card cannot hold (photos, logos, sounds, keys) and what
// only describes the file (VERSION, PRODID, REV, UID) is left out.
namespace Format::CardLayout {

struct Card
{
    QString name;    // as the contact names itself; not yet made a valid file name
    QString text;    // lines separated by "\n"
    int leftOut = 0; // photos, logos, sounds and keys not taken
};

Card CardOf(const Contact& contact);

// The contact's display name: FN; else built from N; else the organisation, the e-mail address,
// the telephone number; else "Unnamed contact".
QString DisplayNameOf(const Contact& contact);

// `name` made a name a card may bear: a "/" becomes "-", control characters spaces, leading dots
// and surrounding spaces go, and it is cut to fit the file system; "Unnamed contact" when nothing
// is left.
QString SafeCardName(const QString& name);

// The contact a card stands for: FN from the card's name, N split from it, and every line of the
// layout above given back as its property with its types. Lines that are not of the layout go to
// NOTE, in their order.
Contact ContactOf(const QString& cardName, const QString& text);

} // namespace Format::CardLayout
