#pragma once

#include "store/Book.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

struct TrashedGroup;

class ActionLink;
class ClickLabel;
class GroupSyncs;
class FileList;
class QAction;
class QFrame;
class QLabel;
class QPushButton;

// The window the program opens on: the list of contact groups, with creating, opening and
// deleting a group, the About box and Exit. Closing it ends the program. Contacts from vCard and
// CSV files go into a new group (Ctrl+I, the list's context menu, or files dropped on the
// window), and a group goes out to such a file (Ctrl+E, the context menu). A group is connected to
// a CardDAV address book, synced (F5) and disconnected from the context menu.
class frmMain : public QWidget
{
    Q_OBJECT

public:
    // The main window of `book`.
    explicit frmMain(const Book& book);
    ~frmMain() override;

    // Runs once, before the window is first shown.
    void Form_Load();

    // The group list's selected entry, as the file system names it; empty when none is.
    QByteArray SelectedGroupEntry() const;

    // Imports the files into a new group, made as New Group makes it, its name proposed from
    // the first file; as a drop does. `refused` were dropped too, but are no contact files.
    void ImportFilesIntoNewGroup(const QStringList& files, const QStringList& refused = {});

public slots:
    // Re-reads the group list, as a contact's rename asks.
    void RefreshGroups();

private:
    QLabel* imgIcon;
    QLabel* lblTopWelcome;
    QLabel* lblGroupList;
    FileList* filGroups;
    QFrame* picNoGroups;
    ClickLabel* Label1;
    ActionLink* lblNewGroup;
    QLabel* lblDoubleClickInfo;
    ActionLink* lblOpenGroup;
    ActionLink* lblDelGroup;
    QPushButton* cmdExit;
    QPushButton* cmdAbout;

private slots:
    void filGroups_GotFocus();
    void Label1_Click();
    void filGroups_DblClick();
    void lblOpenGroup_Click();
    void lblNewGroup_Click();
    void lblDelGroup_Click();
    void cmdAbout_Click();
    void cmdExit_Click();
    void FindContact();
    void ImportContacts();
    void ExportGroup();
    void ShowContextMenu(const QPoint& globalPos);
    // Brings back the group deleted last (Ctrl+Z), from the trash.
    void UndoDelete();
    void ConnectToServer();
    void DisconnectGroup();
    void SyncNow();
    void OnSynced(const QByteArray& entry);

private:
    // The window's making, in its steps.
    void CreateControls();
    void PlaceControls();
    void ConnectControls();
    // The commands beyond the window's links and buttons, by key and context menu.
    void AddCommands();
    void UpdateNotice();
    // New Group's steps, from the prompt (proposing `proposed`) to the first-time information;
    // the new group's entry, or nothing when it was not made, which has been reported.
    std::optional<QByteArray> CreateGroup(const QString& proposed);

    Book m_book;
    QAction* m_import;
    QAction* m_exportGroup;
    QAction* m_undoDelete;
    QAction* m_connect;
    QAction* m_disconnect;
    QAction* m_syncNow;
    GroupSyncs* m_syncs; // a child
    // The groups deleted into the trash while the program runs, the last one last.
    std::vector<TrashedGroup> m_deletedGroups;
};
