/*
 * Builds the program's main window: the list of contact groups in the book's groups folder, a
 * notice laid over that list when it is empty, and the commands on groups: create, open, delete
 * with undo, import into a new group, export, connect to a server, sync and disconnect. The
 * constructor makes the controls and commands, and with them the GroupSyncs that every opened
 * group window shares; Form_Load must then run to fill the list. Opening a group runs a
 * frmGroupBrowser modally with the same book and syncs, and its rename and import signals re-read
 * the group list. Deleted groups are kept in m_deletedGroups, the last one last, for Ctrl+Z while
 * this window lives, and sync results return through OnSynced as notes on the list's entries.
 */
#include "windows/frmMain.h"

#include "controls/ActionLink.h"
#include "controls/CommandButton.h"
#include "controls/ContextMenuRequest.h"
#include "controls/Dialogs.h"
#include "controls/FileList.h"
#include "controls/Fonts.h"
#include "controls/NoticePanel.h"
#include "controls/WindowSetup.h"
#include "format/CardLayout.h"
#include "platform/DialogCodes.h"
#include "platform/FileKinds.h"
#include "platform/FileName.h"
#include "platform/RunError.h"
#include "platform/SessionEnd.h"
#include "platform/Trash.h"
#include "store/ContactImport.h"
#include "store/FirstTimeSetting.h"
#include "store/GroupStore.h"
#include "sync/GroupSync.h"
#include "windows/ContactTransfer.h"
#include "windows/ErrorReport.h"
#include "windows/GroupSyncs.h"
#include "windows/Resources.h"
#include "windows/frmAbout.h"
#include "windows/frmConnectServer.h"
#include "windows/frmFindContact.h"
#include "windows/frmGroupBrowser.h"
#include "windows/frmNewGroupInfo.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>

using Reports::Message;
using Reports::Prompt;
using Reports::Report;
using Reports::TextOf;
using Reports::Transfer;
using WindowSetup::Named;
using WindowSetup::Place;

namespace {

// Keeps a progress dialog open until its work ends: neither Escape nor the window's close button
// ends it.
class KeepOpen : public QObject
{
public:
    // Installed only on the delete progress dialog, for the length of the delete.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close) {
            // The close is both ignored and consumed, so the dialog neither closes nor passes it
            // on.
            event->ignore();
            return true;
        }
        // Only Escape is swallowed; every other key reaches the dialog as usual.
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

// Qt draws the focus frame only once the keyboard has moved the focus, and forgets that each time
// the window becomes active: Enter right after start ends the program, so the frame shows on
// Exit from the start, and wherever the focus is when the window comes back.
class ShowFocusFrame : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate) {
            // Once the activation has given the focus back, which clears the flag.
            auto* window = static_cast<QWidget*>(watched);
            // Queued so that it runs after the activation has handed the focus back, which clears
            // the flag; set at once, it would be cleared straight away.
            QMetaObject::invokeMethod(
                window,
                [window] {
                    // With this attribute set, styles draw the focus frame; the update repaints
                    // the focused control so the frame appears now.
                    window->setAttribute(Qt::WA_KeyboardFocusChange);
                    if (QWidget* focus = window->focusWidget())
                        focus->update();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }
};

// A named CommandButton with `parent` as its parent, for Exit and About.
QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    return Named(new CommandButton(text, parent), name);
}

} // namespace

// A top-level window with no parent; its hints give minimize and close buttons but no maximize.
frmMain::frmMain(const Book& book)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      m_book(book)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Quillbox"));
    setWindowIcon(Resources::BookIcon());
    setFont(Fonts::WindowFont());
    WindowSetup::SetBackground(this, Qt::white);
    WindowSetup::SetTextColor(this, Qt::black);
    WindowSetup::SetClientSize(this, 5895, 3540);
    CreateControls();
    PlaceControls();
    ConnectControls();
    AddCommands();
    WindowSetup::CenterOnScreen(this);
}

