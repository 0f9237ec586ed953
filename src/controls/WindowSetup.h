#pragma once

#include <QAction>
#include <QColor>
#include <QKeySequence>
#include <QShortcut>
#include <QString>

#include <initializer_list>

class QWidget;
class QFont;

// How every window is laid out: sizes in twips, client areas of a fixed size.
namespace WindowSetup {

// Fixes the window's client area to the given size; it cannot be resized.
void SetClientSize(QWidget* window, int widthTwips, int heightTwips);
void CenterOnScreen(QWidget* window);
// Places the client area's top left corner at the given point of the screen.
void MoveClientTo(QWidget* window, int leftTwips, int topTwips);
// Places a control inside its parent's client area.
void Place(QWidget* control, int left, int top, int width, int height);
void SetBackground(QWidget* widget, const QColor& color);
void SetTextColor(QWidget* widget, const QColor& color);

// A window of its own in the task bar, though it has an owner to stay with: a normal window,
// not one that window managers and task bars take for the owner's dialog. Give the window
// Qt::Window rather than Qt::Dialog, and call this once its flags are set.
void ShowInTaskBar(QWidget* window);
// A window that the task bar leaves out: it says so (_NET_WM_STATE_SKIP_TASKBAR), beside being
// its owner's dialog. Call once its flags are set.
void KeepOutOfTaskBar(QWidget* window);

// Gives a control its name, which is also its objectName, so tests and tools find it.
template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Calls `handler` of `window` when one of `keys` is pressed anywhere in the window.
template <typename W, typename F>
void OnKeys(W* window, std::initializer_list<QKeySequence> keys, F handler)
{
    for (const QKeySequence& key : keys)
        QObject::connect(new QShortcut(key, window), &QShortcut::activated, window, handler);
}

// A command of `window` reached by its keys anywhere in the window, and offered by menus.
template <typename W, typename F>
QAction* AddCommand(W* window, const QString& text, const QKeySequence& keys, F handler)
{
    auto* command = new QAction(text, window);
    command->setShortcut(keys);
    command->setShortcutContext(Qt::WindowShortcut);
    window->addAction(command);
    QObject::connect(command, &QAction::triggered, window, handler);
    return command;
}

} // namespace WindowSetup
