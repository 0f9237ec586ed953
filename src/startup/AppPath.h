#pragma once

#include <QString>

// The program's folder with one trailing separator; every storage path hangs from it.
const QString& AppPath();

// Fixes AppPath from the folder of the running executable (or a test's own folder), and hands
// it to the group store.
void SetAppPath(const QString& programFolder);

// The path with exactly one trailing separator. The separator is the platform's ("/" here),
// where the program was first written for a backslash.
QString WithTrailingBackslash(const QString& path);
