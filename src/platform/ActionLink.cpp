#include "platform/ActionLink.h"

#include "platform/Fonts.h"

#include <QBitmap>
#include <QCursor>
#include <QPixmap>

ActionLink::ActionLink(const QString& text, QWidget* parent, Weight weight, Qt::Alignment alignment,
                       const QString& toolTip)
    : ClickLabel(text, parent, alignment)
{
    QFont font = Fonts::Tahoma(8.25, weight == Weight::Bold);
    font.setUnderline(true);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    setPalette(palette);
    setAutoFillBackground(false);
    setCursor(Pointer());
    setToolTip(toolTip);
}

QCursor ActionLink::Pointer()
{
    const QPixmap image(QStringLiteral(":/resources/pointer.xpm"));
    return QCursor(image, 4, 0);
}
