/*
 * Maps each Report, Message, Prompt, Printing and Transfer value to its fixed texts, box style and
 * title through switches that cover every enumerator. It also builds the longer texts: the error
 * report body and the account of an import. Import results flow from an ImportSummary through
 * ImportProblemLines, which picks and formats the problem lines, into ImportSummaryText. That
 * function adds the counts, cuts long problem lists short and names what was left out, while
 * ImportSummaryStyle picks the box's icon from the same summary.
 */
#include "reports/Reports.h"

#include "platform/DialogCodes.h"
#include "platform/FileName.h"
#include "platform/RunError.h"
#include "store/ContactImport.h"

#include <QFileInfo>

namespace {
// The title shared by most rows; OpenContact and AddContact leave theirs empty instead.
const QString kErrorTitle = QStringLiteral("Quillbox Error");
// Line breaks in these texts are CR LF, like the breaks written into the message rows below.
const QString kCrLf = QStringLiteral("\r\n");
} // namespace

// Every enumerator has a case that returns, so control reaches the end only for a value outside
// the enum; Q_UNREACHABLE marks that as impossible.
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
        // Returned with %1 unfilled: RowOf only picks the text, and the name is put in by whoever
        // shows it.
        return {QStringLiteral("The contact group \"%1\" could not be opened."), kErrorTitle};
    case Report::SaveContact:
        return {QStringLiteral("The contact \"%1\" could not be saved. Its text stays in this "
                               "window, so nothing you typed is lost: you can copy it, or try "
                               "again."),
                kErrorTitle};
    case Report::PrintContact:
        return {QStringLiteral("The contact \"%1\" could not be printed."), kErrorTitle};
    case Report::PrintGroup:
        return {QStringLiteral("The contact group \"%1\" could not be printed."), kErrorTitle};
    case Report::SaveSetting:
        return {QStringLiteral("Quillbox could not save that the new group information has been "
                               "shown:"),
                kErrorTitle};
    case Report::ExportGroup:
        return {QStringLiteral("The contact group \"%1\" could not be exported."), kErrorTitle};
    case Report::ExportContact:
        return {QStringLiteral("The contact \"%1\" could not be exported."), kErrorTitle};
    case Report::UndoDelete:
        return {QStringLiteral("\"%1\" could not be brought back from the trash."), kErrorTitle};
    case Report::OutOfMemory:
        return {QStringLiteral("Quillbox ran out of memory: what it was doing was not done."),
                kErrorTitle};
    }
    Q_UNREACHABLE();
}

