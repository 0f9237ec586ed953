/*
 * Shows error reports, message boxes and name prompts, each looked up as a row in the Reports
 * tables, filling the row's placeholders with the caller's subject and detail and handing text,
 * style and title to Dialogs.
 */
#include "windows/ErrorReport.h"

#include "controls/Dialogs.h"
#include "platform/RunError.h"

void ShowErrorReport(QWidget* parent, const QString& context, const RunError& error,
                     const QString& extra, const QString& title)
{
    Dialogs::MsgBox(parent, ErrorReportText(context, error, extra),
                    {MsgButtons::Ok, MsgIcon::Exclamation}, title);
}

// Maps one catching handler's report to its row and passes on the row's title and the report's
// extra text for this error.
void ShowErrorReport(QWidget* parent, Reports::Report report, const RunError& error,
                     const QString& subject)
{
    const Reports::ReportRow row = Reports::RowOf(report);
    // Only a context with a %1 takes the subject; a row naming no group or contact is shown as it
    // stands.
    const QString context =
        row.context.contains(QLatin1String("%1")) ? row.context.arg(subject) : row.context;
    ShowErrorReport(parent, context, error, Reports::ExtraTextOf(report, error), row.title);
}

MsgResult ShowMessage(QWidget* parent, Reports::Message message, const QString& subject,
                      const QString& detail)
{
    const Reports::MessageRow row = Reports::RowOf(message);
    // One pass, so that a name holding "%2" stays as it is.
    const QString text = row.text.contains(QLatin1String("%2"))   ? row.text.arg(subject, detail)
                         : row.text.contains(QLatin1String("%1")) ? row.text.arg(subject)
                                                                  : row.text;
    return Dialogs::MsgBox(parent, text, row.style, row.title);
}

std::optional<QString> AskName(QWidget* parent, Reports::Prompt prompt, const QString& proposed)
{
    const Reports::PromptRow row = Reports::RowOf(prompt);
    // An empty proposal falls back to the row's own proposed name.
    return Dialogs::InputBox(parent, row.prompt, row.title,
                             proposed.isEmpty() ? row.proposed : proposed);
}