void frmMain::CreateControls()
{
    const QCursor pointer = Resources::LinkPointer();
    // Left empty here; Form_Load sets its picture.
    imgIcon = Named(new QLabel(this), "imgIcon");
    lblTopWelcome = Named(
        new ClickLabel(QStringLiteral("Welcome to Quillbox! Think of it as an electronic phone or "
                                      "address book  where you can store addresses, phone "
                                      "numbers, and other information about people. \"Contact "
                                      "groups,\" which you create, help categorize the entries. "
                                      "(Examples of names: \"Pizza Delivery,\" \"Friends,\" etc.)"),
                       this),
        "lblTopWelcome");
    lblGroupList = Named(new ClickLabel(QStringLiteral("Contact Groups:"), this), "lblGroupList");
    lblGroupList->setFont(Fonts::Tahoma(8.25, true));
    filGroups = Named(new FileList(this), "filGroups");
    filGroups->setToolTip(QStringLiteral("Press Ctrl+F to find a contact in every group"));

    // Hidden until Form_Load or UpdateNotice finds the list empty.
    picNoGroups = Named(new NoticePanel(this), "picNoGroups");
    picNoGroups->setFrameShape(QFrame::NoFrame);
    picNoGroups->setBackgroundRole(QPalette::Base);
    picNoGroups->setForegroundRole(QPalette::Text);
    picNoGroups->setAutoFillBackground(true);
    // Takes the focus in tab order, so the notice can be reached by keyboard and can ask for the
    // context menu while it hides the list.
    picNoGroups->setFocusPolicy(Qt::StrongFocus);
    picNoGroups->hide();
    // A child of the notice: its placing below is within the notice, not the window.
    Label1 = Named(new ClickLabel(QStringLiteral("(You do not have any contact groups. To create a "
                                                 "new group, click \"Create New Group\" below.)"),
                                  picNoGroups),
                   "Label1");
    Label1->setForegroundRole(QPalette::Text);

    lblNewGroup = Named(new ActionLink(QStringLiteral("Create New Group"), this, pointer,
                                       ActionLink::Weight::Bold, Qt::AlignRight,
                                       QStringLiteral("Click to create a new contact group")),
                        "lblNewGroup");
    lblDoubleClickInfo =
        Named(new ClickLabel(QStringLiteral("(Double-click on group name to open the group, to "
                                            "browse through, or to add new entries.)"),
                             this),
              "lblDoubleClickInfo");
    lblOpenGroup = Named(new ActionLink(QStringLiteral("Open Selected Group"), this, pointer,
                                        ActionLink::Weight::Normal, Qt::AlignRight,
                                        QStringLiteral("Open the selected group (Enter)")),
                         "lblOpenGroup");
    lblDelGroup = Named(new ActionLink(QStringLiteral("Delete Selected Group"), this, pointer,
                                       ActionLink::Weight::Normal, Qt::AlignRight,
                                       QStringLiteral("Delete the selected group (Delete)")),
                        "lblDelGroup");
    cmdExit = button(this, "cmdExit", QStringLiteral("E&xit"));
    cmdAbout = button(this, "cmdAbout", QStringLiteral("&About"));
    filGroups->setAccessibleName(QStringLiteral("Contact Groups"));
    // The notice is named by its own text, so a screen reader reading the focused notice says why
    // the list is hidden.
    picNoGroups->setAccessibleName(Label1->text());
    imgIcon->setAccessibleName(QString()); // a picture only
}

