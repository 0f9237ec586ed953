/*
 * A QPushButton that never becomes the default just by taking the focus, and that clicks on Enter
 * while focused; Space is left to QPushButton.
 */
#include "controls/CommandButton.h"

#include <QKeyEvent>

CommandButton::CommandButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setAutoDefault(false);
}

void CommandButton::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}
