#pragma once

#include "platform/ClickLabel.h"

// A command drawn as a hyperlink: blue, underlined Tahoma 8.25 (bold for links that create
// something) on a transparent background, with the pointing-hand pointer. The whole box is the
// link. Links take no keyboard focus and have no access key.
class ActionLink : public ClickLabel
{
    Q_OBJECT

public:
    enum class Weight { Normal, Bold };

    ActionLink(const QString& text, QWidget* parent, Weight weight, Qt::Alignment alignment,
               const QString& toolTip = {});

    // The pointer shown over links: 32 by 32, monochrome, the fingertip at column 4, row 0.
    static QCursor Pointer();
};
