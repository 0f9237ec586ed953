/*
 * Makes a ClickLabel act as a link you can reach from the keyboard. The constructor sets its look
 * and Tab-only focus, Enter or Space with no modifier becomes Click, and painting adds a dotted
 * focus frame fitted to the wrapped text.
 */
#include "controls/ActionLink.h"

#include "controls/Fonts.h"

#include <QCursor>
#include <QKeyEvent>
#include <QPainter>

ActionLink::ActionLink(const QString& text, QWidget* parent, const QCursor& pointer, Weight weight,
                       Qt::Alignment alignment, const QString& toolTip)
    : ClickLabel(text, parent, alignment)
{
    QFont font = Fonts::Tahoma(8.25, weight == Weight::Bold);
    font.setUnderline(true);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    setPalette(palette);
    setAutoFillBackground(false);
    setCursor(pointer);
    setToolTip(toolTip);
    // TabFocus replaces ClickLabel's NoFocus, so clicking the link does not give it the focus.
    setFocusPolicy(Qt::TabFocus);
}

void ActionLink::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Only the first press of a held key clicks. The keypad bit is masked out so keypad Enter
        // counts, while Shift, Ctrl or Alt with the key pass it on.
        if (!event->isAutoRepeat() &&
            (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            emit Click();
            return;
        }
        break;
    default:
        break;
    }
    ClickLabel::keyPressEvent(event);
}

void ActionLink::paintEvent(QPaintEvent* event)
{
    ClickLabel::paintEvent(event);
    if (!hasFocus())
        return;
    // A dotted frame around the text itself, in the text's colour, whatever the style draws for
    // focus and however the focus came.
    QPainter painter(this);
    const QRect text = fontMetrics().boundingRect(
        contentsRect(), int(alignment()) | Qt::TextWordWrap, this->text());
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
    painter.drawRect(text.adjusted(-1, 0, 0, -1).intersected(rect().adjusted(0, 0, -1, -1)));
}
