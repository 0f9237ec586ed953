#pragma once

#include "startup/Reports.h"

class RunError;

// Shows the error report in a message box with the exclamation icon and an OK button.
void ShowErrorReport(const QString& context, const RunError& error, const QString& extra,
                     const QString& title);

// The report of one catching handler, by its row; `subject` names the group or contact in the
// rows that name one.
void ShowErrorReport(Reports::Report report, const RunError& error, const QString& subject = {});

// The message boxes and prompts, by their rows; `subject` names the contact in the rows that
// name one.
int ShowMessage(Reports::Message message, const QString& subject = {});
QString AskName(Reports::Prompt prompt, const QString& proposed = {});
