#pragma once

#include "platform/CardCodec.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The last place typed text goes when it cannot be saved as a card at all, at the end of a
// session (the group's folder gone, a full disk, a name the file system refuses): a file of its
// own in the user's data folder, <data>/Quillbox/recovered/ (~/.local/share by default), made on
// demand and named after the group, the card and the time. The file holds the bytes the card
// would have held.

// The folder recovered texts go to.
QByteArray RecoveryFolder();

// Writes the text of the card `name` of the group folder `folder` to a new recovery file and
// gives its path. Raises a RunError when even that cannot be written.
QByteArray ContactRecover(const QByteArray& folder, const QByteArray& name, const QString& text,
                          CardCodec::Encoding encoding,
                          const QDateTime& when = QDateTime::currentDateTime());
