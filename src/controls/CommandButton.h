#pragma once

#include <QPushButton>

// A button as the windows use it: Enter or Space presses it while it has the focus. Elsewhere
// in its window Enter presses it only when it is made the window's default button
// (setDefault); Qt's dialogs would otherwise pick the first button as a default of their own.
class CommandButton : public QPushButton
{
    Q_OBJECT

public:
    CommandButton(const QString& text, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
