/*
 * Turns the rows that Reports keeps into dialogs. Each function looks up its row by enum and puts
 * the subject into the row's %1 when the text has one. It then hands the text, style and title to
 * Dialogs; an error report also appends the extra text that Reports gives for that report and
 * error.
 */
#include "startup/ErrorReport.h"

#include "platform/Dialogs.h"
#include "platform/RunError.h"

void ShowErrorReport(const QString& context, const RunError& error, const QString& extra,
                     const QString& title)
{
    Dialogs::MsgBox(ErrorReportText(context, error, extra), MsgStyle::Exclamation, title);
}

void ShowErrorReport(Reports::Report report, const RunError& error, const QString& subject)
{
    const Reports::ReportRow row = Reports::RowOf(report);
    const QString context =
        row.context.contains(QLatin1String("%1")) ? row.context.arg(subject) : row.context;
    ShowErrorReport(context, error, Reports::ExtraTextOf(report, error), row.title);
}

int ShowMessage(Reports::Message message, const QString& subject)
{
    const Reports::MessageRow row = Reports::RowOf(message);
    const QString text = row.text.contains(QLatin1String("%1")) ? row.text.arg(subject) : row.text;
    return Dialogs::MsgBox(text, row.style, row.title);
}

QString AskName(Reports::Prompt prompt, const QString& proposed)
{
    const Reports::PromptRow row = Reports::RowOf(prompt);
    // An empty `proposed` falls back to the row's own proposed name, which may itself be empty.
    return Dialogs::InputBox(row.prompt, row.title, proposed.isEmpty() ? row.proposed : proposed);
}
