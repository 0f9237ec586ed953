#pragma once

#include "platform/DialogCodes.h"

#include <QString>
#include <QStringList>

class RunError;

// Every error report, message and prompt the program shows, as data; windows pick a row.
namespace Reports {

inline constexpr const char* ApplicationTitle = "Quillbox";

enum class Report {
    LoadGroups,
    CreateGroup,
    DeleteGroup,
    OpenContact,
    AddContact,
    RenameContact,
    DeleteContact,
    // Failures that the original program left uncaught; their context names the group or
    // contact in place of "%1".
    OpenGroup,
    SaveContact,
    PrintContact,
    PrintGroup,
    SaveSetting,
    // Exporting from the windows; the context names the group or contact.
    ExportGroup,
    ExportContact,
    // Bringing back a deleted group or contact; the context names it.
    UndoDelete,
    // Any action that ran out of memory where its own handler did not say so.
    OutOfMemory,
};

struct ReportRow
{
    QString context;
    QString title; // empty: the message box shows the application title
};

// The rows after NoPrinter name the contact in place of "%1"; ReplaceReplacedContact says what
// the card has become in place of "%2", SavedBesideBusyContact the name the text was saved under.
enum class Message {
    NoGroupSelected,
    NoContactSelected,
    ConfirmDeleteGroup,
    ConfirmDeleteContact,
    NoPrinter,
    ReplaceChangedContact,
    ReplaceReplacedContact,
    CloseUnsaved,
    SavedBesideBusyContact,
};

struct MessageRow
{
    QString text;
    MsgStyle style;
    QString title;
};

enum class Prompt { NewGroup, NewContact, RenameContact };

struct PromptRow
{
    QString prompt;
    QString title;
    QString proposed; // empty for the rename prompt, which proposes the contact's name
};

// The words of importing and exporting contacts in the windows: menu entries, file dialogs and
// progress, the progress of a long delete and of opening a large card. ProgressImport and
// ProgressDeleteGroup name the group in place of "%1", ProgressOpenContact the contact,
// ProgressExport the group or contact.
enum class Transfer {
    ImportMenu,
    ImportNewGroupMenu,
    ExportGroupMenu,
    ExportContactMenu,
    ImportTitle,
    ImportFilter,
    AllFilesFilter,
    ExportGroupTitle,
    ExportContactTitle,
    VCard3Filter,
    VCard4Filter,
    CsvFilter,
    ProgressTitle,
    ProgressReading,
    ProgressImport,
    ProgressCancel,
    ProgressExportTitle,
    ProgressExport,
    NotAContactFile,
    ProgressDeleteTitle,
    ProgressDeleteGroup,
    ProgressOpenTitle,
    ProgressOpenContact,
    UndoDeleteMenu,
};

// The words of printing with a choice: the menu entries, and the preview window where the
// printer and, for a group, the layout are chosen. PreviewTitle names the contact or group in
// place of "%1".
enum class Printing {
    PrintMenu,
    PrintGroupMenu,
    PreviewTitle,
    LayoutLabel,
    LayoutPagePerCard,
    LayoutList,
    PrintButton,
    CloseButton,
};

ReportRow RowOf(Report report);
QString TextOf(Printing text);
QString TextOf(Transfer text);
MessageRow RowOf(Message message);
PromptRow RowOf(Prompt prompt);

// The extra text a report adds after the error's description for this error, usually none.
QString ExtraTextOf(Report report, const RunError& error);

} // namespace Reports

// The context line, CR LF twice, "Error No. ", the number, ": ", the description, the extra text.
QString ErrorReportText(const QString& context, const RunError& error, const QString& extra);

struct ImportSummary;

// The problems of an import, a line each: "FILE, line N: what" or "FILE: what", then how many
// cards could not be written and why. Skipped: what was not imported; Warnings: what was read
// from a guess; All: both, in the order met, a warning's words after "warning: ". The file is
// named as it was given (the command line), or by its name alone (a box, where a long path
// would crowd the lines).
enum class ImportProblems { Skipped, Warnings, All };
enum class ImportFileShown { AsGiven, NameOnly };
QStringList ImportProblemLines(const ImportSummary& summary, ImportProblems which,
                               ImportFileShown file);

// What an import in the windows ends with: how many contacts went into the group `group`, how
// many were there already, what was skipped and why (file and line; a long list is cut short),
// and what was left out. `group` is empty when nothing could be read and no group was made.
QString ImportSummaryText(const QString& group, const ImportSummary& summary);

// The box that shows it: an exclamation when anything was skipped or nothing imported.
MsgStyle ImportSummaryStyle(const ImportSummary& summary);
