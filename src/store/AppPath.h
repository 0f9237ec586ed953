#pragma once

#include <QByteArray>
#include <QString>

// The folder that holds the running executable, as the bytes the file system stores: a folder
// whose name is not valid UTF-8 must not be decoded and encoded again, which would name another
// folder. Empty when it cannot be told.
QByteArray ExecutableFolder(const char* argv0);

// The path with exactly one trailing separator. The separator is the platform's ("/" here),
// where the program was first written for a backslash.
QString WithTrailingBackslash(const QString& path);
