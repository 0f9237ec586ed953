#include "controls/FileList.h"

#include "platform/PosixFile.h"
#include "platform/RunError.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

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
    // The current entry wears the focus frame and is what a screen reader calls focused: it is
    // the selected one too, or Enter, F2 and Delete would act on nothing.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid() && !selectionModel()->isSelected(current))
                    selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
            });
    // Ctrl+click and Ctrl+Space would leave the focus on an entry that is not selected.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndex current = currentIndex();
        if (current.isValid() && !selectionModel()->hasSelection())
            selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
    });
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
    const QByteArray selected = SelectedEntry();
    const int row = SelectedIndex();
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
    // The same entry stays selected; one that went (deleted, renamed elsewhere) leaves the
    // selection on the entry now in its place, as a list in a file manager does.
    if (Count() == 0 || (row < 0 && !hasFocus()))
        return;
    if (row >= 0 && SelectName(selected))
        return;
    SelectEntry(std::clamp(row, 0, Count() - 1));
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

bool FileList::SelectName(const QByteArray& name)
{
    for (int row = 0; row < Count(); ++row) {
        if (m_model.Name(row) == name) {
            SelectEntry(row);
            scrollTo(currentIndex());
            return true;
        }
    }
    return false;
}

void FileList::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    if (SelectedIndex() < 0 && Count() > 0)
        SelectEntry(currentIndex().isValid() ? currentIndex().row() : 0);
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
    // An empty list shows that it has the focus with a dotted frame inside its border.
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
    painter.drawRect(viewport()->rect().adjusted(0, 0, -1, -1));
}

void FileList::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && SelectedIndex() >= 0) {
        emit DblClick();
        return;
    }
    QListView::keyPressEvent(event);
}
