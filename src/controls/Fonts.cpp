#include "controls/Fonts.h"

#include <QFontDatabase>

void Fonts::EnsureTahoma()
{
    // The copy built into the program, whatever the system has: the same face on every machine.
    // Only the regular face: Wine's bold face is drawn no heavier than the regular one, while the
    // regular face emboldened reads as bold.
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/tahoma.ttf"));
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
