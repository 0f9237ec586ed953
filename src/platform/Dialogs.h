#pragma once

#include "platform/DialogCodes.h"

#include <QString>

class QWidget;

// The standard dialogs, modal over the active window.
namespace Dialogs {

// Shows `text` with the buttons and icon of `style` (see MsgStyle); the first button is the
// default unless the style names the second. An empty title shows the application title. Returns a
// MsgResult.
int MsgBox(const QString& text, int style, const QString& title = {});

// A one-line prompt with a proposed answer; cancelling gives empty text.
QString InputBox(const QString& prompt, const QString& title, const QString& proposed = {});

} // namespace Dialogs
