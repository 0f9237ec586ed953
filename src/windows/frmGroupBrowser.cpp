/*
 * Builds the window that lists one group's contact cards and carries out what its links, keys and
 * context menu ask for: add, open, rename, delete, undo a delete, import, export, print, find and
 * sync. The constructor makes, places and wires the controls. Form_Load must then run to open the
 * group's folder and fill the list; SetSyncs, when given, starts a sync of the group at once. Each
 * action works on the folder the list shows, re-reads the list afterwards, and selects the card it
 * touched through SelectCard. Deleted contacts go to a store shared by every group window for the
 * whole run, so Ctrl+Z still finds them after the window is closed and opened again; most actions
 * catch a RunError and report it in a box, leaving the window open.
 */
#include "windows/frmGroupBrowser.h"

#include "controls/ActionLink.h"
#include "controls/CommandButton.h"
#include "controls/ContextMenuRequest.h"
#include "controls/Dialogs.h"
#include "controls/FileList.h"
#include "controls/Fonts.h"
#include "controls/WindowSetup.h"
#include "platform/DialogCodes.h"
#include "platform/FileName.h"
#include "platform/RunError.h"
#include "platform/SessionEnd.h"
#include "platform/Trash.h"
#include "store/ContactImport.h"
#include "store/ContactStore.h"
#include "store/GroupStore.h"
#include "windows/ContactTransfer.h"
#include "windows/ErrorReport.h"
#include "windows/GroupSyncs.h"
#include "windows/PrintPreview.h"
#include "windows/Resources.h"
#include "windows/frmContactBrowser.h"
#include "windows/frmFindContact.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>

#include <algorithm>
#include <vector>

using Reports::Message;
using Reports::Prompt;
using Reports::Report;
using WindowSetup::Named;
using WindowSetup::Place;

namespace {

// The contacts deleted into the trash while the program runs, the last one last: a group's
// window is made anew each time it opens, and Ctrl+Z there still brings back its contacts.
std::vector<TrashedContact>& deletedContacts()
{
    // A function-local static: made on first use and kept until the program ends, so every
    // frmGroupBrowser, whenever it is made, sees the same list.
    static std::vector<TrashedContact> deleted;
    return deleted;
}

// The last contact deleted from the group whose folder is `folder`.
std::vector<TrashedContact>::iterator lastDeletedIn(const QByteArray& folder)
{
    std::vector<TrashedContact>& deleted = deletedContacts();
    // Searches from the back, so the newest contact of the folder is found first. With deleted =
    // [A in f1, B in f2, C in f1], the search for f1 finds C, not A.
    const auto found = std::find_if(deleted.rbegin(), deleted.rend(),
                                    [&](const TrashedContact& c) { return c.folder == folder; });
    // A reverse iterator's base() points one past the element it refers to, hence std::prev. If
    // found refers to index 2, base() is index 3 and prev gives index 2 again. When nothing
    // matches, end() is returned, which every caller compares against.
    return found == deleted.rend() ? deleted.end() : std::prev(found.base());
}

} // namespace

// Only keeps the book and the group's marker; nothing is read from disk until Form_Load.
frmGroupBrowser::frmGroupBrowser(QWidget* parent, const Book& book, const QByteArray& groupEntry)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_book(book), m_groupEntry(groupEntry)
{
    setObjectName(QStringLiteral("frmGroupBrowser"));
    setWindowTitle(QStringLiteral("Contact Group"));
    setWindowIcon(Resources::BlueBookIcon());
    setFont(Fonts::WindowFont());
    WindowSetup::SetBackground(this, Qt::white);
    WindowSetup::SetTextColor(this, Qt::black);
    WindowSetup::SetClientSize(this, 4560, 4050);
    // CreateControls comes first: placing, connecting and adding commands all use the pointers it
    // sets.
    CreateControls();
    PlaceControls();
    ConnectControls();
    AddCommands();
    WindowSetup::CenterOnScreen(this);
    // A window of its own in the task bar, as the main window is.
    WindowSetup::ShowInTaskBar(this);
}

