/*
 * Turns every way of asking for a control's context menu into one Requested signal. As the
 * control's child and event filter, it watches the control and, for a scroll area, its viewport.
 * eventFilter picks the menu's global position from the request's reason.
 */
#include "controls/ContextMenuRequest.h"

#include "controls/FileList.h"

#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QKeyEvent>

ContextMenuRequest::ContextMenuRequest(QWidget* control) : QObject(control), m_control(control)
{
    control->installEventFilter(this);
    // A mouse's request goes to the viewport of a list or a text box.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(control))
        area->viewport()->installEventFilter(this);
}

QPoint ContextMenuRequest::keyboardPos() const
{
    if (auto* list = qobject_cast<FileList*>(m_control); list && list->SelectedIndex() >= 0) {
        const QRect entry = list->EntryRect(list->SelectedIndex());
        // Just below the entry, indented by its height: an entry 16 px high with its top at 32
        // gives (16, 47) in the viewport, which is then mapped to the screen.
        return list->viewport()->mapToGlobal(entry.bottomLeft() + QPoint(entry.height(), 0));
    }
    return m_control->mapToGlobal(QPoint(4, 4));
}

bool ContextMenuRequest::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ContextMenu) {
        const auto* menu = static_cast<QContextMenuEvent*>(event);
        emit Requested(menu->reason() == QContextMenuEvent::Mouse ? menu->globalPos()
                                                                  : keyboardPos());
        return true;
    }
    if (event->type() == QEvent::KeyPress && watched == m_control) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            emit Requested(keyboardPos());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
