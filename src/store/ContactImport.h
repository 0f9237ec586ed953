#pragma once

#include "format/Contact.h"

#include <QByteArray>
#include <QString>

#include <vector>

// Contacts from another program become new cards of a group, in the card layout (see
// format/CardLayout.h): each card named after its contact, written as New Contact writes cards
// (UTF-8, CR LF), whole or not at all, never over an existing file. A name already used in the
// group, or twice in one import, gets " (2)", " (3)"...; a contact whose card is already in the
// group under one of those names, with exactly that text, is not written again, so importing the
// same file twice adds nothing.
struct ImportSummary
{
    int imported = 0;
    int alreadyThere = 0;
    int leftOut = 0;      // photos, logos, sounds and keys: what a card cannot hold
    int failed = 0;       // cards that could not be written
    QString firstFailure; // why the first of them could not be
};

// Writes `contacts` as cards into the group folder `folder`, adding to `summary`. Never throws:
// a card that cannot be written is counted, and the import goes on with the next one.
void ImportContacts(const QByteArray& folder, const std::vector<Format::Contact>& contacts,
                    ImportSummary& summary);
