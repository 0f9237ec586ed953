#pragma once

#include <optional>

#include "reports/Reports.h"

class QWidget;
class RunError;

// Every box is modal over `parent`, the window whose action shows it.

// Shows the error report in a message box with the exclamation icon and an OK button.
void ShowErrorReport(QWidget* parent, const QString& context, const RunError& error,
                     const QString& extra, const QString& title);

// The report of one catching handler, by its row; `subject` names the group or contact in the
// rows that name one.
void ShowErrorReport(QWidget* parent, Reports::Report report, const RunError& error,
                     const QString& subject = {});

// The message boxes and prompts, by their rows; `subject` names the contact in the rows that
// name one, and `detail` what a card has become in the row that says it.
MsgResult ShowMessage(QWidget* parent, Reports::Message message, const QString& subject = {},
                      const QString& detail = {});
// The name typed; nothing when the prompt was cancelled, which ends the action quietly.
std::optional<QString> AskName(QWidget* parent, Reports::Prompt prompt,
                               const QString& proposed = {});
