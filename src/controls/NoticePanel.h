#pragma once

#include <QFrame>

// A panel of text that takes the keyboard focus, such as a notice over an empty list. While it
// has the focus a dotted frame lies around its labels' text; assistive technology reads it as
// one label named by its accessible name (see controls/Accessibility.h), not as a window.
class NoticePanel : public QFrame
{
    Q_OBJECT

public:
    explicit NoticePanel(QWidget* parent);

    // The text that its labels show, in their order.
    QString Text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