void frmGroupBrowser::CreateControls()
{
    const QCursor pointer = Resources::LinkPointer();
    Label1 = Named(new ClickLabel(QStringLiteral("Below are all the entries you have in this "
                                                 "contact group. Double-click on a contact's  "
                                                 "name to open it (for viewing and/or editing)."),
                                  this),
                   "Label1");
    Label2 = Named(new ClickLabel(QStringLiteral("Contacts:"), this), "Label2");
    Label2->setFont(Fonts::Tahoma(8.25, true));
    filContacts = Named(new FileList(this), "filContacts");
    Label3 = Named(new ActionLink(QStringLiteral("Add New Contact"), this, pointer,
                                  ActionLink::Weight::Bold, Qt::AlignRight,
                                  QStringLiteral("Add a new contact to this group (Ctrl+N or "
                                                 "Insert)")),
                   "Label3");
    Label4 = Named(new ActionLink(QStringLiteral("Open Selected Contact"), this, pointer,
                                  ActionLink::Weight::Normal, Qt::AlignRight,
                                  QStringLiteral("Open currently selected contact (also can be "
                                                 "done by double-clicking contact name above)")),
                   "Label4");
    Label5 = Named(new ActionLink(QStringLiteral("Rename Selected Contact"), this, pointer,
                                  ActionLink::Weight::Normal, Qt::AlignRight,
                                  QStringLiteral("Change the selected contact's name")),
                   "Label5");
    Label6 = Named(new ActionLink(QStringLiteral("Delete Selected Contact"), this, pointer,
                                  ActionLink::Weight::Normal, Qt::AlignRight,
                                  QStringLiteral("Delete the selected contact (Delete)")),
                   "Label6");
    cmdCancel = Named(new CommandButton(QStringLiteral("&Close"), this), "cmdCancel");
    cmdCancel->setToolTip(QStringLiteral(" Close "));
    // The list's name for assistive technology, since the "Contacts:" label above it is a separate
    // control.
    filContacts->setAccessibleName(QStringLiteral("Contacts"));
}

void frmGroupBrowser::PlaceControls()
{
    Place(Label1, 90, 45, 4335, 615);
    Place(Label2, 120, 720, 855, 255);
    Place(filContacts, 120, 960, 4335, 2040);
    Place(Label3, 3000, 3045, 1455, 255);
    Place(Label4, 2760, 3285, 1695, 255);
    Place(Label5, 2520, 3525, 1935, 255);
    Place(Label6, 2640, 3765, 1815, 255);
    Place(cmdCancel, 120, 3600, 1215, 375);

    // The links take the focus after the list and Close, in reading order.
    setTabOrder(filContacts, cmdCancel);
    setTabOrder(cmdCancel, Label3);
    setTabOrder(Label3, Label4);
    setTabOrder(Label4, Label5);
    setTabOrder(Label5, Label6);
    // The list holds the focus when the window first shows, so arrow keys and Enter act on the
    // contacts at once.
    filContacts->setFocus();
}

void frmGroupBrowser::ConnectControls()
{
    connect(cmdCancel, &QPushButton::clicked, this, &frmGroupBrowser::cmdCancel_Click);
    connect(filContacts, &FileList::DblClick, this, &frmGroupBrowser::filContacts_DblClick);
    connect(Label3, &ClickLabel::Click, this, &frmGroupBrowser::Label3_Click);
    connect(Label4, &ClickLabel::Click, this, &frmGroupBrowser::Label4_Click);
    connect(Label5, &ClickLabel::Click, this, &frmGroupBrowser::Label5_Click);
    connect(Label6, &ClickLabel::Click, this, &frmGroupBrowser::Label6_Click);
    // Ctrl+F opens the finder over this window, searching the whole book, not only this group.
    WindowSetup::OnKeys(this, {QKeySequence(Qt::CTRL | Qt::Key_F)}, &frmGroupBrowser::FindContact);
    // The links' keys, each doing what its link does.
    WindowSetup::OnKeys(this, {QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::Key_Insert)},
                        &frmGroupBrowser::Label3_Click);
    WindowSetup::OnKeys(this, {QKeySequence(Qt::Key_F2)}, &frmGroupBrowser::Label5_Click);
    WindowSetup::OnKeys(this, {QKeySequence(Qt::Key_Delete)}, &frmGroupBrowser::Label6_Click);
}

