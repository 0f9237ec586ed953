#pragma once

#include "platform/CardCodec.h"

#include <QString>

// A contact is one file in its group's folder, named exactly as the user typed the name, holding
// the card's text. Folders come as the contact list reports them, without a trailing separator.
// Every operation raises a RunError at its first failing step.

struct ContactCard
{
    QString text; // line breaks as "\n"
    CardCodec::Encoding encoding = CardCodec::Encoding::Utf8;
};

// The contact folder of a group entry; its plain files are the contacts.
QString ContactList(const QString& groupEntry);

// A new, empty card. A name that a card of the group already bears is refused (58).
void ContactAdd(const QString& folder, const QString& name);

// Never replaces an existing card (58).
void ContactRename(const QString& folder, const QString& oldName, const QString& newName);

void ContactDelete(const QString& folder, const QString& name);

ContactCard ContactLoad(const QString& folder, const QString& name);

// Replaces the card whole: it holds its old or its new text, whatever happens.
void ContactSave(const QString& folder, const QString& name, const QString& text,
                 CardCodec::Encoding encoding = CardCodec::Encoding::Utf8);
