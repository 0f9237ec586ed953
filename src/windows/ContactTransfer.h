#pragma once

#include "reports/Reports.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class Book;
class ContactImporter;
class QMimeData;
class QWidget;
struct ImportSummary;

// Importing and exporting contacts from the windows: the file dialogs, an import's progress and
// its summary, and dropped files. Every dialog is modal over `parent`, the window that acts.
class ContactTransfer
{
public:
    // Asks for the vCard and CSV files to import, several at once; none when cancelled.
    static QStringList AskFilesToImport(QWidget* parent);

    // Takes vCard and CSV files dropped on `window` while nothing else is open over it, and
    // hands them to `import` once the drop is over, so that the program they came from is not
    // kept waiting; `refused` are the files dropped beside them that are no contact files.
    using DropImport = std::function<void(const QStringList& files, const QStringList& refused)>;
    static void AcceptDroppedFiles(QWidget* window, DropImport import);

    // Reads toward the first contact, with progress, before anything is made for the import.
    enum class Search { Found, NoContact, Stopped };
    static Search FindContact(QWidget* parent, ContactImporter& importer);

    // Imports into the group folder `folder`, the group `group`, to the end or until the user
    // cancels or the session ends; every card written so far is kept, whole. The import runs
    // off the window's thread, so the windows stay live; one of more than a second shows its
    // progress and can be cancelled there.
    static ImportSummary Import(QWidget* parent, ContactImporter& importer,
                                const QByteArray& folder, const QString& group);

    // The summary box; `group` empty when no group was made.
    static void ShowSummary(QWidget* parent, const QString& group, const ImportSummary& summary);

    // Asks where to export the cards `names` of the group folder `folder` (all of them when
    // none are named) and in which format, proposing a file named after `subject`, and writes
    // the file whole, off the window's thread and with the import's progress; cancelled, it
    // writes nothing; never into `book`. A failure is reported as `report`, naming `subject`.
    static void Export(QWidget* parent, const Book& book, const QByteArray& folder,
                       const std::vector<QByteArray>& names, const QString& subject,
                       Reports::Report report);

    // Whether an import or export is running off the window's thread now, and whether the last
    // one ran on a thread other than the window's: what a window, and a test, can ask.
    static bool Working();
    static bool LastWorkRanAside();

    // How long an import, or any long work in the windows, runs before its progress shows: a
    // second, unless a test shortens it.
    static void SetProgressDelay(int milliseconds);
    // What the work of an import or export calls on its own thread after each step, with its
    // progress from 0 to 1000: a test's hold on the work. None unless a test sets one.
    static void SetStepHook(std::function<void(int permille)> hook);
    static int ProgressDelay();
};
