/*
 * Wraps QMessageBox and QInputDialog as blocking calls that return the person's answer as a value.
 * Each call builds its dialog on the stack, runs exec and reads the result before the dialog goes
 * away. An empty title falls back to the application's display name, and CR LF in message text
 * becomes a line feed. MsgBox checks the clicked button against the custom buttons it kept before
 * it maps the standard ones, and the line prompts return no value when they are not accepted.
 */
#include "controls/Dialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

QString titleOr(const QString& title)
{
    return title.isEmpty() ? QGuiApplication::applicationDisplayName() : title;
}

// Message boxes show plain text; the reports' CR LF are line breaks there.
QString displayText(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

} // namespace

MsgResult Dialogs::MsgBox(QWidget* parent, const QString& text, MsgStyle style,
                          const QString& title)
{
    QMessageBox box(parent);
    box.setWindowTitle(titleOr(title));
    box.setTextFormat(Qt::PlainText);
    box.setText(displayText(text));
    switch (style.icon) {
    case MsgIcon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MsgIcon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    // The custom buttons are kept so the answer can be told by pointer. For the other button sets
    // they stay null and so never match a non-null clicked button.
    QAbstractButton* keepBoth = nullptr;
    QAbstractButton* replace = nullptr;
    QAbstractButton* goBack = nullptr;
    switch (style.buttons) {
    case MsgButtons::YesNo: {
        QPushButton* yes = box.addButton(QMessageBox::Yes);
        QPushButton* no = box.addButton(QMessageBox::No);
        // MsgDefault::Second makes No the Enter button; Esc and the close box answer No either
        // way.
        box.setDefaultButton(style.defaultButton == MsgDefault::Second ? no : yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    }
    case MsgButtons::ReplaceKeepGoBack: {
        replace = box.addButton(QStringLiteral("&Replace"), QMessageBox::DestructiveRole);
        QPushButton* keep = box.addButton(QStringLiteral("&Keep Both"), QMessageBox::AcceptRole);
        goBack = box.addButton(QStringLiteral("&Go Back"), QMessageBox::RejectRole);
        keepBoth = keep;
        // Enter, Esc and the close box all keep both texts: nothing is lost, nothing replaced.
        box.setDefaultButton(keep);
        box.setEscapeButton(keep);
        break;
    }
    case MsgButtons::Ok:
        // The lone OK is the default button, so Enter answers it.
        box.setDefaultButton(box.addButton(QMessageBox::Ok));
        break;
    }
    box.exec();
    // A box that ended without a button (its event loop was told to quit: a signal, the end of
    // the session) has no clicked button: that is no answer at all, never a yes.
    QAbstractButton* clicked = box.clickedButton();
    if (!clicked)
        return MsgResult::None;
    if (clicked == replace)
        return MsgResult::Replace;
    if (clicked == keepBoth)
        return MsgResult::KeepBoth;
    if (clicked == goBack)
        return MsgResult::GoBack;
    // Only standard buttons reach this point; any one other than Yes, No or Ok counts as no
    // answer.
    switch (box.standardButton(clicked)) {
    case QMessageBox::Yes:
        return MsgResult::Yes;
    case QMessageBox::No:
        return MsgResult::No;
    case QMessageBox::Ok:
        return MsgResult::Ok;
    default:
        return MsgResult::None;
    }
}

namespace {

std::optional<QString> askLine(QWidget* parent, const QString& prompt, const QString& title,
                               const QString& proposed, QLineEdit::EchoMode echo)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(titleOr(title));
    dialog.setLabelText(prompt);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(echo);
    dialog.setTextValue(proposed);
    // Any result other than Accepted gives no value, whatever ended the dialog.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

} // namespace

std::optional<QString> Dialogs::InputBox(QWidget* parent, const QString& prompt,
                                         const QString& title, const QString& proposed)
{
    return askLine(parent, prompt, title, proposed, QLineEdit::Normal);
}

std::optional<QString> Dialogs::PasswordBox(QWidget* parent, const QString& prompt,
                                            const QString& title)
{
    return askLine(parent, prompt, title, {}, QLineEdit::Password);
}
