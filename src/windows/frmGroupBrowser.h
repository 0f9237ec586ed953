#pragma once

#include <QDialog>

class ActionLink;
class ClickLabel;
class FileList;
class QPushButton;
class frmMain;

// The contacts of one group, with adding, opening, renaming and deleting a contact. Shown
// modally over the main window for the group selected there.
class frmGroupBrowser : public QDialog
{
    Q_OBJECT

public:
    explicit frmGroupBrowser(frmMain* main);

    // Points the list at the selected group's folder. Raises a RunError, and the window must
    // not be shown, when the selection is not a group whose folder exists.
    void Form_Load();

signals:
    // A card of the group was renamed, here or in the contact window: lists that show the
    // folder's files are out of date.
    void ContactRenamed();

private:
    // Re-reads the contact list and passes the rename on.
    void OnContactRenamed();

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

private:
    frmMain* m_main;
};
