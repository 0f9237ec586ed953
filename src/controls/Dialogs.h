#pragma once

#include <optional>

#include "platform/DialogCodes.h"

#include <QString>

class QWidget;

// The standard dialogs, modal over `parent`.
namespace Dialogs {

// Shows `text` with the buttons and icon of `style`. An empty title shows the application's
// display name.
MsgResult MsgBox(QWidget* parent, const QString& text, MsgStyle style, const QString& title = {});

// A one-line prompt with a proposed answer; nothing when it is cancelled (Cancel, Esc, the close
// box), which is not the empty text of OK on an empty box.
std::optional<QString> InputBox(QWidget* parent, const QString& prompt, const QString& title,
                                const QString& proposed = {});

// The same, for a password: what is typed is not shown, and nothing is proposed.
std::optional<QString> PasswordBox(QWidget* parent, const QString& prompt, const QString& title);
} // namespace Dialogs
