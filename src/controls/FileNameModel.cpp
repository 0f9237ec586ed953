/*
 * Lists file names in natural order without copying them. SetNames takes the raw names and
 * computes a row-to-name index once, each row reads its name through that index, and display text
 * is built only when asked for. Notes live in a separate hash keyed by name.
 */
#include "controls/FileNameModel.h"

#include "platform/FileName.h"
#include "platform/NaturalOrder.h"

void FileNameModel::SetNames(PosixFile::NameBuffer names)
{
    beginResetModel();
    m_names = std::move(names);
    m_order = NaturalOrderOf(m_names);
    endResetModel();
}

QByteArrayView FileNameModel::nameAt(int row) const
{
    // The view points into m_names and stays valid only until the next SetNames.
    const std::string_view name = m_names.at(m_order[std::size_t(row)]);
    return QByteArrayView(name.data(), qsizetype(name.size()));
}

QByteArray FileNameModel::Name(int row) const
{
    return nameAt(row).toByteArray();
}

int FileNameModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_order.size());
}

QVariant FileNameModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return FileName::Shown(nameAt(index.row()));
    // When the hash is empty, this skips building a QByteArray key for each tooltip lookup.
    if ((role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) && !m_notes.isEmpty()) {
        const auto note = m_notes.constFind(nameAt(index.row()).toByteArray());
        if (note != m_notes.cend())
            return *note;
    }
    return {};
}

void FileNameModel::SetNote(const QByteArray& name, const QString& note)
{
    if (note.isEmpty())
        m_notes.remove(name);
    else
        m_notes.insert(name, note);
    // A linear scan finds the rows; if no row has the name, no signal is emitted.
    for (int row = 0; row < rowCount(); ++row)
        if (nameAt(row) == name)
            emit dataChanged(index(row), index(row),
                             {Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}