void frmMain::PlaceControls()
{
    Place(imgIcon, 60, 240, 480, 480);
    Place(lblTopWelcome, 600, 75, 5220, 795);
    Place(lblGroupList, 120, 960, 1455, 255);
    Place(filGroups, 120, 1185, 5535, 1260);
    Place(picNoGroups, 165, 1230, 5445, 510);
    Place(Label1, 60, 30, 4890, 495);
    Place(lblNewGroup, 3960, 2475, 1635, 255);
    Place(lblDoubleClickInfo, 120, 2520, 3735, 495);
    Place(lblOpenGroup, 3840, 2715, 1755, 255);
    Place(lblDelGroup, 3900, 2955, 1695, 255);
    Place(cmdExit, 120, 3120, 1215, 375);
    Place(cmdAbout, 1440, 3120, 1215, 375);
    picNoGroups->raise(); // the notice lies over the list

    // Exit comes first and starts with the focus; ShowFocusFrame makes that visible.
    setTabOrder(cmdExit, cmdAbout);
    setTabOrder(cmdAbout, picNoGroups);
    setTabOrder(picNoGroups, filGroups);
    // The links take the focus after those, in reading order.
    setTabOrder(filGroups, lblNewGroup);
    setTabOrder(lblNewGroup, lblOpenGroup);
    setTabOrder(lblOpenGroup, lblDelGroup);
    cmdExit->setFocus();
    installEventFilter(new ShowFocusFrame(this));
}

void frmMain::ConnectControls()
{
    // Each time the list takes the focus, the notice is matched to the list's count.
    connect(filGroups, &FileList::GotFocus, this, &frmMain::filGroups_GotFocus);
    connect(filGroups, &FileList::DblClick, this, &frmMain::filGroups_DblClick);
    connect(Label1, &ClickLabel::Click, this, &frmMain::Label1_Click);
    connect(lblOpenGroup, &ClickLabel::Click, this, &frmMain::lblOpenGroup_Click);
    connect(lblNewGroup, &ClickLabel::Click, this, &frmMain::lblNewGroup_Click);
    connect(lblDelGroup, &ClickLabel::Click, this, &frmMain::lblDelGroup_Click);
    connect(cmdAbout, &QPushButton::clicked, this, &frmMain::cmdAbout_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmMain::cmdExit_Click);
    // Ctrl+F opens the finder over this window, for every group of the book.
    WindowSetup::OnKeys(this, {QKeySequence(Qt::CTRL | Qt::Key_F)}, &frmMain::FindContact);
    // The links' keys, each doing what its link does.
    WindowSetup::OnKeys(this, {QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::Key_Insert)},
                        &frmMain::lblNewGroup_Click);
    WindowSetup::OnKeys(this, {QKeySequence(Qt::Key_Delete)}, &frmMain::lblDelGroup_Click);
}

void frmMain::AddCommands()
{
    // Reached by their keys anywhere in the window, and from the list's context menu (the notice
    // that lies over an empty list has it too).
    m_import =
        WindowSetup::AddCommand(this, TextOf(Transfer::ImportNewGroupMenu),
                                QKeySequence(Qt::CTRL | Qt::Key_I), &frmMain::ImportContacts);
    m_exportGroup =
        WindowSetup::AddCommand(this, TextOf(Transfer::ExportGroupMenu),
                                QKeySequence(Qt::CTRL | Qt::Key_E), &frmMain::ExportGroup);
    m_undoDelete =
        WindowSetup::AddCommand(this, TextOf(Transfer::UndoDeleteMenu),
                                QKeySequence(Qt::CTRL | Qt::Key_Z), &frmMain::UndoDelete);
    // Nothing is deleted yet in this run, so Ctrl+Z starts disabled.
    m_undoDelete->setEnabled(false);
    m_connect = WindowSetup::AddCommand(this, QStringLiteral("Connect to Server..."), {},
                                        &frmMain::ConnectToServer);
    m_disconnect =
        WindowSetup::AddCommand(this, QStringLiteral("Disconnect"), {}, &frmMain::DisconnectGroup);
    m_syncNow = WindowSetup::AddCommand(this, GroupSyncs::SyncNowText(), QKeySequence(Qt::Key_F5),
                                        &frmMain::SyncNow);
    // The syncs are children of this window and are handed to each group window it opens.
    m_syncs = new GroupSyncs(m_book, this);
    connect(m_syncs, &GroupSyncs::Synced, this, &frmMain::OnSynced);
    // Both the list and the notice over it ask for the same menu, since the notice covers an empty
    // list.
    for (QWidget* control : {static_cast<QWidget*>(filGroups), static_cast<QWidget*>(picNoGroups)})
        connect(new ContextMenuRequest(control), &ContextMenuRequest::Requested, this,
                &frmMain::ShowContextMenu);
    ContactTransfer::AcceptDroppedFiles(
        this, [this](const QStringList& files, const QStringList& refused) {
            ImportFilesIntoNewGroup(files, refused);
        });
}

