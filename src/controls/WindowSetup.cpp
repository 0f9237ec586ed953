#include "controls/WindowSetup.h"

#include "controls/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#if defined(QUILLBOX_HAVE_XCB)
#include <xcb/xcb.h>
#endif

#include <cstdlib>
#include <cstring>
#include <memory>

void WindowSetup::SetClientSize(QWidget* window, int widthTwips, int heightTwips)
{
    window->setFixedSize(Px(widthTwips), Px(heightTwips));
}

void WindowSetup::CenterOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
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
    widget->setAutoFillBackground(true);
}

void WindowSetup::SetTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

void WindowSetup::ShowInTaskBar(QWidget* window)
{
    // Qt makes every window with a parent transient for it, and task bars leave a transient
    // window out as its owner's dialog. The owner stays the widget's parent for all else.
    window->winId();
    if (QWindow* handle = window->windowHandle())
        handle->setTransientParent(nullptr);
}

void WindowSetup::KeepOutOfTaskBar(QWidget* window)
{
    window->winId();
#if defined(QUILLBOX_HAVE_XCB)
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return; // another platform: its dialogs stay out of its task bar by themselves
    const auto atom = [connection](const char* name) -> xcb_atom_t {
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    const xcb_atom_t state = atom("_NET_WM_STATE");
    const xcb_atom_t skipTaskBar = atom("_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipTaskBar == XCB_ATOM_NONE)
        return;
    // Set before the window is first mapped, where the window manager reads it; Qt adds its own
    // states to the ones it finds there rather than replacing them.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, xcb_window_t(window->winId()), state,
                        XCB_ATOM_ATOM, 32, 1, &skipTaskBar);
    xcb_flush(connection);
#endif
}
