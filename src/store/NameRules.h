#pragma once

#include <QByteArray>
#include <QString>

// A name the user typed becomes one file directly inside its folder, or nothing at all. Raises
// RunError 52 with the reason when `name`, followed by `suffix`, cannot be such a file name:
// empty, "." or "..", holding "/" or a control character, beginning with "." (the lists would
// hide it), or longer than the file system takes.
void CheckName(const QString& name, const QString& suffix = {});

// An entry that a list shows is acted on as it is, whatever it holds; only what could not name
// a file directly inside its folder is refused (52): nothing, ".", "..", or a "/".
void CheckEntry(const QByteArray& entry);

// The card name `name` takes where a card of that name is there already: "NAME (2)" for 2,
// "NAME (3)" for 3..., NAME cut short at a character's edge to leave room for the number; 1
// gives NAME itself.
QByteArray NumberedName(const QByteArray& name, int number);
