#include "platform/FileList.h"

#include "platform/PosixFile.h"
#include "platform/RunError.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Draws the focus frame only around a selected entry: Qt frames the current entry, which the
// view makes the first one on focus, selected or not.
class EntryDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem entry(option);
        if (!(entry.state & QStyle::State_Selected))
            entry.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, entry, index);
    }
};

} // namespace

FileList::FileList(QWidget* parent) : QListView(parent)
{
    // A model of raw names and uniform rows keep a refresh of thousands of entries cheap.
    setModel(&m_model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    // Laid out in batches after the first screenful, so a long list does not hold up the window.
    setLayoutMode(QListView::Batched);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setItemDelegate(new EntryDelegate(this));
    connect(this, &QListView::doubleClicked, this, &FileList::DblClick);
}

void FileList::SetFolder(const QByteArray& folder)
{
    PosixFile::RequireFolder(folder);
    m_folder = folder;
    while (m_folder.size() > 1 && m_folder.endsWith('/'))
        m_folder.chop(1);
}

void FileList::Refresh()
{
    try {
        Load();
    } catch (const RunError&) {
        // The folder went away behind our back: there is nothing to show.
    }
}

void FileList::Load()
{
    PosixFile::NameBuffer names;
    if (!m_folder.isEmpty()) {
        try {
            names = PosixFile::PlainFileNames(m_folder);
        } catch (const RunError&) {
            m_model.SetNames({});
            throw;
        }
    }
    m_model.SetNames(std::move(names));
}

int FileList::SelectedIndex() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

QByteArray FileList::SelectedEntry() const
{
    const int index = SelectedIndex();
    return index < 0 ? QByteArray() : m_model.Name(index);
}

void FileList::SelectEntry(int index)
{
    setCurrentIndex(m_model.index(index));
}

void FileList::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    viewport()->update();
    emit GotFocus();
}

void FileList::focusOutEvent(QFocusEvent* event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

void FileList::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    if (!hasFocus() || SelectedIndex() >= 0)
        return;
    // With nothing selected, a dotted frame still shows where the focus is: around the first
    // entry, which the arrow keys select first, or inside an empty list's border.
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
    const QRect box = Count() > 0 ? visualRect(m_model.index(0)) : viewport()->rect();
    painter.drawRect(box.adjusted(0, 0, -1, -1));
}

void FileList::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && SelectedIndex() >= 0) {
        emit DblClick();
        return;
    }
    // Qt would move on from the current entry, which is the first one once the list has had
    // the focus, even while nothing is selected: Down would select the second entry.
    const bool selectingKey = key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_Home ||
                              key == Qt::Key_End || key == Qt::Key_PageDown ||
                              key == Qt::Key_PageUp || key == Qt::Key_Space;
    if (selectingKey && SelectedIndex() < 0 && Count() > 0) {
        SelectEntry(key == Qt::Key_End ? Count() - 1 : 0);
        return;
    }
    QListView::keyPressEvent(event);
}
