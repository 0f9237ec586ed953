#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <functional>

// Answers the modal dialogs that the code under test opens, in the order they appear, and
// records what each one showed. Queue the answers before the step that opens the dialogs;
// nested dialogs simply come next in the queue. A dialog that no answer was queued for is
// recorded as unexpected and closed, so a test never hangs on it. The newest script answers;
// an older one waits until the newer is gone.
class DialogScript : public QObject
{
public:
    struct Seen
    {
        QString kind; // "message", "prompt", or the dialog's objectName
        QString title;
        QString text;     // message text, or prompt label
        QString proposed; // prompt's proposed text
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;   // a message box's buttons, access keys left out
        QString defaultButton; // the one Enter presses
    };
    using Answer = std::function<void(QWidget*)>;

    DialogScript() : m_previous(s_active)
    {
        s_active = this;
        connect(&m_timer, &QTimer::timeout, this, &DialogScript::poll);
        m_timer.start(5);
    }
    ~DialogScript() override { s_active = m_previous; }

    DialogScript& then(Answer answer)
    {
        m_answers.push_back(std::move(answer));
        return *this;
    }
    // Leaves the dialogs of this objectName to the test (a progress dialog that shows or not,
    // depending on how long the work takes): neither recorded nor answered.
    DialogScript& leave(const QString& objectName)
    {
        m_left << objectName;
        return *this;
    }

    static Answer press(QMessageBox::StandardButton button)
    {
        return [button](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->button(button))
                box->button(button)->click();
            else
                w->close();
        };
    }
    // Clicks the message box's button of this text, access keys left out.
    static Answer click(const QString& text)
    {
        return [text](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                for (QAbstractButton* button : box->buttons()) {
                    if (button->text().remove(QLatin1Char('&')) == text) {
                        button->click();
                        return;
                    }
                }
            }
            w->close();
        };
    }
    // Ends the dialog without any of its buttons, as the end of its event loop does.
    static Answer endWithoutAnswer()
    {
        return [](QWidget* w) {
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->done(0);
            else
                w->close();
        };
    }
    static Answer type(const QString& text)
    {
        return [text](QWidget* w) {
            if (auto* dialog = qobject_cast<QInputDialog*>(w)) {
                dialog->setTextValue(text);
                dialog->accept();
            } else {
                w->close();
            }
        };
    }
    static Answer cancel()
    {
        return [](QWidget* w) {
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            else
                w->close();
        };
    }
    // Runs `fn` on the dialog, which must close it.
    static Answer with(std::function<void(QWidget*)> fn) { return fn; }

    const QList<Seen>& seen() const { return m_seen; }
    int unexpected() const { return m_unexpected; }
    bool done() const { return m_answers.empty(); }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (s_active != this || !modal || modal == m_current ||
            m_left.contains(modal->objectName()))
            return;
        m_current = modal;
        m_seen << describe(modal);
        if (m_answers.empty()) {
            ++m_unexpected;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            return;
        }
        Answer answer = std::move(m_answers.front());
        m_answers.pop_front();
        answer(modal);
    }

    static Seen describe(QWidget* w)
    {
        Seen seen;
        seen.title = w->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            seen.kind = QStringLiteral("message");
            seen.text = box->text();
            seen.icon = box->icon();
            for (QAbstractButton* button : box->buttons())
                seen.buttons << button->text().remove(QLatin1Char('&'));
            if (box->defaultButton())
                seen.defaultButton = box->defaultButton()->text().remove(QLatin1Char('&'));
        } else if (auto* prompt = qobject_cast<QInputDialog*>(w)) {
            seen.kind = QStringLiteral("prompt");
            seen.text = prompt->labelText();
            seen.proposed = prompt->textValue();
        } else {
            seen.kind = w->objectName();
        }
        return seen;
    }

    static inline DialogScript* s_active = nullptr;
    DialogScript* m_previous;
    QTimer m_timer;
    std::deque<Answer> m_answers;
    QPointer<QWidget> m_current;
    QList<Seen> m_seen;
    QStringList m_left;
    int m_unexpected = 0;
};

// The child of `parent` with this objectName; a missing one ends the test with its name.
template <typename T> T* Child(QObject* parent, const char* name)
{
    T* child = parent->findChild<T*>(QString::fromLatin1(name));
    if (!child)
        qFatal("no %s named \"%s\" in %s", T::staticMetaObject.className(), name,
               qPrintable(parent->objectName()));
    return child;
}