void frmGroupBrowser::AddCommands()
{
    // Reached by their keys anywhere in the window, and from the list's context menu.
    using Reports::TextOf;
    using Reports::Transfer;
    // The actions are kept in members so that ShowContextMenu can put the very same actions in its
    // menu, and enable or disable them there.
    m_import = WindowSetup::AddCommand(this, TextOf(Transfer::ImportMenu),
                                       QKeySequence(Qt::CTRL | Qt::Key_I),
                                       &frmGroupBrowser::ImportContacts);
    m_exportGroup =
        WindowSetup::AddCommand(this, TextOf(Transfer::ExportGroupMenu),
                                QKeySequence(Qt::CTRL | Qt::Key_E), &frmGroupBrowser::ExportGroup);
    // Exporting one contact has no key: it is reached only through the context menu.
    m_exportContact = WindowSetup::AddCommand(this, TextOf(Transfer::ExportContactMenu), {},
                                              &frmGroupBrowser::ExportContact);
    m_undoDelete =
        WindowSetup::AddCommand(this, TextOf(Transfer::UndoDeleteMenu),
                                QKeySequence(Qt::CTRL | Qt::Key_Z), &frmGroupBrowser::UndoDelete);
    m_printGroup = WindowSetup::AddCommand(this, Reports::TextOf(Reports::Printing::PrintGroupMenu),
                                           {}, &frmGroupBrowser::PrintGroup);
    // The menu is asked for by the list and opens at a position in screen coordinates.
    connect(new ContextMenuRequest(filContacts), &ContextMenuRequest::Requested, this,
            &frmGroupBrowser::ShowContextMenu);
    // Dropped files come split into those accepted and those refused; both go to ImportFiles, so
    // refused files still appear in the summary.
    ContactTransfer::AcceptDroppedFiles(
        this, [this](const QStringList& files, const QStringList& refused) {
            ImportFiles(files, refused);
        });
}

void frmGroupBrowser::SetSyncs(GroupSyncs* syncs)
{
    m_syncs = syncs;
    // F5 and Sync Now exist only once syncs are given; ShowContextMenu tests m_syncNow for that,
    // and dereferences m_syncs only after it.
    m_syncNow = WindowSetup::AddCommand(this, GroupSyncs::SyncNowText(), QKeySequence(Qt::Key_F5),
                                        &frmGroupBrowser::SyncNow);
    connect(m_syncs, &GroupSyncs::Synced, this, [this](const QByteArray& entry) {
        // Only a sync of this window's group re-reads the list, and only once Form_Load has set a
        // folder. frmMain calls SetSyncs before Form_Load, so a sync may finish while the folder
        // is still empty.
        if (entry == m_groupEntry && !filContacts->Folder().isEmpty())
            filContacts->Refresh();
    });
    m_syncs->Sync(m_groupEntry);
}

void frmGroupBrowser::SyncNow()
{
    m_syncs->SyncAsked(this, m_groupEntry);
}

void frmGroupBrowser::Form_Load()
{
    // GroupOpen raises a RunError when the entry is not a group with a folder; the folder it
    // returns is what every later action works in.
    const QByteArray folder = GroupOpen(m_book, m_groupEntry);
    m_groupName = GroupShownName(m_groupEntry);
    // The caption stays the window's own; assistive technology is told which group it shows.
    setAccessibleName(QStringLiteral("Contact Group: %1").arg(m_groupName));
    setAccessibleDescription(QStringLiteral("The contacts of the group %1").arg(m_groupName));
    filContacts->SetFolder(folder);
    // Undo is offered only when the shared store holds a contact of this folder, so a reopened
    // window still offers Ctrl+Z for deletions made before.
    m_undoDelete->setEnabled(lastDeletedIn(folder) != deletedContacts().end());
    // Tidied before the first Refresh, so the list shows the folder as it is after tidying.
    ContactsTidy(folder);
    filContacts->Refresh();
}

void frmGroupBrowser::OnContactRenamed()
{
    // Used both for renames made here and for those reported by a contact window.
    filContacts->Refresh();
    emit ContactRenamed();
}

void frmGroupBrowser::cmdCancel_Click()
{
    reject();
}

void frmGroupBrowser::filContacts_DblClick()
{
    // The name and the file's stamp are taken before the contact window opens; the device and
    // inode in the stamp still identify the file if it is renamed there.
    const QByteArray name = filContacts->SelectedEntry();
    const std::optional<PosixFile::FileStamp> opened =
        PosixFile::StampOf(FileName::Join(filContacts->Folder(), name));
    try {
        // The contact window lives on the stack for the length of exec; its rename signal re-reads
        // this list and passes the rename on.
        frmContactBrowser contact(this, filContacts->Folder(), name);
        connect(&contact, &frmContactBrowser::ContactRenamed, this,
                &frmGroupBrowser::OnContactRenamed);
        // A load the user cancelled leaves no window. No sync touches the card while its window
        // is open; it syncs when the window closes.
        if (m_syncs)
            m_syncs->SetCardOpen(m_groupEntry, name, true);
        // A false Form_Load means the load was cancelled: no window shows, but the card is still
        // marked closed and synced below.
        if (contact.Form_Load())
            contact.exec();
        if (m_syncs) {
            m_syncs->SetCardOpen(m_groupEntry, name, false);
            m_syncs->SyncCard(m_groupEntry, name);
        }
    } catch (const RunError& e) {
        ShowErrorReport(this, Report::OpenContact, e);
    }
    // Renamed in the contact window: the selection follows the card to its new name.
    if (!SessionEnd::Requested())
        SelectCard(name, opened);
}

