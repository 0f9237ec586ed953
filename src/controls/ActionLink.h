#pragma once

#include "controls/ClickLabel.h"

// A command drawn as a hyperlink: blue, underlined Tahoma 8.25 (bold for links that create
// something) on a transparent background, with the pointer the window gives it. The whole box
// is the link. It takes the focus by Tab, shows a focus frame while it has it, and answers Enter
// and Space as a click; assistive technology finds a link named by its text that can be pressed
// (see controls/Accessibility.h).
class ActionLink : public ClickLabel
{
    Q_OBJECT

public:
    enum class Weight { Normal, Bold };

    ActionLink(const QString& text, QWidget* parent, const QCursor& pointer, Weight weight,
               Qt::Alignment alignment, const QString& toolTip = {});

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
