/*
 * Holds a book's groups folder path with trailing slashes trimmed, stopping at one byte so the
 * root "/" stays.
 */
#include "store/Book.h"

#include "platform/FileName.h"

#include <utility>

Book::Book(QByteArray groupsFolder) : m_groups(std::move(groupsFolder))
{
    while (m_groups.size() > 1 && m_groups.endsWith('/'))
        m_groups.chop(1);
}

Book Book::In(const QByteArray& folder)
{
    return Book(FileName::Join(folder, GroupsFolderName));
}

QByteArray Book::Holder() const
{
    return FileName::Parent(m_groups);
}