void frmGroupBrowser::SelectCard(const QByteArray& name,
                                 const std::optional<PosixFile::FileStamp>& opened)
{
    // The name is tried first. If it is gone and a stamp was given, each row's file is stamped
    // until device and inode match: "Ann" opened and renamed "Anne" there fails SelectName("Ann"),
    // and the row "Anne" has the same inode.
    if (!filContacts->SelectName(name) && opened) {
        for (int row = 0; row < filContacts->Count(); ++row) {
            const std::optional<PosixFile::FileStamp> stamp =
                PosixFile::StampOf(FileName::Join(filContacts->Folder(), filContacts->Entry(row)));
            if (stamp && stamp->device == opened->device && stamp->inode == opened->inode) {
                filContacts->SelectEntry(row);
                break;
            }
        }
    }
    // The focus goes to the list whether or not a row was selected.
    filContacts->setFocus(Qt::OtherFocusReason);
}

void frmGroupBrowser::Label4_Click()
{
    if (ContactSelected())
        filContacts_DblClick();
}

bool frmGroupBrowser::ContactSelected()
{
    // An empty list says nothing; only a list with entries but no selection shows the message.
    if (filContacts->Count() == 0)
        return false;
    if (filContacts->SelectedIndex() >= 0)
        return true;
    ShowMessage(this, Message::NoContactSelected);
    return false;
}

void frmGroupBrowser::Label3_Click()
{
    try {
        // No name means the box was cancelled: nothing is made.
        const std::optional<QString> name = AskName(this, Prompt::NewContact);
        if (!name)
            return;
        ContactAdd(filContacts->Folder(), *name);
        filContacts->Refresh();
        // Typed turns what was typed into the entry name the list holds; no stamp is passed, since
        // a new file has no earlier name.
        SelectCard(FileName::Typed(*name), std::nullopt);
    } catch (const RunError& e) {
        ShowErrorReport(this, Report::AddContact, e);
    }
}

void frmGroupBrowser::Label5_Click()
{
    if (!ContactSelected())
        return;
    try {
        const QByteArray oldName = filContacts->SelectedEntry();
        const std::optional<QString> typed =
            AskName(this, Prompt::RenameContact, FileName::Shown(oldName));
        if (!typed)
            return;
        const QString& newName = *typed;
        // The card already bears the name: there is nothing to rename, and nothing to refuse.
        if (FileName::Typed(newName) == oldName)
            return;
        // ContactRename returns the entry name it gave the card, which is the one selected
        // afterwards.
        const QByteArray renamed = ContactRename(filContacts->Folder(), oldName, newName);
        OnContactRenamed();
        SelectCard(renamed, std::nullopt);
    } catch (const RunError& e) {
        ShowErrorReport(this, Report::RenameContact, e);
    }
}

void frmGroupBrowser::Label6_Click()
{
    if (!ContactSelected())
        return;
    try {
        // Anything but Yes, including a box closed without its buttons, leaves the contact where
        // it is.
        if (ShowMessage(this, Message::ConfirmDeleteContact) != MsgResult::Yes)
            return;
        // When nothing is returned, nothing is kept for undo, but the list is still re-read.
        if (std::optional<TrashedContact> trashed =
                ContactDeleteToTrash(filContacts->Folder(), filContacts->SelectedEntry())) {
            // Pushed at the back, so lastDeletedIn finds this one first for the folder.
            deletedContacts().push_back(std::move(*trashed));
            m_undoDelete->setEnabled(true);
        }
        filContacts->Refresh();
    } catch (const RunError& e) {
        ShowErrorReport(this, Report::DeleteContact, e);
    }
}

void frmGroupBrowser::FindContact()
{
    // The finder lives on the stack for the length of exec; a rename made through it re-reads this
    // list and passes the rename on.
    frmFindContact find(this, m_book);
    connect(&find, &frmFindContact::ContactRenamed, this, &frmGroupBrowser::OnContactRenamed);
    find.Form_Load();
    find.exec();
}

