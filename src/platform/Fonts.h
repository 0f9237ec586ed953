#pragma once

#include <QFont>

namespace Fonts {

// Makes Tahoma available: a system without it gets the copy that Debian's fonts-wine ships,
// where fontconfig does not look. Without either, Qt falls back to the sans-serif font.
void EnsureTahoma();

QFont Tahoma(qreal points, bool bold = false);
QFont Arial(qreal points, bool bold = false);

// The font of every window and of the controls without a font of their own.
inline QFont WindowFont()
{
    return Tahoma(8.25);
}

} // namespace Fonts
