#pragma once

#include <QLabel>

// A label as the windows use it: a fixed box without border whose plain text starts at the top,
// wraps at word boundaries and is cut at the bottom. It reports clicks and double-clicks.
class ClickLabel : public QLabel
{
    Q_OBJECT

public:
    ClickLabel(const QString& text, QWidget* parent, Qt::Alignment alignment = Qt::AlignLeft);

signals:
    void Click();
    void DblClick();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};