frmMain::~frmMain() = default;

void frmMain::Form_Load()
{
    imgIcon->setPixmap(Resources::BookPicture());
    // Where the book is, for whoever looks for its files.
    filGroups->setToolTip(filGroups->toolTip() + QStringLiteral("\nGroups folder: ") +
                          FileName::ShownPath(m_book.GroupsFolder()));
    // Kept rather than thrown: a folder that could not be made is reported only if the list then
    // fails to load, and then in place of the load error.
    const std::optional<RunError> notMade = GroupsFolderEnsure(m_book);
    try {
        filGroups->SetFolder(m_book.GroupsFolder());
        // A groups folder that cannot be read is reported, not shown as a book without groups.
        filGroups->Load();
        // Shown only when the load succeeded with no groups; after that UpdateNotice keeps it in
        // step.
        if (filGroups->Count() == 0)
            picNoGroups->show();
    } catch (const RunError& e) {
        // The list shows no other folder than the groups folder, if any, so no action can reach
        // files outside the contact book. A folder that could not be made says why.
        ShowErrorReport(this, Report::LoadGroups, notMade ? *notMade : e);
    }
}

QByteArray frmMain::SelectedGroupEntry() const
{
    return filGroups->SelectedEntry();
}

void frmMain::RefreshGroups()
{
    filGroups->Refresh();
}

void frmMain::UpdateNotice()
{
    picNoGroups->setVisible(filGroups->Count() == 0);
}

void frmMain::filGroups_GotFocus()
{
    UpdateNotice();
}

void frmMain::Label1_Click()
{
    // Clicking the notice's text brings this window forward and gives the focus to the window
    // itself.
    activateWindow();
    setFocus();
    update();
}

void frmMain::filGroups_DblClick()
{
    // Taken before the group window is made, so an error report can still name the group.
    const QByteArray entry = filGroups->SelectedEntry();
    try {
        frmGroupBrowser group(this, m_book, entry);
        // SetSyncs comes before Form_Load: the sync it starts may finish while the group window
        // has no folder, which its handler checks.
        group.SetSyncs(m_syncs);
        connect(&group, &frmGroupBrowser::ContactRenamed, this, &frmMain::RefreshGroups);
        connect(&group, &frmGroupBrowser::ContactsImported, this, &frmMain::RefreshGroups);
        // A RunError from Form_Load skips exec, so a group that cannot be opened never shows.
        group.Form_Load();
        group.exec();
    } catch (const RunError& e) {
        ShowErrorReport(this, Report::OpenGroup, e, GroupShownName(entry));
    }
}

void frmMain::lblOpenGroup_Click()
{
    // -1 means no row is selected.
    if (filGroups->SelectedIndex() == -1) {
        ShowMessage(this, Message::NoGroupSelected);
        return;
    }
    filGroups_DblClick();
}

void frmMain::lblNewGroup_Click()
{
    CreateGroup({});
}

