/*
 * Sets the link's whole look once, at construction: font, underline, blue text, background,
 * pointer and tooltip.
 */
#include "platform/ActionLink.h"

#include "platform/Fonts.h"

#include <QCursor>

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
    // Left unfilled, so the parent's background shows through the label's box.
    setAutoFillBackground(false);
    setCursor(pointer);
    setToolTip(toolTip);
}
