#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// File names and paths travel as the bytes the file system stores, and become text only to be
// shown. A name is never decoded and encoded back: two files whose names look alike stay two.
namespace FileName {

// How a name is shown: its bytes as UTF-8 when they are valid UTF-8 (a leading U+FEFF kept),
// else one character per byte in Windows-1252, as cards are read.
QString Shown(QByteArrayView name);

// A path shown one component at a time in the same way, for error descriptions.
QString ShownPath(QByteArrayView path);

// The bytes a name the user typed is stored under: UTF-8. A lone U+DC80..U+DCFF, which Escaped
// makes of a byte that is no UTF-8, becomes that byte again.
QByteArray Typed(const QString& name);

// Bytes that need not be text, such as a command-line argument, as a string that Typed turns
// back into exactly these bytes: valid UTF-8 as its characters, every other byte b as the lone
// surrogate U+DC00 + b. Such a string is for finding the file again, never for showing: Shown
// shows the bytes.
QString Escaped(QByteArrayView bytes);

// A name or path as Typed stores it, shown as Shown shows those bytes: a command-line name that
// is no UTF-8 as the lists show it.
QString ShownTyped(const QString& name);

// The longest file name the file systems we run on take, in bytes.
inline constexpr qsizetype LongestName = 255;

// `name` cut to at most `size` bytes, never inside a UTF-8 character.
QByteArray CutToBytes(const QByteArray& name, qsizetype size);

// `folder` followed by exactly one separator and `name`.
QByteArray Join(QByteArrayView folder, QByteArrayView name);

// The folder that holds `path`: the part before its last "/", "/" for a name at the root, and
// "." for a name without any folder, which is looked for in the current one.
QByteArray Parent(const QByteArray& path);

// The last component of `path`: all of it when it holds no "/".
QByteArray Last(const QByteArray& path);

} // namespace FileName