// Returns the new group's entry, or nothing when the name box was cancelled or the group could not
// be made; ImportFilesIntoNewGroup depends on this.
std::optional<QByteArray> frmMain::CreateGroup(const QString& proposed)
{
    try {
        const std::optional<QString> typed = AskName(this, Prompt::NewGroup, proposed);
        if (!typed)
            return std::nullopt;
        const QString& name = *typed;
        GroupCreate(m_book, name);
        if (filGroups->Folder().isEmpty()) // the groups folder was missing at load
            filGroups->SetFolder(m_book.GroupsFolder());
        filGroups->Refresh();
        // The entry is the typed name as an entry name plus the marker suffix, the form the list
        // holds.
        const QByteArray entry = FileName::Typed(name) + GroupMarkerSuffix;
        filGroups->SelectName(entry);
        // frmNewGroupInfo shows only when FirstTimeFlagRead returns true.
        if (FirstTimeFlagRead()) {
            frmNewGroupInfo info(this);
            info.exec();
        }
        UpdateNotice();
        // The next Enter opens the new group, rather than pressing Exit.
        if (!SessionEnd::Requested())
            filGroups->setFocus(Qt::OtherFocusReason);
        return entry;
    } catch (const RunError& e) {
        ShowErrorReport(this, Report::CreateGroup, e);
        // Re-read after a failure too, so the list and notice show what the folder now holds.
        filGroups->Refresh();
        UpdateNotice();
        return std::nullopt;
    }
}

void frmMain::lblDelGroup_Click()
{
    if (filGroups->SelectedIndex() == -1) {
        ShowMessage(this, Message::NoGroupSelected);
        return;
    }
    try {
        // Only Yes deletes: a box ended without its buttons is no consent.
        if (ShowMessage(this, Message::ConfirmDeleteGroup) != MsgResult::Yes)
            return;
        // Read after the confirmation box, whose answer leaves the selection unchanged.
        const QByteArray entry = filGroups->SelectedEntry();
        // A group of many cards takes a while: its progress shows, and the windows repaint.
        QProgressDialog progress(TextOf(Transfer::ProgressDeleteGroup).arg(GroupShownName(entry)),
                                 QString(), 0, 1000, this);
        progress.setObjectName(QStringLiteral("DeleteProgress"));
        progress.setWindowTitle(TextOf(Transfer::ProgressDeleteTitle));
        // No cancel button: together with KeepOpen the dialog has no way to stop the delete.
        progress.setCancelButton(nullptr);
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        // The dialog appears only after ProgressDelay, so a short delete shows no progress at all.
        progress.setMinimumDuration(ContactTransfer::ProgressDelay());
        // A delete stopped halfway would only leave half a group: it runs to its end.
        KeepOpen keepOpen;
        progress.installEventFilter(&keepOpen);
        progress.setValue(0);
        QElapsedTimer sinceEvents;
        sinceEvents.start();
        std::optional<TrashedGroup> trashed =
            GroupDeleteToTrash(filGroups->Folder(), entry, [&](qint64 done, qint64 total) {
                // Capped at 999 so the bar never looks finished while work runs, and max(1, total)
                // keeps a zero total from dividing by zero. done 3 of 4 gives 750; done 4 of 4
                // gives 1000, shown as 999.
                const int value =
                    int(std::min<qint64>(999, done * 1000 / std::max<qint64>(1, total)));
                // The bar only moves forward, even if a later callback reports less.
                if (value > progress.value())
                    progress.setValue(value);
                // Events are processed at most every 10 ms. Before the dialog shows, user input is
                // left out, so no click can reach a window while the group is half deleted.
                if (sinceEvents.elapsed() >= 10) {
                    QCoreApplication::processEvents(progress.isVisible()
                                                        ? QEventLoop::AllEvents
                                                        : QEventLoop::ExcludeUserInputEvents);
                    sinceEvents.restart();
                }
            });
        // Nothing returned means nothing to undo; the list is still re-read below.
        if (trashed) {
            m_deletedGroups.push_back(std::move(*trashed));
            m_undoDelete->setEnabled(true);
        }
    } catch (const RunError& e) {
        ShowErrorReport(this, Report::DeleteGroup, e);
    }
    // A failed delete may still have changed the folder: the list shows what is there.
    filGroups->Refresh();
    UpdateNotice();
}

void frmMain::cmdAbout_Click()
{
    frmAbout about(this);
    about.exec();
}

void frmMain::FindContact()
{
    frmFindContact find(this, m_book);
    connect(&find, &frmFindContact::ContactRenamed, this, &frmMain::RefreshGroups);
    find.Form_Load();
    find.exec();
}

