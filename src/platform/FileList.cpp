#include "platform/FileList.h"

#include "platform/PosixFile.h"
#include "platform/RunError.h"

#include <QKeyEvent>

FileList::FileList(QWidget* parent) : QListView(parent)
{
    // A model of raw names and uniform rows keep a refresh of thousands of entries cheap.
    setModel(&m_model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    connect(this, &QListView::doubleClicked, this, &FileList::DblClick);
}

void FileList::SetFolder(const QString& folder)
{
    if (!PosixFile::IsFolder(folder))
        throw RunError::fromNumber(RunErrorNo::PathNotFound);
    m_folder = folder;
    while (m_folder.size() > 1 && m_folder.endsWith(u'/'))
        m_folder.chop(1);
}

void FileList::Refresh()
{
    PosixFile::NameBuffer names;
    if (!m_folder.isEmpty()) {
        try {
            names = PosixFile::PlainFileNames(m_folder);
        } catch (const RunError&) {
            // The folder went away behind our back: there is nothing to show.
        }
    }
    m_model.SetNames(std::move(names));
}

int FileList::SelectedIndex() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

QString FileList::SelectedEntry() const
{
    const int index = SelectedIndex();
    return index < 0 ? QString() : m_model.Name(index);
}

void FileList::SelectEntry(int index)
{
    setCurrentIndex(m_model.index(index));
}

void FileList::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    emit GotFocus();
}

void FileList::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && SelectedIndex() >= 0) {
        emit DblClick();
        return;
    }
    QListView::keyPressEvent(event);
}
