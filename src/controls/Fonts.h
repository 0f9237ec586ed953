#pragma once

#include <QFont>

namespace Fonts {

// Makes the Tahoma built into the program available to every window.
void EnsureTahoma();

QFont Tahoma(qreal points, bool bold = false);
QFont Arial(qreal points, bool bold = false);

// The font of every window and of the controls without a font of their own.
inline QFont WindowFont()
{
    return Tahoma(8.25);
}

} // namespace Fonts
