#include "platform/Accessibility.h"

#include "platform/ActionLink.h"

#include <QAccessibleWidget>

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

QAccessibleInterface* accessibleFor(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String(ActionLink::staticMetaObject.className()))
        return new AccessibleActionLink(static_cast<ActionLink*>(object));
    // A window made straight from a plain widget (the main window) is a frame, not a client
    // area; dialogs and Qt's own windows already say what they are.
    auto* widget = static_cast<QWidget*>(object);
    const QMetaObject* own = object->metaObject();
    if (widget->isWindow() && className == QLatin1String(own->className()) &&
        own->superClass() == &QWidget::staticMetaObject)
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

} // namespace

void Accessibility::Install()
{
    QAccessible::installFactory(accessibleFor);
}
