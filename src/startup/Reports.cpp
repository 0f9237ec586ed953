/*
 * Holds the texts of the program's reports, messages and prompts as rows chosen by enum in a
 * switch, and builds the text of an error report. Each RowOf has one case per enumerator and ends
 * in Q_UNREACHABLE, so a new enumerator needs its own case here. Line breaks inside texts are CR
 * LF. The names callers fill in appear as %1, and in one message also as %2.
 */
#include "startup/Reports.h"

#include "platform/DialogCodes.h"
#include "platform/RunError.h"

namespace {
// The title shared by most reports and by the messages that tell of a mistake.
const QString kErrorTitle = QStringLiteral("Quillbox Error");
// The line break used inside the texts, as in the literal texts below.
const QString kCrLf = QStringLiteral("\r\n");
} // namespace

Reports::ReportRow Reports::RowOf(Report report)
{
    // The texts are the program's own, spelling included.
    switch (report) {
    case Report::LoadGroups:
        return {QStringLiteral("An error has occured loading the Quillbox groups list:"),
                kErrorTitle};
    case Report::CreateGroup:
        return {QStringLiteral("An error has occured when trying to create the new file for the "
                               "group."),
                kErrorTitle};
    case Report::DeleteGroup:
        return {QStringLiteral("An error has occurued trying to delete the file that contains "
                               "information for that group:"),
                kErrorTitle};
    case Report::OpenContact:
        // OpenContact and AddContact carry an empty title; what the box shows then is up to
        // Dialogs.
        return {QStringLiteral("An error has occured trying to open the selected contact group."),
                {}};
    case Report::AddContact:
        return {QStringLiteral("An error has occured trying to create a new contact in this "
                               "contact group."),
                {}};
    case Report::RenameContact:
        return {QStringLiteral("An error has occured renaming the file that stores the "
                               "information for this contact."),
                kErrorTitle};
    case Report::DeleteContact:
        return {QStringLiteral("An error has occured deleting this contact."), kErrorTitle};
    case Report::OpenGroup:
        // ShowErrorReport puts its subject, the group's name, into %1.
        return {QStringLiteral("The contact group \"%1\" could not be opened."), kErrorTitle};
    case Report::SaveContact:
        // %1 is the contact's name.
        return {QStringLiteral("The contact \"%1\" could not be saved. Its text stays in this "
                               "window, so nothing you typed is lost: you can copy it, or try "
                               "again."),
                kErrorTitle};
    case Report::PrintContact:
        return {QStringLiteral("The contact \"%1\" could not be printed."), kErrorTitle};
    case Report::SaveSetting:
        return {QStringLiteral("Quillbox could not save that the new group information has been "
                               "shown:"),
                kErrorTitle};
    }
    Q_UNREACHABLE();
}

Reports::MessageRow Reports::RowOf(Message message)
{
    switch (message) {
    case Message::NoGroupSelected:
        return {QStringLiteral("You do not have a group selcted. To select a group, click on its "
                               "name in the list."),
                {MsgButtons::Ok, MsgIcon::Critical},
                kErrorTitle};
    case Message::ConfirmDeleteGroup:
        return {QStringLiteral("Are you sure you want to delete the selected contact group? "
                               "Deleting it will delete all contacts inside it."),
                {MsgButtons::YesNo, MsgIcon::Question},
                QStringLiteral("Quillbox: Delete Contact Group?")};
    case Message::ConfirmDeleteContact:
        return {QStringLiteral("Are you sure you want to remove the selected contact from this "
                               "contact group?"),
                {MsgButtons::YesNo, MsgIcon::Question},
                QStringLiteral("Remove Contact")};
    case Message::NoPrinter:
        return {QStringLiteral("There is no printer to print on. Install a printer, then try "
                               "again."),
                {MsgButtons::Ok, MsgIcon::Exclamation},
                kErrorTitle};
    // These messages use the application title and offer a choice; ShowMessage returns what
    // Dialogs::MsgBox gives back for the button pressed.
    case Message::ReplaceChangedContact:
        return {QStringLiteral("The contact \"%1\" was changed outside this window after you "
                               "opened it.\r\n\r\nReplace it with the text in this window, keep "
                               "both (the text in this window is saved as a new contact beside "
                               "it), or go back to the window?"),
                {MsgButtons::ReplaceKeepGoBack, MsgIcon::Question},
                QString::fromLatin1(ApplicationTitle)};
    case Message::ReplaceReplacedContact:
        // %1 is the contact as opened and %2 what it is now; ShowMessage's subject goes only into
        // %1.
        return {QStringLiteral("The contact \"%1\" was changed outside this window after you "
                               "opened it: it is now %2.\r\n\r\nReplace that with a card holding "
                               "the text in this window, keep both (the text in this window is "
                               "saved as a new contact beside it), or go back to the window?"),
                {MsgButtons::ReplaceKeepGoBack, MsgIcon::Question},
                QString::fromLatin1(ApplicationTitle)};
    case Message::CloseUnsaved:
        return {QStringLiteral("The contact \"%1\" could not be saved. Close this window without "
                               "saving, and lose the changes made in it?"),
                {MsgButtons::YesNo, MsgIcon::Exclamation, MsgDefault::Second},
                QString::fromLatin1(ApplicationTitle)};
    }
    Q_UNREACHABLE();
}

Reports::PromptRow Reports::RowOf(Prompt prompt)
{
    switch (prompt) {
    case Prompt::NewGroup:
        // No proposed name of its own: AskName then offers the caller's, or none.
        return {QStringLiteral("Type in the name you want to call the new contact group below:"),
                QStringLiteral("New Group"),
                {}};
    case Prompt::NewContact:
        // The only prompt with a name of its own to propose, used when AskName is given none.
        return {QStringLiteral("Type the name of the person (contact) you want to add below:"),
                QStringLiteral("New Contact in Quillbox Contact Group"),
                QStringLiteral("New Contact")};
    case Prompt::RenameContact:
        return {QStringLiteral("Please type the new name you want to give the contact:"),
                QStringLiteral("Rename Contact"),
                {}};
    }
    Q_UNREACHABLE();
}

QString Reports::ExtraTextOf(Report report, const RunError& error)
{
    // Only a DeleteGroup that fails with FileNotFound gets a hint, on a line of its own; every
    // other pair gets an empty string, which adds nothing to the report.
    if (report == Report::DeleteGroup && error.number() == RunErrorNo::FileNotFound)
        return kCrLf + QStringLiteral("Make sure you have a contact group selected in the list.");
    return {};
}

QString ErrorReportText(const QString& context, const RunError& error, const QString& extra)
{
    // The context, a blank line, then "Error No. " with the error's number, ": " and its
    // description, then `extra` as given, which therefore brings its own line break, as
    // ExtraTextOf's does.
    return context + kCrLf + kCrLf + QStringLiteral("Error No. ") +
           QString::number(error.number()) + QStringLiteral(": ") + error.description() + extra;
}