void frmMain::cmdExit_Click()
{
    // Closes the window, then ends the event loop with code 0.
    close();
    QCoreApplication::exit(0);
}

void frmMain::ShowContextMenu(const QPoint& globalPos)
{
    QMenu menu(this);
    menu.addAction(m_import);
    menu.addSeparator();
    menu.addAction(m_exportGroup);
    menu.addSeparator();
    menu.addAction(m_undoDelete);
    // A connected group is synced or disconnected; any other, or none, is connected.
    menu.addSeparator();
    // The sync items depend on the selected group; with none selected, Connect is offered and
    // would make a new group.
    const QByteArray entry = filGroups->SelectedEntry();
    const bool connected = !entry.isEmpty() && m_syncs->IsConnected(entry);
    if (connected) {
        menu.addAction(m_syncNow);
        menu.addAction(m_disconnect);
    } else {
        menu.addAction(m_connect);
    }
    menu.exec(globalPos);
}

void frmMain::ConnectToServer()
{
    // Not const: with no group selected, it becomes the entry of the group made below.
    QByteArray entry = filGroups->SelectedEntry();
    if (!entry.isEmpty() && m_syncs->IsConnected(entry))
        return; // the menu offers Sync Now and Disconnect for it
    const std::optional<ServerChoice> choice =
        AskForServer(this, entry.isEmpty() ? QString() : GroupShownName(entry));
    if (!choice)
        return;
    try {
        // With no group chosen, a new one is named after the address book.
        if (entry.isEmpty()) {
            // The address book's name is made safe as a card name, then numbered until free:
            // "Work", "Work (2)", "Work (3)", up to the first whose marker file is missing.
            const QString name = Format::CardLayout::SafeCardName(choice->addressBookName);
            QString free = name;
            for (int number = 2;
                 PosixFile::LookAt(FileName::Join(m_book.GroupsFolder(),
                                                  FileName::Typed(free) + GroupMarkerSuffix))
                     .kind != PosixFile::Entry::Kind::Missing;
                 ++number)
                free = QStringLiteral("%1 (%2)").arg(name).arg(number);
            GroupCreate(m_book, free);
            if (filGroups->Folder().isEmpty())
                filGroups->SetFolder(m_book.GroupsFolder());
            filGroups->Refresh();
            UpdateNotice();
            entry = FileName::Typed(free) + GroupMarkerSuffix;
            filGroups->SelectName(entry);
        }
        // On a RunError the message box shows its description and Connected is not called.
        SyncConnect(m_book, entry, choice->link);
    } catch (const RunError& e) {
        Dialogs::MsgBox(this,
                        QStringLiteral("The group could not be connected: %1").arg(e.description()),
                        {MsgButtons::Ok, MsgIcon::Critical});
        return;
    }
    // The password is handed over only after the link to the server is stored.
    m_syncs->Connected(entry, choice->password);
}

void frmMain::SyncNow()
{
    const QByteArray entry = filGroups->SelectedEntry();
    if (entry.isEmpty()) {
        ShowMessage(this, Message::NoGroupSelected);
        return;
    }
    m_syncs->SyncAsked(this, entry);
}

void frmMain::DisconnectGroup()
{
    const QByteArray entry = filGroups->SelectedEntry();
    // Returns without a message when nothing is selected or the group is not connected.
    if (entry.isEmpty() || !m_syncs->IsConnected(entry))
        return;
    const MsgResult answer = Dialogs::MsgBox(
        this,
        QStringLiteral("Disconnect the group %1 from its address book? Every card stays in the "
                       "group, and the address book keeps its contacts.")
            .arg(GroupShownName(entry)),
        {MsgButtons::YesNo, MsgIcon::Question, MsgDefault::Second});
    if (answer != MsgResult::Yes)
        return;
    try {
        m_syncs->Disconnect(entry);
    } catch (const RunError& e) {
        Dialogs::MsgBox(this,
                        QStringLiteral("The group %1 could not be disconnected: %2")
                            .arg(GroupShownName(entry), e.description()),
                        {MsgButtons::Ok, MsgIcon::Critical});
    }
    // The entry's note is cleared after the attempt, whether or not Disconnect raised.
    filGroups->SetEntryNote(entry, {});
}

