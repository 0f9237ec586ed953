/*
 * Sizes, centres and places widgets from measures given in twips. Background and text colours are
 * set by changing a copy of the widget's palette and setting it back.
 */
#include "platform/WindowSetup.h"

#include "platform/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void WindowSetup::SetClientSize(QWidget* window, int widthTwips, int heightTwips)
{
    window->setFixedSize(Px(widthTwips), Px(heightTwips));
}

void WindowSetup::CenterOnScreen(QWidget* window)
{
    // A window not yet shown may have no screen, so the primary screen stands in; with no screen
    // at all, nothing moves.
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // Example: a 1920x1080 screen at (0,0) and a 400x300 window give a top-left corner of (760,
    // 390).
    window->setGeometry(QRect(area.x() + (area.width() - window->width()) / 2,
                              area.y() + (area.height() - window->height()) / 2, window->width(),
                              window->height()));
}

void WindowSetup::MoveClientTo(QWidget* window, int leftTwips, int topTwips)
{
    window->setGeometry(QRect(QPoint(Px(leftTwips), Px(topTwips)), window->size()));
}

void WindowSetup::Place(QWidget* control, int left, int top, int width, int height)
{
    control->setGeometry(TwipsRect(left, top, width, height));
}

void WindowSetup::SetBackground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    // Without autofill, the Window colour is not painted behind a child widget.
    widget->setAutoFillBackground(true);
}

void WindowSetup::SetTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}
