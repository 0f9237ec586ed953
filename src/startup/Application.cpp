#include "startup/Application.h"

#include "platform/RunError.h"
#include "windows/ErrorReport.h"

#include <QPointer>
#include <QWidget>

#include <new>

bool Application::notify(QObject* receiver, QEvent* event)
{
    const QPointer<QObject> guard(receiver);
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        // What the handler held is given back by now: there is room to say so.
        QWidget* window = guard && guard->isWidgetType()
                              ? static_cast<QWidget*>(guard.data())->window()
                              : nullptr;
        ShowErrorReport(window, Reports::Report::OutOfMemory,
                        RunError::fromNumber(RunErrorNo::OutOfMemory));
        return false;
    }
}
