#include "platform/FileList.h"

#include "platform/NaturalOrder.h"
#include "platform/PosixFile.h"
#include "platform/RunError.h"

#include <QKeyEvent>

FileList::FileList(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    connect(this, &QListWidget::itemDoubleClicked, this, &FileList::DblClick);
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
    QStringList names;
    if (!m_folder.isEmpty()) {
        try {
            names = PosixFile::PlainFileNames(m_folder);
        } catch (const RunError&) {
            // The folder went away behind our back: there is nothing to show.
        }
    }
    SortNaturally(names);
    clear();
    addItems(names);
}

int FileList::SelectedIndex() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.first());
}

QString FileList::SelectedEntry() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

void FileList::focusInEvent(QFocusEvent* event)
{
    QListWidget::focusInEvent(event);
    emit GotFocus();
}

void FileList::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && SelectedIndex() >= 0) {
        emit DblClick();
        return;
    }
    QListWidget::keyPressEvent(event);
}
