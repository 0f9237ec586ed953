/*
 * A frame that can take the focus and stands for its labels. Text joins the texts of its direct
 * child labels, and painting marks the focus with a dotted rectangle around them.
 */
#include "controls/NoticePanel.h"

#include <QLabel>
#include <QPainter>

NoticePanel::NoticePanel(QWidget* parent) : QFrame(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

QString NoticePanel::Text() const
{
    QStringList texts;
    for (const QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        texts << label->text();
    // Labels "Saved." and "Press F5." give "Saved. Press F5."; with no labels the text is empty.
    return texts.join(QLatin1Char(' '));
}

void NoticePanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (!hasFocus())
        return;
    // Around the text, as a link shows its focus: the labels are transparent, so the frame
    // drawn beneath them shows.
    QRect text;
    for (const QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label->isHidden())
            continue;
        const QRect box = label->contentsRect().translated(label->pos());
        const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        text |= label->fontMetrics().boundingRect(box, flags, label->text());
    }
    if (text.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(QPen(palette().color(foregroundRole()), 1, Qt::DotLine));
    // The frame sits just outside the text: two pixels to the left, one above and one to the
    // right. It is clipped to the panel.
    painter.drawRect(text.adjusted(-2, -1, 1, 0).intersected(rect().adjusted(0, 0, -1, -1)));
}