void frmMain::OnSynced(const QByteArray& entry)
{
    // The note the syncs hold for the entry is shown beside it in the list.
    filGroups->SetEntryNote(entry, m_syncs->Note(entry));
}

void frmMain::UndoDelete()
{
    if (m_deletedGroups.empty())
        return;
    // Copied first: pop_back in the try removes it, and the copy is still needed for the report.
    const TrashedGroup group = m_deletedGroups.back();
    QByteArray restored;
    try {
        restored = GroupRestore(group);
        m_deletedGroups.pop_back();
    } catch (const RunError& e) {
        // One that is no longer in the trash can never come back: the one before it is next.
        if (!Trash::StillThere(group.marker))
            m_deletedGroups.pop_back();
        ShowErrorReport(this, Report::UndoDelete, e, group.name);
    }
    m_undoDelete->setEnabled(!m_deletedGroups.empty());
    filGroups->Refresh();
    // What came back is selected, as what is made is.
    if (!restored.isEmpty())
        filGroups->SelectName(restored);
    UpdateNotice();
}

void frmMain::ImportContacts()
{
    const QStringList files = ContactTransfer::AskFilesToImport(this);
    if (!files.isEmpty())
        ImportFilesIntoNewGroup(files);
}

void frmMain::ImportFilesIntoNewGroup(const QStringList& files, const QStringList& refused)
{
    // Takes the summary by value, appends one problem per refused file and returns it.
    const auto withRefused = [&refused](ImportSummary summary) {
        for (const QString& file : refused)
            summary.problems.push_back(
                {file, 0, Reports::TextOf(Reports::Transfer::NotAContactFile)});
        return summary;
    };
    ContactImporter importer(files);
    // A stop leaves everything as it was; finding no contact makes no group but still shows the
    // summary; only a contact found goes on.
    switch (ContactTransfer::FindContact(this, importer)) {
    case ContactTransfer::Search::Stopped:
        return; // nothing was made, nothing to say
    case ContactTransfer::Search::NoContact:
        // No group is made for nothing.
        ContactTransfer::ShowSummary(this, {}, withRefused(importer.Finish()));
        return;
    case ContactTransfer::Search::Found:
        break;
    }
    const std::optional<QByteArray> entry =
        CreateGroup(QFileInfo(importer.FirstFileRead()).completeBaseName());
    // Nothing more happens when the name box was cancelled, the group failed, or the session is
    // ending.
    if (!entry || SessionEnd::Requested())
        return;
    const QString group = GroupShownName(*entry);
    QByteArray folder;
    try {
        // The new group's folder is opened as a group window opens it, and the import goes there.
        folder = GroupOpen(m_book, *entry);
    } catch (const RunError& e) {
        ShowErrorReport(this, Report::OpenGroup, e, group);
        return;
    }
    const ImportSummary summary =
        withRefused(ContactTransfer::Import(this, importer, folder, group));
    // Re-read after the import, and the notice matched, before the summary shows.
    RefreshGroups();
    UpdateNotice();
    ContactTransfer::ShowSummary(this, group, summary);
}

void frmMain::ExportGroup()
{
    const QByteArray entry = filGroups->SelectedEntry();
    if (entry.isEmpty()) {
        ShowMessage(this, Message::NoGroupSelected);
        return;
    }
    QByteArray folder;
    try {
        // The folder comes from the marker, since this window's list holds group entries, not
        // folders.
        folder = GroupOpen(m_book, entry);
    } catch (const RunError& e) {
        ShowErrorReport(this, Report::ExportGroup, e, GroupShownName(entry));
        return;
    }
    ContactTransfer::Export(this, m_book, folder, {}, GroupShownName(entry), Report::ExportGroup);
}
