#pragma once

#include <QByteArray>
#include <QString>

// The program's folder with one trailing separator; every storage path hangs from it. As text,
// for showing; the file system is reached through the bytes that SetAppPath was given.
const QString& AppPath();

// The folder that holds the running executable, as the bytes the file system stores: a folder
// whose name is not valid UTF-8 must not be decoded and encoded again, which would name another
// folder. Empty when it cannot be told.
QByteArray ExecutableFolder(const char* argv0);

// Fixes AppPath from the folder of the running executable (or a test's own folder), and hands
// its bytes to the group store.
void SetAppPath(const QByteArray& programFolder);
// The same for a folder given as text, encoded as the file system's names are.
void SetAppPath(const QString& programFolder);

// The path with exactly one trailing separator. The separator is the platform's ("/" here),
// where the program was first written for a backslash.
QString WithTrailingBackslash(const QString& path);
