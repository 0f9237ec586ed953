#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

// A control's context menu, asked for however a person asks for it: the right button, the Menu
// key (which the platform turns into a context menu event) or Shift+F10. Requested says where
// the menu belongs: at the pointer for the mouse; for the keyboard, at a list's selected entry,
// or at the control's top left corner.
class ContextMenuRequest : public QObject
{
    Q_OBJECT

public:
    // Watches `control`, and the viewport of a list or a text box.
    explicit ContextMenuRequest(QWidget* control);

signals:
    void Requested(const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPoint keyboardPos() const;

    QWidget* m_control;
};
