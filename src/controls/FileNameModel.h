#pragma once

#include "platform/PosixFile.h"

#include <QAbstractListModel>
#include <QHash>

#include <cstdint>
#include <vector>

// The entries of a file list: file names kept as the file system stores them, in their shown
// order, turned into text only when a row is drawn or asked for.
class FileNameModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces the entries by `names`, sorted naturally.
    void SetNames(PosixFile::NameBuffer names);
    // The entry's name as the file system stores it.
    QByteArray Name(int row) const;
    // A line about the entry named `name`, as its tool tip and its accessible description; an
    // empty one takes it away. Kept across SetNames, for the name.
    void SetNote(const QByteArray& name, const QString& note);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QByteArrayView nameAt(int row) const;

    PosixFile::NameBuffer m_names;
    // The index in m_names of each row's entry.
    std::vector<std::uint32_t> m_order;
    QHash<QByteArray, QString> m_notes; // few: only entries that have one
};
