#pragma once

#include "platform/DialogCodes.h"

#include <QString>

class QWidget;

// The standard dialogs, modal over `parent`.
namespace Dialogs {

// Shows `text` with the buttons and icon of `style`. An empty title shows the application's
// display name.
MsgResult MsgBox(QWidget* parent, const QString& text, MsgStyle style, const QString& title = {});

// A one-line prompt with a proposed answer; cancelling gives empty text.
QString InputBox(QWidget* parent, const QString& prompt, const QString& title,
                 const QString& proposed = {});

} // namespace Dialogs
