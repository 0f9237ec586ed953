#pragma once

#include <QByteArray>

inline constexpr const char* GroupsFolderName = "groups";

// The contact book a run works on: where its groups folder is. It is chosen once at start
// (store/BookFolder.h) and handed to each operation and window that reaches the book's files,
// so that nothing here depends on a setting made elsewhere, and two books (a test's, another
// program's) can be open side by side.
class Book
{
public:
    // The book whose groups folder is `groupsFolder`, as the file system stores its path.
    explicit Book(QByteArray groupsFolder);
    // The book in `folder`'s own groups folder, as beside the program.
    static Book In(const QByteArray& folder);

    // The groups folder, without a trailing separator; its plain files are the group entries.
    const QByteArray& GroupsFolder() const { return m_groups; }
    // The folder that holds the groups folder, where a missing one is made.
    QByteArray Holder() const;

private:
    QByteArray m_groups;
};
