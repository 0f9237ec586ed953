#pragma once

#include "sync/Discovery.h"
#include "sync/SyncState.h"

#include <QByteArray>
#include <QDialog>
#include <QHash>
#include <QString>
#include <QUrl>

#include <optional>

class ClickLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The address book a group is to be connected to, as the user chose it. The caller keeps the
// link and the password; the dialog writes nothing and does not sync.
struct ServerChoice
{
    SyncState link; // server, user, address book, vCard version and a trusted certificate
    QString password;
    QString addressBookName;
};

// Asks for a CardDAV server, a user name and a password, finds the user's address books there
// and lets the user pick one, or make a new one. The server is asked on a thread of its own:
// the dialog keeps answering, and closing it never waits for a server that does not answer.
// A certificate the system does not trust is shown by its fingerprint and used only when the
// user trusts it.
class frmConnectServer : public QDialog
{
    Q_OBJECT

public:
    // `groupName` names a new address book; empty: no group was chosen, and the user types the
    // name.
    frmConnectServer(QWidget* parent, const QString& groupName);
    ~frmConnectServer() override;

    // What the user chose; set once the dialog is accepted.
    const std::optional<ServerChoice>& Choice() const { return m_choice; }

    // Searches still running, those of closed dialogs included: each ends within the client's
    // time limit.
    static int SearchesRunning();

private slots:
    void cmdFind_Click();
    void cmdOK_Click();
    void Typed();
    void lstAddressBooks_Change();

private:
    struct Outcome;
    // Looks for the address books, or makes one named `newName`, on a thread of its own; `Done`
    // gets the outcome here, unless the dialog went away or another search began meanwhile.
    void Start(std::optional<QString> newName);
    void Done(quint64 search, const Outcome& outcome);
    void Found(const Discovery& found);
    // Whether the user trusts the certificate the server showed; asks.
    bool TrustCertificate(const QByteArray& sha256Hex);
    void Finish(const AddressBookInfo& book);
    void ShowStatus(const QString& text);
    void SetBusy(bool busy);
    void Forget();

    ClickLabel* lblServer;
    QLineEdit* txtServer;
    ClickLabel* lblUser;
    QLineEdit* txtUser;
    ClickLabel* lblPassword;
    QLineEdit* txtPassword;
    QPushButton* cmdFind;
    ClickLabel* lblStatus;
    ClickLabel* lblAddressBooks;
    QListWidget* lstAddressBooks;
    ClickLabel* lblNewName;
    QLineEdit* txtNewName;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    QString m_groupName;
    // What the list was found with: the typed server's address and the user's login.
    QUrl m_server;
    QString m_user;
    QString m_password;
    Discovery m_found;
    // Certificates the user trusted in this dialog: host -> SHA-256, hex.
    QHash<QString, QByteArray> m_trusted;
    // Counts the searches begun, so that a late outcome of an abandoned one is dropped.
    quint64 m_search = 0;
    bool m_busy = false;
    std::optional<ServerChoice> m_choice;
};

// Runs the dialog modally over `parent`; nothing when it is cancelled. `groupName` empty: no
// group was selected, and the new group will be named after the address book.
std::optional<ServerChoice> AskForServer(QWidget* parent, const QString& groupName);
