/*
 * Finds the address books a server offers a user, and lets the user pick one or make a new one,
 * returned as a ServerChoice. Find checks the typed address and calls Start, which runs discovery
 * or making on a detached thread and posts an Outcome back to Done on the dialog's thread. A
 * search number lets Forget abandon a search: any outcome carrying an older number is dropped.
 * Found turns failures into a status line, asks once about an untrusted certificate and then
 * searches again with it pinned, or fills the list with indexes into m_found. OK finishes with a
 * found book or makes one in the first home set.
 */
#include "windows/frmConnectServer.h"

#include "controls/ClickLabel.h"
#include "controls/CommandButton.h"
#include "controls/Dialogs.h"
#include "controls/Fonts.h"
#include "controls/WindowSetup.h"
#include "sync/DavClient.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <variant>

using namespace Qt::StringLiterals;
using WindowSetup::Named;
using WindowSetup::Place;

namespace {

// The dialog's words.
const auto Title = u"Connect to Server"_s;
// The part from " (" on is left out of the box's accessible name, and kept in its accessible
// description.
const auto ServerLabel = u"&Server address (https://dav.example.org/):"_s;
const auto UserLabel = u"&User name:"_s;
const auto PasswordLabel = u"&Password:"_s;
const auto FindButton = u"&Find Address Books"_s;
const auto AddressBooksLabel = u"&Address books:"_s;
const auto NewNameLabel = u"&Name of the new address book:"_s;
const auto MakeNewEntry = u"Make a new address book"_s;
const auto Looking = u"Looking for address books..."_s;
const auto Making = u"Making the address book..."_s;
const auto NoServerTyped = u"Type the address of the server."_s;
const auto NotAServer = u"\"%1\" is not the address of a server: type an address such as "
                        "https://dav.example.org/."_s;
const auto Refused = u"The server refused the user name or password."_s;
const auto NoAnswer = u"The server did not answer. %1"_s;
const auto NotTrusted =
    u"The server's certificate is not trusted, so nothing was sent to the server."_s;
const auto TrustQuestion = u"The certificate of %1 is not trusted by this computer. Compare its "
                           "SHA-256 fingerprint with the one the server's owner gives:\n\n%2\n\n"
                           "Trust this certificate for %1?"_s;
const auto NoAddressBook = u"No address book was found."_s;
const auto NoneYet = u"The server has no address book for this user yet: choose \"Make a new "
                     "address book\"."_s;
const auto ChooseOne = u"Choose the address book to connect to."_s;
const auto NameNeeded = u"Type a name for the new address book."_s;
const auto NotMade = u"The address book could not be made: %1"_s;
const auto Failed = u"Looking for address books failed: %1"_s;

// The list's entry that makes a new address book carries no index.
constexpr int MakeNewRow = -1;

// Shared by every dialog: raised before each thread starts, lowered as the thread's last step, or
// at once when no thread could be made.
std::atomic<int> s_searchesRunning{0};

// "ab12..." as users compare fingerprints: "AB:12:...".
QString GroupedFingerprint(const QByteArray& sha256Hex)
{
    // Example: "ab12cd" becomes "AB:12:CD": decoded to bytes, encoded again with ':' between
    // bytes, then upper-cased.
    return QString::fromLatin1(QByteArray::fromHex(sha256Hex).toHex(':').toUpper());
}

} // namespace

// What a search on its own thread found or made.
struct frmConnectServer::Outcome
{
    // What discovery found, or its failure; read only when `made` is empty.
    Discovery found;
    // Set only by a search that makes an address book: the book made, or the text of why it could
    // not be.
    std::optional<std::variant<AddressBookInfo, QString>> made;
};

