#pragma once

#include "store/ContactIndex.h"

#include <QDialog>

#include <optional>

class ClickLabel;
class FoundContacts;
class QLineEdit;
class QPushButton;
class QTreeView;

// Finds a contact in every group by what is typed: in the names, the groups' names and the
// cards' texts. The results follow the typing, best first; Enter opens the top one, and Down
// goes to the list, where Enter or a double-click opens the chosen one in the contact window,
// and Up from its first row goes back.
// A line under the list says how many contacts were found, or that none holds what is typed; a
// screen reader hears it change, as its name does.
// Shown modally over the main window or the group window, which opens it with Ctrl+F. The cards
// are read once, when it opens, and again only where they changed.
class frmFindContact : public QDialog
{
    Q_OBJECT

public:
    // Finds the cards of `book`.
    frmFindContact(QWidget* parent, const Book& book);
    ~frmFindContact() override;

    // Reads the cards of every group.
    void Form_Load();

signals:
    // A card was renamed in a contact window opened here: lists of the group's files are out of
    // date.
    void ContactRenamed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Coming back to the window, from a contact window or another program, brings the results
    // up to date: cards may have changed meanwhile.
    void changeEvent(QEvent* event) override;

private slots:
    void txtFind_Change();
    void txtFind_ReturnPressed();
    void lstResults_DblClick();
    void cmdClose_Click();

private:
    // Shows the results for what is typed, and how many cards could not be read.
    void ShowResults();
    // Reads what changed and shows the results again, on the same card as before if it is
    // still found.
    void RefreshResults();
    void OpenContact(int row);
    // The card open in the contact window was renamed there: finds its new name.
    void OpenedCardRenamed();

    ClickLabel* lblFind;
    QLineEdit* txtFind;
    QTreeView* lstResults;
    ClickLabel* lblFound;
    ClickLabel* lblUnreadable;
    QPushButton* cmdClose;

    Book m_book;
    ContactIndex m_index;
    bool m_loaded = false;
    // The card open in a contact window over this one: the name it was opened under, the name it
    // has now, and what identifies the file, which a rename keeps.
    struct OpenedCard
    {
        QByteArray folder;
        QByteArray openedAs;
        QByteArray name;
        std::optional<PosixFile::FileStamp> stamp;
    };
    std::optional<OpenedCard> m_opened;
    FoundContacts* m_results;
};
