/*
 * Shows the standard Qt dialogs modally through exec. Each dialog is built on the stack, titled
 * through titleOr, and read back after it closes. MsgBox maps the style's icon and button set onto
 * QMessageBox and turns the clicked standard button into a MsgResult; InputBox returns the text
 * only when the dialog was accepted.
 */
#include "platform/Dialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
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
    case MsgIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    if (style.buttons == MsgButtons::YesNo) {
        QPushButton* yes = box.addButton(QMessageBox::Yes);
        QPushButton* no = box.addButton(QMessageBox::No);
        // Enter presses No only when the style asks for the second button; otherwise it presses
        // Yes.
        box.setDefaultButton(style.defaultButton == MsgDefault::Second ? no : yes);
        // Escape answers No.
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setDefaultButton(box.addButton(QMessageBox::Ok));
    }
    // Exec's return value is not used; the answer is read from the button that was clicked.
    box.exec();
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes:
        return MsgResult::Yes;
    case QMessageBox::No:
        return MsgResult::No;
    // Every other case, the Ok button included, gives Ok.
    default:
        return MsgResult::Ok;
    }
}

QString Dialogs::InputBox(QWidget* parent, const QString& prompt, const QString& title,
                          const QString& proposed)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(titleOr(title));
    dialog.setLabelText(prompt);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(proposed);
    // A cancelled dialog and an accepted empty answer both give empty text, so callers cannot tell
    // them apart.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.textValue();
}
