#include "controls/Accessibility.h"

#include "controls/ActionLink.h"
#include "controls/NoticePanel.h"

#include <QAccessibleWidget>
#include <QDialog>
#include <QFocusFrame>
#include <QMenu>

#include <algorithm>
#include <utility>

namespace {

// A link with its text as its name, and a press action that clicks it.
class AccessibleActionLink : public QAccessibleWidget
{
public:
    explicit AccessibleActionLink(ActionLink* link)
        : QAccessibleWidget(link, QAccessible::Link, link->text())
    {
        addControllingSignal(QStringLiteral("Click()"));
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return link()->text();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override
    {
        // Queued: a click that opens a question runs its own event loop, and the assistive
        // technology waiting for this call to return would wait until the question is answered.
        if (actionName == pressAction() && link()->isEnabled())
            QMetaObject::invokeMethod(link(), &ClickLabel::Click, Qt::QueuedConnection);
        else
            QAccessibleWidget::doAction(actionName);
    }

    QStringList keyBindingsForAction(const QString& actionName) const override
    {
        return actionName == pressAction() ? QStringList{QStringLiteral("Space")}
                                           : QAccessibleWidget::keyBindingsForAction(actionName);
    }

private:
    ActionLink* link() const { return static_cast<ActionLink*>(widget()); }
};

// A panel of text that takes the focus is one label. Its labels are not listed again inside it:
// a screen reader would read the same text twice.
class AccessibleNotice : public QAccessibleWidget
{
public:
    explicit AccessibleNotice(NoticePanel* panel)
        : QAccessibleWidget(panel, QAccessible::StaticText)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && own.isEmpty())
            return static_cast<NoticePanel*>(widget())->Text();
        return own;
    }

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

// One of the program's windows, whose controls a screen reader meets in the order the eye does:
// top to bottom, and left to right along a line. Qt lists them in stacking order, which places a
// control raised over another (a notice over a list, a label over one beneath it) out of order.
class AccessibleWindow : public QAccessibleWidget
{
public:
    AccessibleWindow(QWidget* window, QAccessible::Role role) : QAccessibleWidget(window, role) {}

    int childCount() const override { return int(controls().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> all = controls();
        if (index < 0 || index >= all.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(all[index]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        QObject* object = child ? child->object() : nullptr;
        if (!object || !object->isWidgetType())
            return -1;
        return int(controls().indexOf(static_cast<QWidget*>(object)));
    }

    // What lies under a point is still the control on top there.
    QAccessibleInterface* childAt(int x, int y) const override
    {
        QWidget* hit = widget()->childAt(widget()->mapFromGlobal(QPoint(x, y)));
        while (hit && hit->parentWidget() != widget())
            hit = hit->parentWidget();
        return hit ? QAccessible::queryAccessibleInterface(hit) : nullptr;
    }

private:
    // The controls Qt itself would list, in reading order.
    QList<QWidget*> controls() const
    {
        QList<QWidget*> all;
        for (QObject* object : widget()->children()) {
            auto* control = qobject_cast<QWidget*>(object);
            if (control && !control->isWindow() && !qobject_cast<QFocusFrame*>(control) &&
                !qobject_cast<QMenu*>(control) &&
                control->objectName() != QLatin1String("qt_rubberband"))
                all << control;
        }
        std::stable_sort(all.begin(), all.end(), [](const QWidget* a, const QWidget* b) {
            return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
        });
        return all;
    }
};

QAccessibleInterface* accessibleFor(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String(ActionLink::staticMetaObject.className()))
        return new AccessibleActionLink(static_cast<ActionLink*>(object));
    if (className == QLatin1String(NoticePanel::staticMetaObject.className()))
        return new AccessibleNotice(static_cast<NoticePanel*>(object));
    // The program's own windows, made straight from a plain widget (the main window, a frame
    // rather than a client area) or a dialog. Qt's own dialogs, whose names all start with a Q,
    // keep what Qt says of them (a message box's text, an input dialog's parts).
    auto* widget = static_cast<QWidget*>(object);
    const QMetaObject* own = object->metaObject();
    if (!widget->isWindow() || className != QLatin1String(own->className()) ||
        className.startsWith(QLatin1Char('Q')))
        return nullptr;
    if (own->superClass() == &QWidget::staticMetaObject)
        return new AccessibleWindow(widget, QAccessible::Window);
    if (own->superClass() == &QDialog::staticMetaObject)
        return new AccessibleWindow(widget, QAccessible::Dialog);
    return nullptr;
}

} // namespace

void Accessibility::Install()
{
    QAccessible::installFactory(accessibleFor);
}