// Each row pairs its text with a button set, an icon and a title; only CloseUnsaved also names a
// default button.
Reports::MessageRow Reports::RowOf(Message message)
{
    switch (message) {
    case Message::NoGroupSelected:
        return {QStringLiteral("You do not have a group selcted. To select a group, click on its "
                               "name in the list. From the keyboard, press Tab until the list "
                               "has the focus, then choose the group with the arrow keys."),
                {MsgButtons::Ok, MsgIcon::Critical},
                kErrorTitle};
    case Message::NoContactSelected:
        return {QStringLiteral("You do not have a contact selected. To select a contact, click on "
                               "its name in the list. From the keyboard, press Tab until the list "
                               "has the focus, then choose the contact with the arrow keys."),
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
    case Message::ReplaceChangedContact:
        // Two CR LF pairs leave a blank line between the news and the question.
        return {QStringLiteral("The contact \"%1\" was changed outside this window after you "
                               "opened it.\r\n\r\nReplace it with the text in this window, keep "
                               "both (the text in this window is saved as a new contact beside "
                               "it), or go back to the window?"),
                {MsgButtons::ReplaceKeepGoBack, MsgIcon::Question},
                QString::fromLatin1(ApplicationTitle)};
    case Message::ReplaceReplacedContact:
        return {QStringLiteral("The contact \"%1\" was changed outside this window after you "
                               "opened it: it is now %2.\r\n\r\nReplace that with a card holding "
                               "the text in this window, keep both (the text in this window is "
                               "saved as a new contact beside it), or go back to the window?"),
                {MsgButtons::ReplaceKeepGoBack, MsgIcon::Question},
                QString::fromLatin1(ApplicationTitle)};
    // MsgDefault::Second makes the second button of the Yes/No pair the default one.
    case Message::CloseUnsaved:
        return {QStringLiteral("The contact \"%1\" could not be saved. Close this window without "
                               "saving, and lose the changes made in it?"),
                {MsgButtons::YesNo, MsgIcon::Exclamation, MsgDefault::Second},
                QString::fromLatin1(ApplicationTitle)};
    case Message::SavedBesideBusyContact:
        return {QStringLiteral("Another copy of Quillbox was saving in the group of the contact "
                               "\"%1\", so the text in this window was saved beside it as a new "
                               "contact, \"%2\"."),
                {MsgButtons::Ok, MsgIcon::Information},
                QString::fromLatin1(ApplicationTitle)};
    }
    Q_UNREACHABLE();
}

// Each prompt row holds the question, the box title and a proposed entry; among the three, only
// NewContact proposes one.
Reports::PromptRow Reports::RowOf(Prompt prompt)
{
    switch (prompt) {
    case Prompt::NewGroup:
        return {QStringLiteral("Type in the name you want to call the new contact group below:"),
                QStringLiteral("New Group"),
                {}};
    case Prompt::NewContact:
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

QString Reports::TextOf(Printing text)
{
    switch (text) {
    case Printing::PrintMenu:
        return QStringLiteral("Print...");
    case Printing::PrintGroupMenu:
        return QStringLiteral("Print Group...");
    case Printing::PreviewTitle:
        return QStringLiteral("Print %1");
    case Printing::LayoutLabel:
        // The & marks the letter Qt underlines and binds as the label's Alt shortcut.
        return QStringLiteral("&Layout:");
    case Printing::LayoutPagePerCard:
        return QStringLiteral("Each card on a page of its own");
    case Printing::LayoutList:
        return QStringLiteral("A compact list: each name, then its card");
    case Printing::PrintButton:
        return QStringLiteral("&Print...");
    case Printing::CloseButton:
        return QStringLiteral("&Close");
    }
    Q_UNREACHABLE();
}

QString Reports::TextOf(Transfer text)
{
    switch (text) {
    case Transfer::ImportMenu:
        return QStringLiteral("Import Contacts...");
    case Transfer::ImportNewGroupMenu:
        return QStringLiteral("Import Contacts into a New Group...");
    case Transfer::ExportGroupMenu:
        return QStringLiteral("Export Group...");
    case Transfer::ExportContactMenu:
        return QStringLiteral("Export Contact...");
    case Transfer::ImportTitle:
        return QStringLiteral("Import Contacts");
    case Transfer::ImportFilter:
        return QStringLiteral("vCard and CSV files (*.vcf *.vcard *.csv)");
    case Transfer::AllFilesFilter:
        return QStringLiteral("All files (*)");
    case Transfer::ExportGroupTitle:
        return QStringLiteral("Export Group");
    case Transfer::ExportContactTitle:
        return QStringLiteral("Export Contact");
    case Transfer::VCard3Filter:
        return QStringLiteral("vCard 3.0 (*.vcf)");
    case Transfer::VCard4Filter:
        return QStringLiteral("vCard 4.0 (*.vcf)");
    case Transfer::CsvFilter:
        return QStringLiteral("CSV, as Google Contacts (*.csv)");
    case Transfer::ProgressTitle:
        return QStringLiteral("Importing Contacts");
    case Transfer::ProgressReading:
        return QStringLiteral("Looking for contacts in the files...");
    case Transfer::ProgressImport:
        return QStringLiteral("Importing contacts into the group \"%1\"...");
    case Transfer::ProgressCancel:
        return QStringLiteral("Cancel");
    case Transfer::ProgressExportTitle:
        return QStringLiteral("Exporting Contacts");
    case Transfer::ProgressExport:
        return QStringLiteral("Exporting the contacts of \"%1\"...");
    case Transfer::NotAContactFile:
        return QStringLiteral("not a vCard (.vcf, .vcard) or CSV (.csv) file; not imported");
    case Transfer::UndoDeleteMenu:
        return QStringLiteral("Undo Delete");
    case Transfer::ProgressDeleteTitle:
        return QStringLiteral("Deleting Contact Group");
    case Transfer::ProgressDeleteGroup:
        return QStringLiteral("Deleting the contacts of the group \"%1\"...");
    case Transfer::ProgressOpenTitle:
        return QStringLiteral("Opening Contact");
    case Transfer::ProgressOpenContact:
        return QStringLiteral("Opening \"%1\"...");
    }
    Q_UNREACHABLE();
}

QString Reports::ExtraTextOf(Report report, const RunError& error)
{
    // Only a missing file during a group delete gets a hint, which points the user at the
    // selection in the list; every other pairing adds nothing.
    if (report == Report::DeleteGroup && error.number() == RunErrorNo::FileNotFound)
        return kCrLf + QStringLiteral("Make sure you have a contact group selected in the list.");
    return {};
}

QString ErrorReportText(const QString& context, const RunError& error, const QString& extra)
{
    // Example: context "Ctx", error 7 "Out of memory" and no extra text give "Ctx", two CR LF
    // pairs, then "Error No. 7: Out of memory".
    return context + kCrLf + kCrLf + QStringLiteral("Error No. ") +
           QString::number(error.number()) + QStringLiteral(": ") + error.description() + extra;
}

namespace {

// "1 contact", "12 contacts".
QString contacts(int count)
{
    return count == 1 ? QStringLiteral("1 contact") : QStringLiteral("%1 contacts").arg(count);
}

// Only exactly one takes "was"; zero, like many, takes "were".
QString wasOrWere(int count)
{
    return count == 1 ? QStringLiteral("was") : QStringLiteral("were");
}

// "a, b and c".
QString listed(const QStringList& items)
{
    // Zero items give an empty string and one item gives that item alone, so " and " only goes
    // between two or more.
    if (items.size() < 2)
        return items.join(QString());
    // Example: a, b, c joins to "a, b" and then " and c", with no comma before "and".
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           items.last();
}

// The problems the box lists before it says how many more there are.
constexpr int kProblemsShown = 10;

} // namespace

// Filters the summary's problems by kind and names each file as asked. For the Skipped and All
// lists, it then adds one line about the cards that could not be written.
QStringList ImportProblemLines(const ImportSummary& summary, ImportProblems which,
                               ImportFileShown file)
{
    QStringList lines;
    for (const ImportProblem& problem : summary.problems) {
        // Skipped keeps only problems that are not warnings, Warnings keeps only warnings, and All
        // keeps both.
        if ((which == ImportProblems::Skipped && problem.warning) ||
            (which == ImportProblems::Warnings && !problem.warning))
            continue;
        // AsGiven goes through FileName::ShownTyped; NameOnly keeps only the last path part, so
        // /tmp/list/a.vcf becomes a.vcf.
        const QString shown = file == ImportFileShown::AsGiven ? FileName::ShownTyped(problem.file)
                                                               : QFileInfo(problem.file).fileName();
        // The "warning: " prefix only matters when both kinds share one list; in the Warnings list
        // every line is already one.
        const QString what = which == ImportProblems::All && problem.warning
                                 ? QStringLiteral("warning: ") + problem.what
                                 : problem.what;
        lines << (problem.line > 0
                      ? QStringLiteral("%1, line %2: %3").arg(shown).arg(problem.line).arg(what)
                      : QStringLiteral("%1: %2").arg(shown, what));
    }
    // Only the first failure's reason is kept. Example: 3 failed cards give "3 cards could not be
    // written: " followed by that reason.
    if (which != ImportProblems::Warnings && summary.failed > 0)
        lines << QStringLiteral("%1 could not be written: %2")
                     .arg(summary.failed == 1 ? QStringLiteral("1 card")
                                              : QStringLiteral("%1 cards").arg(summary.failed),
                          summary.firstFailure);
    return lines;
}

QString ImportSummaryText(const QString& group, const ImportSummary& summary)
{
    QStringList lines;
    // An empty group name wins over the counts: no group exists, so neither the cancelled wording
    // nor the normal one applies.
    if (group.isEmpty())
        lines << QStringLiteral("No contacts could be imported; no group was made.");
    else if (summary.cancelled)
        lines << QStringLiteral("The import was cancelled. %1 %2 imported into the group \"%3\" "
                                "before it stopped.")
                     .arg(contacts(summary.imported), wasOrWere(summary.imported), group);
    else
        lines << QStringLiteral("%1 %2 imported into the group \"%3\".")
                     .arg(contacts(summary.imported), wasOrWere(summary.imported), group);
    if (summary.alreadyThere > 0)
        lines << QStringLiteral("%1 %2 already there.")
                     .arg(contacts(summary.alreadyThere), wasOrWere(summary.alreadyThere));
    // These cards were written by the import, then removed from the group by another program
    // before it ended.
    if (summary.vanished > 0)
        lines << QStringLiteral("%1 %2 imported but then deleted from the group by another "
                                "program while the import ran.")
                     .arg(contacts(summary.vanished), wasOrWere(summary.vanished));

    // A long list cut short.
    const auto problems = [&summary](ImportProblems which) {
        QStringList why = ImportProblemLines(summary, which, ImportFileShown::NameOnly);
        // Over ten lines, nine are kept and the tenth says how many are hidden, so a section never
        // passes ten lines; 15 lines keep 9 and add "and 6 more.".
        if (why.size() > kProblemsShown) {
            const qsizetype more = why.size() - (kProblemsShown - 1);
            why = why.mid(0, kProblemsShown - 1);
            why << QStringLiteral("and %1 more.").arg(more);
        }
        return why;
    };
    // An empty string before each section becomes a blank line once the lines are joined with CR
    // LF.
    if (const int skipped = summary.skipped(); skipped > 0)
        lines << QString() << QStringLiteral("%1 skipped:").arg(skipped)
              << problems(ImportProblems::Skipped);
    if (summary.warned())
        lines << QString() << QStringLiteral("Read with a guess; please check:")
              << problems(ImportProblems::Warnings);

    // Collects "N kind" phrases for the attached files that were not imported; listed() then joins
    // them into one sentence.
    QStringList leftOut;
    const auto kind = [&leftOut](int count, const char* one, const char* many) {
        if (count > 0)
            leftOut << QStringLiteral("%1 %2").arg(count).arg(
                QLatin1String(count == 1 ? one : many));
    };
    kind(summary.photos, "photo", "photos");
    kind(summary.logos, "logo", "logos");
    kind(summary.sounds, "sound", "sounds");
    kind(summary.keys, "key", "keys");
    // Whatever leftOut counts beyond photos, logos, sounds and keys is named as other files; a
    // remainder of zero or less adds no phrase.
    kind(summary.leftOut - summary.photos - summary.logos - summary.sounds - summary.keys,
         "other file", "other files");
    // The verb agrees with the total left out: 2 photos and 1 sound give "2 photos and 1 sound
    // were not imported.".
    if (!leftOut.isEmpty())
        lines << QString()
              << QStringLiteral("%1 %2 not imported.")
                     .arg(listed(leftOut), wasOrWere(summary.leftOut));
    // The lines are joined with CR LF, like the other texts in this file.
    return lines.join(QStringLiteral("\r\n"));
}

MsgStyle ImportSummaryStyle(const ImportSummary& summary)
{
    // Information only when nothing was skipped, read from a guess or removed meanwhile, and at
    // least one contact is in the group, whether imported now or already there. An import that
    // found every card already there therefore still counts as all well.
    const bool allWell = summary.skipped() == 0 && !summary.warned() && summary.vanished == 0 &&
                         summary.imported + summary.alreadyThere > 0;
    return {MsgButtons::Ok, allWell ? MsgIcon::Information : MsgIcon::Exclamation};
}
