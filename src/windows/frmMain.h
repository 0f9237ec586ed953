#pragma once

#include <QWidget>

class ActionLink;
class ClickLabel;
class FileList;
class QFrame;
class QLabel;
class QPushButton;

// The window the program opens on: the list of contact groups, with creating, opening and
// deleting a group, the About box and Exit. Closing it ends the program.
class frmMain : public QWidget
{
    Q_OBJECT

public:
    frmMain();

    // Runs once, before the window is first shown.
    void Form_Load();

    // The group list's selected entry, as the file system names it; empty when none is.
    QByteArray SelectedGroupEntry() const;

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

private:
    void UpdateNotice();
};
