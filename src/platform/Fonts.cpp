#include "platform/Fonts.h"

#include <QFontDatabase>
#include <QStringList>

void Fonts::EnsureTahoma()
{
    const QString family = QStringLiteral("Tahoma");
    if (QFontDatabase::families().contains(family))
        return;
    // Only the regular face: that package's bold face is drawn no heavier than the regular one,
    // while the regular face emboldened reads as bold.
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
}

static QFont makeFont(const char* family, qreal points, bool bold)
{
    QFont font(QString::fromLatin1(family));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QFont Fonts::Tahoma(qreal points, bool bold)
{
    return makeFont("Tahoma", points, bold);
}

QFont Fonts::Arial(qreal points, bool bold)
{
    return makeFont("Arial", points, bold);
}