void frmGroupBrowser::ShowContextMenu(const QPoint& globalPos)
{
    QMenu menu(this);
    menu.addAction(m_import);
    menu.addSeparator();
    menu.addAction(m_exportGroup);
    menu.addAction(m_exportContact);
    menu.addSeparator();
    menu.addAction(m_undoDelete);
    menu.addSeparator();
    menu.addAction(m_printGroup);
    // Sync Now appears only when syncs were given and this group is connected to a server.
    if (m_syncNow && m_syncs->IsConnected(m_groupEntry)) {
        menu.addSeparator();
        menu.addAction(m_syncNow);
    }
    // Set only while the menu runs and put back afterwards, so outside the menu both actions stay
    // enabled.
    m_exportContact->setEnabled(filContacts->SelectedIndex() >= 0);
    m_printGroup->setEnabled(filContacts->Count() > 0);
    menu.exec(globalPos);
    m_exportContact->setEnabled(true);
    m_printGroup->setEnabled(true);
}

void frmGroupBrowser::UndoDelete()
{
    // Found in the shared store by this window's folder, so only this group's contacts come back.
    const auto last = lastDeletedIn(filContacts->Folder());
    if (last == deletedContacts().end())
        return;
    // Copied first: the entry is erased in the try, and the copy is still needed for the error
    // report.
    const TrashedContact contact = *last;
    QByteArray restored;
    try {
        restored = ContactRestore(contact);
        // Erased only once the restore has succeeded; a failed one stays for the next Ctrl+Z while
        // the trash still holds it.
        deletedContacts().erase(last);
    } catch (const RunError& e) {
        // One that is no longer in the trash can never come back: the one before it is next.
        if (!Trash::StillThere(contact.card))
            deletedContacts().erase(last);
        ShowErrorReport(this, Report::UndoDelete, e, FileName::Shown(contact.name));
    }
    // Recomputed, not simply disabled: another contact of this folder may still be in the store.
    m_undoDelete->setEnabled(lastDeletedIn(filContacts->Folder()) != deletedContacts().end());
    filContacts->Refresh();
    // What came back is selected, as what is made is.
    if (!restored.isEmpty())
        filContacts->SelectName(restored);
}

void frmGroupBrowser::ImportContacts()
{
    const QStringList files = ContactTransfer::AskFilesToImport(this);
    if (!files.isEmpty())
        ImportFiles(files);
}

void frmGroupBrowser::ImportFiles(const QStringList& files, const QStringList& refused)
{
    // With no files accepted the summary stays empty, yet refused files are still added and the
    // summary still shows.
    ImportSummary summary;
    if (!files.isEmpty()) {
        ContactImporter importer(files);
        summary = ContactTransfer::Import(this, importer, filContacts->Folder(), m_groupName);
    }
    for (const QString& file : refused)
        summary.problems.push_back({file, 0, Reports::TextOf(Reports::Transfer::NotAContactFile)});
    filContacts->Refresh();
    // Emitted even when every file was refused, so the main window re-reads its list each time.
    emit ContactsImported();
    ContactTransfer::ShowSummary(this, m_groupName, summary);
}

void frmGroupBrowser::ExportGroup()
{
    ContactTransfer::Export(this, m_book, filContacts->Folder(), {}, m_groupName,
                            Reports::Report::ExportGroup);
}

void frmGroupBrowser::ExportContact()
{
    const QByteArray entry = filContacts->SelectedEntry();
    // With nothing selected it returns without a message, unlike the links.
    if (entry.isEmpty())
        return;
    ContactTransfer::Export(this, m_book, filContacts->Folder(), {entry}, FileName::Shown(entry),
                            Reports::Report::ExportContact);
}

void frmGroupBrowser::PrintGroup()
{
    try {
        // Each card as its window prints it, in the list's order.
        QStringList texts;
        // ContactLoad may raise a RunError: one unreadable card stops the whole print and is
        // reported under the group's name.
        for (int i = 0; i < filContacts->Count(); ++i) {
            const QByteArray entry = filContacts->Entry(i);
            texts.append(FileName::Shown(entry) + QStringLiteral("\n\n") +
                         ContactLoad(filContacts->Folder(), entry).text);
        }
        // An empty group prints nothing and says nothing.
        if (texts.isEmpty())
            return;
        // m_printer stays null unless SetPrinter gave one.
        PrintPreview preview(this, m_groupName, texts, Fonts::Tahoma(9).family(), 14, true,
                             Report::PrintGroup, m_printer);
        preview.exec();
    } catch (const RunError& e) {
        ShowErrorReport(this, Report::PrintGroup, e, m_groupName);
    }
}
