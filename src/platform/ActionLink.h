#pragma once

#include "platform/ClickLabel.h"

// A command drawn as a hyperlink: blue, underlined Tahoma 8.25 (bold for links that create
// something) on a transparent background, with the pointer the window gives it. The whole box
// is the link. Links take no keyboard focus and have no access key.
class ActionLink : public ClickLabel
{
    Q_OBJECT

public:
    enum class Weight { Normal, Bold };

    ActionLink(const QString& text, QWidget* parent, const QCursor& pointer, Weight weight,
               Qt::Alignment alignment, const QString& toolTip = {});
};
