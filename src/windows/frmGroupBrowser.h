#pragma once

#include "platform/PosixFile.h"
#include "store/Book.h"

#include <QDialog>
#include <QStringList>

#include <optional>

class ActionLink;
class ClickLabel;
class GroupSyncs;
class FileList;
class QAction;
class QPrinter;
class QPushButton;

// The contacts of one group, with adding, opening, renaming and deleting a contact. Shown
// modally over the main window for the group selected there. Contacts come in from vCard and
// CSV files (Ctrl+I, the list's context menu, or files dropped on the window) and go out to them
// (Ctrl+E for the group, the context menu for the group or the selected contact).
class frmGroupBrowser : public QDialog
{
    Q_OBJECT

public:
    // The window of the group of `book` whose marker is `groupEntry`, over `parent`.
    frmGroupBrowser(QWidget* parent, const Book& book, const QByteArray& groupEntry);

    // Points the list at the group's folder. Raises a RunError, and the window must
    // not be shown, when the entry is not a group whose folder exists.
    void Form_Load();

    // The syncs of connected groups: the group syncs when the window opens, with F5 and "Sync
    // Now", and a card when its contact window closes. None: the window does not sync.
    void SetSyncs(GroupSyncs* syncs);

    // Prints on `printer` in place of the default printer; for a caller that brings its own.
    void SetPrinter(QPrinter* printer) { m_printer = printer; }

    // Imports the files into the group, as a drop does.
    void ImportFiles(const QStringList& files, const QStringList& refused = {});

signals:
    // A card of the group was renamed, here or in the contact window: lists that show the
    // folder's files are out of date.
    void ContactRenamed();
    // Contacts were imported into the group: the same.
    void ContactsImported();

private:
    // The window's making, in its steps.
    void CreateControls();
    void PlaceControls();
    void ConnectControls();
    // The commands beyond the window's links and button, by key and context menu.
    void AddCommands();
    // Whether a contact is selected to act on; with entries but none selected, says so.
    bool ContactSelected();
    // Re-reads the contact list and passes the rename on.
    void OnContactRenamed();
    // Selects the card `name`, or the entry that is the file `opened` was (renamed meanwhile),
    // and gives the list the focus.
    void SelectCard(const QByteArray& name, const std::optional<PosixFile::FileStamp>& opened);

    GroupSyncs* m_syncs = nullptr;
    QAction* m_syncNow = nullptr;

    ClickLabel* Label1;
    ClickLabel* Label2;
    FileList* filContacts;
    ActionLink* Label3;
    ActionLink* Label4;
    ActionLink* Label5;
    ActionLink* Label6;
    QPushButton* cmdCancel;

private slots:
    void cmdCancel_Click();
    void filContacts_DblClick();
    void Label3_Click();
    void Label4_Click();
    void Label5_Click();
    void Label6_Click();
    void FindContact();
    void SyncNow();
    void ImportContacts();
    void ExportGroup();
    void ExportContact();
    void PrintGroup();
    void ShowContextMenu(const QPoint& globalPos);
    // Brings back the contact deleted last in this group (Ctrl+Z), from the trash.
    void UndoDelete();

private:
    Book m_book;
    QByteArray m_groupEntry;
    QString m_groupName;
    QAction* m_import;
    QAction* m_exportGroup;
    QAction* m_exportContact;
    QAction* m_undoDelete;
    QAction* m_printGroup;
    QPrinter* m_printer = nullptr;
};