frmConnectServer::frmConnectServer(QWidget* parent, const QString& groupName)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_groupName(groupName)
{
    setObjectName(u"frmConnectServer"_s);
    setWindowTitle(Title);
    setFont(Fonts::WindowFont());
    WindowSetup::SetClientSize(this, 6000, 5040);

    // Made in reading order, which is the Tab order.
    lblServer = Named(new ClickLabel(ServerLabel, this), "lblServer");
    txtServer = Named(new QLineEdit(this), "txtServer");
    lblUser = Named(new ClickLabel(UserLabel, this), "lblUser");
    txtUser = Named(new QLineEdit(this), "txtUser");
    lblPassword = Named(new ClickLabel(PasswordLabel, this), "lblPassword");
    txtPassword = Named(new QLineEdit(this), "txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    cmdFind = Named(new CommandButton(FindButton, this), "cmdFind");
    lblStatus = Named(new ClickLabel(QString(), this), "lblStatus");
    lblAddressBooks = Named(new ClickLabel(AddressBooksLabel, this), "lblAddressBooks");
    lstAddressBooks = Named(new QListWidget(this), "lstAddressBooks");
    lstAddressBooks->setSelectionMode(QAbstractItemView::SingleSelection);
    lblNewName = Named(new ClickLabel(NewNameLabel, this), "lblNewName");
    // Starts with the group's name; when that name is not empty the box stays disabled and the
    // name itself is used.
    txtNewName = Named(new QLineEdit(groupName, this), "txtNewName");
    cmdOK = Named(new CommandButton(u"OK"_s, this), "cmdOK");
    cmdCancel = Named(new CommandButton(u"Cancel"_s, this), "cmdCancel");

    Place(lblServer, 120, 120, 5760, 255);
    Place(txtServer, 120, 375, 5760, 315);
    Place(lblUser, 120, 810, 2820, 255);
    Place(txtUser, 120, 1065, 2820, 315);
    Place(lblPassword, 3060, 810, 2820, 255);
    Place(txtPassword, 3060, 1065, 2820, 315);
    Place(cmdFind, 120, 1500, 2055, 375);
    Place(lblStatus, 120, 1995, 5760, 615);
    Place(lblAddressBooks, 120, 2700, 5760, 255);
    Place(lstAddressBooks, 120, 2955, 5760, 1035);
    Place(lblNewName, 120, 4110, 2700, 255);
    Place(txtNewName, 2880, 4080, 3000, 315);
    Place(cmdOK, 3345, 4545, 1215, 375);
    Place(cmdCancel, 4665, 4545, 1215, 375);

    // Each box is named after its caption, up to its colon or example, and reached by the
    // caption's access key.
    const auto caption = [](ClickLabel* label, QWidget* control) {
        label->setBuddy(control);
        control->setAccessibleName(
            label->text().remove(u'&').section(u':', 0, 0).section(u" ("_s, 0, 0));
    };
    caption(lblServer, txtServer);
    caption(lblUser, txtUser);
    caption(lblPassword, txtPassword);
    caption(lblAddressBooks, lstAddressBooks);
    caption(lblNewName, txtNewName);
    txtServer->setAccessibleDescription(lblServer->text().remove(u'&'));

    cmdFind->setDefault(true);
    txtServer->setFocus();

    connect(cmdFind, &QPushButton::clicked, this, &frmConnectServer::cmdFind_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmConnectServer::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmConnectServer::reject);
    // textEdited fires on the user's typing only, not on setText, so code filling a box never
    // forgets a search.
    for (QLineEdit* box : {txtServer, txtUser, txtPassword})
        connect(box, &QLineEdit::textEdited, this, &frmConnectServer::Typed);
    connect(lstAddressBooks, &QListWidget::currentRowChanged, this,
            &frmConnectServer::lstAddressBooks_Change);
    // A double-click does what OK does, on the row clicked, which is then the current row.
    connect(lstAddressBooks, &QListWidget::itemDoubleClicked, this, &frmConnectServer::cmdOK_Click);

    // Starts in the empty state: no list, no status, not busy, so OK is disabled until something
    // is found.
    Forget();
    WindowSetup::KeepOutOfTaskBar(this);
}

// A search still running holds no pointer to the dialog: its outcome finds it gone.
frmConnectServer::~frmConnectServer() = default;

int frmConnectServer::SearchesRunning()
{
    return s_searchesRunning.load();
}

void frmConnectServer::cmdFind_Click()
{
    // No second search while one runs.
    if (m_busy)
        return;
    const QString typed = txtServer->text().trimmed();
    // Not QUrl::fromUserInput: it makes a bare host name plain HTTP.
    const QUrl server = TypedServerUrl(typed);
    // An empty box and an address TypedServerUrl cannot read get different messages; focus goes
    // back to the box.
    if (typed.isEmpty() || server.isEmpty()) {
        ShowStatus(typed.isEmpty() ? NoServerTyped : NotAServer.arg(typed));
        txtServer->setFocus();
        return;
    }
    // Raises the search number first, so an outcome still coming from an earlier search is
    // dropped.
    Forget();
    m_server = server;
    // User and password are fixed at Find; editing them later calls Typed, which forgets what this
    // search finds.
    m_user = txtUser->text();
    m_password = txtPassword->text();
    Start(std::nullopt);
}

void frmConnectServer::cmdOK_Click()
{
    const int row = lstAddressBooks->currentRow();
    if (m_busy || row < 0)
        return;
    // UserRole holds an index into m_found.addressBooks, or MakeNewRow for the entry that makes
    // one.
    const int index = lstAddressBooks->item(row)->data(Qt::UserRole).toInt();
    if (index != MakeNewRow) {
        Finish(m_found.addressBooks[std::size_t(index)]);
        return;
    }
    // A group name given to the dialog wins over the box, which is disabled in that case.
    const QString name = m_groupName.isEmpty() ? txtNewName->text().trimmed() : m_groupName;
    if (name.isEmpty()) {
        ShowStatus(NameNeeded);
        txtNewName->setFocus();
        return;
    }
    Start(name);
}

// What was found belongs to what was typed: a change there drops it, and a search under way.
void frmConnectServer::Typed()
{
    // Forgets only when there is something to drop: a search under way, a list or a status line.
    if (m_busy || lstAddressBooks->count() > 0 || !lblStatus->text().isEmpty())
        Forget();
}

void frmConnectServer::lstAddressBooks_Change()
{
    const QListWidgetItem* item = lstAddressBooks->currentItem();
    const bool makeNew = item && item->data(Qt::UserRole).toInt() == MakeNewRow;
    // The name box is enabled only on the make-new entry, when not busy and when the dialog has no
    // group name.
    txtNewName->setEnabled(!m_busy && makeNew && m_groupName.isEmpty());
    lblNewName->setEnabled(txtNewName->isEnabled());
    cmdOK->setEnabled(!m_busy && item);
}

void frmConnectServer::Start(std::optional<QString> newName)
{
    // Each Start gets a new number; Done compares it with m_search to find outcomes that are out
    // of date.
    const quint64 search = ++m_search;
    DavClientSettings settings;
    settings.user = m_user;
    settings.password = m_password;
    // Certificates the user trusted, by host, are handed to the client to accept.
    settings.pinnedSha256 = m_trusted;
    QUrl where = m_server;
    // Making goes to the first home set; the make-new entry exists only when Found saw a home set,
    // so first() has one to return.
    if (newName)
        where = m_found.homeSets.first();
    ShowStatus(newName ? Making : Looking);
    SetBusy(true);

    // The thread owns everything it uses; it reaches the dialog only through the guard, read
    // on the dialog's own thread.
    QPointer<frmConnectServer> dialog(this);
    // Raised before the thread exists, so SearchesRunning never reports zero while a thread is
    // being started.
    ++s_searchesRunning;
    try {
        // The lambda captures copies and moved values only, never `this`, so it keeps nothing that
        // dies with the dialog.
        std::thread([dialog, search, settings = std::move(settings), where = std::move(where),
                     newName = std::move(newName)]() mutable {
            Outcome outcome;
            try {
                DavClient client(std::move(settings));
                if (newName)
                    outcome.made = MakeAddressBook(client, where, *newName);
                else
                    outcome.found = DiscoverAddressBooks(client, where);
            } catch (const std::exception& e) {
                // Nothing may leave the thread: it would end the program.
                const QString why = QString::fromLocal8Bit(e.what());
                if (newName)
                    outcome.made = why;
                else
                    outcome.found.error = Failed.arg(why);
            }
            try {
                // With no application object left, nothing can be posted and the outcome is
                // dropped.
                if (QCoreApplication* app = QCoreApplication::instance()) {
                    // Queued to the application's thread, where the guard is checked before Done
                    // runs; a closed dialog is skipped.
                    QMetaObject::invokeMethod(
                        app,
                        [dialog, search, outcome = std::move(outcome)] {
                            if (dialog)
                                dialog->Done(search, outcome);
                        },
                        Qt::QueuedConnection);
                }
            } catch (...) {
                // No memory left to say so: the dialog goes on looking until it is closed.
            }
            --s_searchesRunning;
        }).detach();
    } catch (const std::system_error& e) {
        // No thread to be had: nothing was sent.
        --s_searchesRunning;
        // Nothing runs, so the dialog is freed for another Find.
        SetBusy(false);
        ShowStatus(Failed.arg(QString::fromLocal8Bit(e.what())));
    }
}

void frmConnectServer::Done(quint64 search, const Outcome& outcome)
{
    if (search != m_search)
        return; // abandoned: the user typed meanwhile
    SetBusy(false);
    // An outcome without `made` comes from discovery.
    if (!outcome.made) {
        Found(outcome.found);
        return;
    }
    // A book made finishes the dialog at once; a failure leaves the list as it was, so the user
    // can try another name.
    if (const auto* made = std::get_if<AddressBookInfo>(&*outcome.made))
        Finish(*made);
    else
        ShowStatus(NotMade.arg(std::get<QString>(*outcome.made)));
}

void frmConnectServer::Found(const Discovery& found)
{
    // Failures end here with a message and an empty list; any other result, errors included, fills
    // the list below.
    switch (found.failure) {
    case DavFailure::UntrustedCertificate: {
        const QString host = m_server.host();
        ShowStatus(QString()); // the search is over while the user is asked
        // Asked once for a certificate: one trusted and refused again is not asked about anew.
        if (m_trusted.value(host) != found.certificateSha256 &&
            !found.certificateSha256.isEmpty() && TrustCertificate(found.certificateSha256)) {
            m_trusted.insert(host, found.certificateSha256);
            // Searches again with the certificate now pinned, same server, user and password.
            Start(std::nullopt);
        } else {
            ShowStatus(NotTrusted);
        }
        return;
    }
    case DavFailure::AuthenticationFailed:
        ShowStatus(Refused);
        txtPassword->setFocus();
        txtPassword->selectAll();
        return;
    case DavFailure::Network:
    case DavFailure::TimedOut:
        // The client's text, where it gave one, follows the message.
        ShowStatus(NoAnswer.arg(found.error.value_or(QString())));
        return;
    default:
        break;
    }

    // Kept whole: cmdOK_Click and Start read the books and home sets from this copy.
    m_found = found;
    for (std::size_t i = 0; i < found.addressBooks.size(); ++i) {
        const AddressBookInfo& book = found.addressBooks[i];
        auto* item = new QListWidgetItem(book.displayName, lstAddressBooks);
        item->setData(Qt::UserRole, int(i));
        // RemoveUserInfo keeps any user name or password in the address out of the tip.
        const QString url = book.url.toDisplayString(QUrl::RemoveUserInfo);
        item->setToolTip(url);
        item->setData(Qt::AccessibleDescriptionRole, url);
    }
    // A new one goes into the first home set; an address book typed alone names none.
    if (!found.homeSets.isEmpty()) {
        auto* item = new QListWidgetItem(MakeNewEntry, lstAddressBooks);
        item->setData(Qt::UserRole, MakeNewRow);
        const QString homeSet = found.homeSets.first().toDisplayString(QUrl::RemoveUserInfo);
        item->setToolTip(homeSet);
        item->setData(Qt::AccessibleDescriptionRole, homeSet);
    }
    // No books and no home set: the client's error, where there is one, is shown in place of the
    // plain message.
    if (lstAddressBooks->count() == 0) {
        ShowStatus(found.error.value_or(NoAddressBook));
        return;
    }
    ShowStatus(found.addressBooks.empty() ? NoneYet : ChooseOne);
    lstAddressBooks->setCurrentRow(0);
    lstAddressBooks->setFocus();
    // Enter now chooses the selected book in place of searching again.
    cmdOK->setDefault(true);
}

bool frmConnectServer::TrustCertificate(const QByteArray& sha256Hex)
{
    const QString host = m_server.host();
    // MsgDefault::Second makes No the default, so Enter does not trust a certificate.
    return Dialogs::MsgBox(this, TrustQuestion.arg(host, GroupedFingerprint(sha256Hex)),
                           {MsgButtons::YesNo, MsgIcon::Exclamation, MsgDefault::Second},
                           Title) == MsgResult::Yes;
}

void frmConnectServer::Finish(const AddressBookInfo& book)
{
    ServerChoice choice;
    choice.link.server = m_server.toString();
    choice.link.user = m_user;
    choice.link.addressBook = book.url.toString();
    choice.link.vcardVersion = VCardVersionFor(book);
    // Discovery stays on the host typed, so that is the certificate the address book shows.
    choice.link.pinnedCertificate = m_trusted.value(book.url.host());
    choice.password = m_password;
    choice.addressBookName = book.displayName;
    m_choice = std::move(choice);
    accept();
}

void frmConnectServer::ShowStatus(const QString& text)
{
    lblStatus->setText(text);
    lblStatus->setToolTip(text); // where the box is too small for all of it
    lblStatus->setAccessibleName(text);
}

void frmConnectServer::SetBusy(bool busy)
{
    m_busy = busy;
    cmdFind->setEnabled(!busy);
    lstAddressBooks->setEnabled(!busy);
    lblAddressBooks->setEnabled(!busy);
    // Recomputes OK and the name box for the new busy state and the current row.
    lstAddressBooks_Change();
}

// Back to nothing found: the list empty, Find the default, any search under way abandoned.
void frmConnectServer::Forget()
{
    // Any outcome still to come carries an older number and is dropped in Done.
    ++m_search;
    m_found = {};
    lstAddressBooks->clear();
    ShowStatus(QString());
    SetBusy(false);
    // Find is the default again, for Enter after the list is gone.
    cmdFind->setDefault(true);
}

// Runs the dialog modally; nullopt on Cancel or the close button. Only Finish accepts, and it
// stores the choice first.
std::optional<ServerChoice> AskForServer(QWidget* parent, const QString& groupName)
{
    frmConnectServer dialog(parent, groupName);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Choice();
}
