#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>

class Book;

// The sync's commands, with no display needed:
//
//   quillbox10 --connect GROUP URL [--user NAME] [--password-file FILE]
//   quillbox10 --disconnect GROUP
//   quillbox10 --sync [GROUP]... [--password-file FILE]
//
// A password comes from the file named, else the desktop's secret store, else the terminal; the
// one --connect was given goes to the secret store, where one answers. A sync that would delete
// more than half of a group's contacts is refused here: the windows ask first.
class SyncCommand
{
public:
    static constexpr int kDone = 0;
    // Synced, but some contacts are left for the next sync (the server refused them, a card was
    // being changed meanwhile...).
    static constexpr int kSomeLeft = 1;
    // A group was not connected or not synced.
    static constexpr int kFailed = 2;

    static int Connect(const Book& book, const QString& group, const QString& url,
                       const QString& user, const QByteArray& passwordFile, std::FILE* out = stdout,
                       std::FILE* err = stderr);
    static int Disconnect(const Book& book, const QString& group, std::FILE* out = stdout,
                          std::FILE* err = stderr);
    // Every connected group when `groups` is empty.
    static int Sync(const Book& book, const QStringList& groups, const QByteArray& passwordFile,
                    std::FILE* out = stdout, std::FILE* err = stderr);
};
