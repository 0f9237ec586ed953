#pragma once

#include "platform/CardCodec.h"

#include <QByteArray>
#include <QString>

// A contact is one file in its group's folder, named exactly as the user typed the name, holding
// the card's text. Folders come as the contact list reports them, without a trailing separator.
// A contact that exists is named by its file name's bytes, as the list holds them; a name the
// user types is checked and stored as UTF-8. Every operation raises a RunError at its first
// failing step.

struct ContactCard
{
    QString text; // line breaks as "\n"
    CardCodec::Encoding encoding = CardCodec::Encoding::Utf8;
};

// The contact folder of a group entry; its plain files are the contacts.
QByteArray ContactList(const QByteArray& groupEntry);

// A new, empty card. A name that a card of the group already bears is refused (58).
void ContactAdd(const QByteArray& folder, const QString& name);

// Never replaces an existing card (58). Gives the file name the card now has.
QByteArray ContactRename(const QByteArray& folder, const QByteArray& oldName,
                         const QString& newName);

void ContactDelete(const QByteArray& folder, const QByteArray& name);

ContactCard ContactLoad(const QByteArray& folder, const QByteArray& name);

// Replaces the card whole: it holds its old or its new text, whatever happens.
void ContactSave(const QByteArray& folder, const QByteArray& name, const QString& text,
                 CardCodec::Encoding encoding = CardCodec::Encoding::Utf8);
