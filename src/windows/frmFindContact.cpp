/*
 * Searches every card of a book through a ContactIndex and lists the hits in a three-column table
 * whose model, FoundContacts, holds a reference to the window's index. Typing reruns the search,
 * and Enter, a double-click or Enter in the list opens one card modally in a frmContactBrowser.
 * Whenever the window becomes active again after Form_Load, and once more after the contact window
 * closes, the index is rebuilt and the same card is selected again. m_opened records the card
 * being opened and its device and inode, so a rename made in the contact window can be followed to
 * the card's new file name.
 */
#include "windows/frmFindContact.h"

#include "controls/ClickLabel.h"
#include "controls/CommandButton.h"
#include "controls/Fonts.h"
#include "controls/WindowSetup.h"
#include "platform/FileName.h"
#include "platform/PosixFile.h"
#include "platform/RunError.h"
#include "windows/ErrorReport.h"
#include "windows/Resources.h"
#include "windows/frmContactBrowser.h"

#include <QAbstractTableModel>
#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

#include <optional>

using Reports::Report;
using WindowSetup::Named;
using WindowSetup::Place;

// The results as the list shows them: a card's name, its group and its line that holds what
// was found. The line is read from the card when its row is first shown.
class FoundContacts : public QAbstractTableModel
{
public:
    // Only a reference to the index is kept, so the index must outlive the model; the window's
    // destructor empties the model for this reason.
    FoundContacts(const ContactIndex& index, QObject* parent)
        : QAbstractTableModel(parent), m_index(index)
    {
    }

    // The line cache is reset together with the hits, one empty entry per hit, so a line read for
    // an earlier search never shows beside a new hit in the same row.
    void SetHits(std::vector<ContactIndex::Hit> hits)
    {
        beginResetModel();
        m_hits = std::move(hits);
        m_lines.assign(m_hits.size(), std::nullopt);
        endResetModel();
    }
    // `row` must lie within rowCount; callers take it from a valid index of this model or from a
    // loop over rowCount.
    const ContactIndex::Hit& Hit(int row) const { return m_hits[std::size_t(row)]; }

    // A flat table: only the invisible root has rows, so the tree view draws no children.
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_hits.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : 3;
    }
    // Only the display role is answered. Name and group are asked of the index each time, while
    // the card's line is read from the file once per row and then cached.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const ContactIndex::Hit& hit = Hit(index.row());
        switch (index.column()) {
        case 0:
            return m_index.ShownName(hit);
        case 1:
            return m_index.ShownGroup(hit);
        default:
            // Filled on the first paint of the row, so a search with thousands of hits reads only
            // the cards whose rows are actually drawn.
            std::optional<QString>& line = m_lines[std::size_t(index.row())];
            if (!line)
                line = m_index.ShownLine(hit);
            return *line;
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // One title per column, in the same order as data's switch.
        static const char* const titles[] = {"Name", "Group", "On the card"};
        return QString::fromLatin1(titles[section]);
    }

private:
    const ContactIndex& m_index;
    std::vector<ContactIndex::Hit> m_hits;
    // Mutable because data() is const yet fills this cache.
    mutable std::vector<std::optional<QString>> m_lines;
};

frmFindContact::frmFindContact(QWidget* parent, const Book& book)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_book(book)
{
    setObjectName(QStringLiteral("frmFindContact"));
    setWindowTitle(QStringLiteral("Find Contact"));
    setWindowIcon(Resources::BlueBookIcon());
    setFont(Fonts::WindowFont());
    WindowSetup::SetBackground(this, Qt::white);
    WindowSetup::SetTextColor(this, Qt::black);
    WindowSetup::SetClientSize(this, 7200, 4920);

    lblFind = Named(new ClickLabel(QStringLiteral("Type a name, a group, or anything written on "
                                                  "a card (a phone number, a street, a word):"),
                                   this),
                    "lblFind");
    txtFind = Named(new QLineEdit(this), "txtFind");
    lstResults = Named(new QTreeView(this), "lstResults");
    // The model is parented to the window and reads m_index, which is a member of the window.
    m_results = new FoundContacts(m_index, this);
    lstResults->setModel(m_results);
    lstResults->setRootIsDecorated(false);
    lstResults->setItemsExpandable(false);
    lstResults->setUniformRowHeights(true);
    lstResults->setAllColumnsShowFocus(true);
    lstResults->setSelectionMode(QAbstractItemView::SingleSelection);
    lstResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstResults->setTextElideMode(Qt::ElideRight);
    lstResults->header()->setSectionsMovable(false);
    lstResults->header()->setStretchLastSection(true);
    lstResults->setColumnWidth(0, 150);
    lstResults->setColumnWidth(1, 100);
    lblFound = Named(new ClickLabel(QString(), this), "lblFound");
    lblUnreadable = Named(new ClickLabel(QString(), this), "lblUnreadable");
    cmdClose = Named(new CommandButton(QStringLiteral("&Close"), this), "cmdClose");
    cmdClose->setToolTip(QStringLiteral(" Close "));

    Place(lblFind, 120, 120, 6960, 255);
    Place(txtFind, 120, 420, 6960, 315);
    Place(lstResults, 120, 840, 6960, 3435);
    Place(lblFound, 120, 4320, 5520, 240);
    Place(lblUnreadable, 120, 4575, 5520, 240);
    Place(cmdClose, 5745, 4440, 1335, 375);

    // Named after the window's caption for assistive technology; the line above says what to
    // type.
    txtFind->setAccessibleName(windowTitle());
    txtFind->setAccessibleDescription(lblFind->text());
    lstResults->setAccessibleName(windowTitle() + QStringLiteral(": contacts found"));

    setTabOrder(txtFind, lstResults);
    setTabOrder(lstResults, cmdClose);
    txtFind->setFocus();
    // Both filters route arrow keys and Enter through eventFilter to move between the box and the
    // list.
    txtFind->installEventFilter(this);
    lstResults->installEventFilter(this);

    connect(txtFind, &QLineEdit::textChanged, this, &frmFindContact::txtFind_Change);
    connect(txtFind, &QLineEdit::returnPressed, this, &frmFindContact::txtFind_ReturnPressed);
    connect(lstResults, &QTreeView::doubleClicked, this, &frmFindContact::lstResults_DblClick);
    connect(cmdClose, &QPushButton::clicked, this, &frmFindContact::cmdClose_Click);

    WindowSetup::CenterOnScreen(this);
}

frmFindContact::~frmFindContact()
{
    // The list outlives the index, whose cards its rows are: closing the window may still draw
    // it, so it is emptied first.
    m_results->SetHits({});
}

// m_loaded is set only after the first index is built, so an activation change before that
// triggers no refresh.
void frmFindContact::Form_Load()
{
    m_index.Refresh(m_book);
    ShowResults();
    m_loaded = true;
}

// Remembers the selected card by folder and file name, rebuilds the index and search, then selects
// that card again. For example, if "Ann" was opened and renamed to "Anna", m_opened holds openedAs
// "Ann" and name "Anna", so the row named "Anna" is the one selected.
void frmFindContact::RefreshResults()
{
    QByteArray folder, name;
    if (const QModelIndex current = lstResults->currentIndex(); current.isValid()) {
        folder = m_index.FolderOf(m_results->Hit(current.row()));
        name = m_index.NameOf(m_results->Hit(current.row()));
        // Renamed in the contact window: the same card under its new name.
        if (m_opened && m_opened->folder == folder && m_opened->openedAs == name)
            name = m_opened->name;
    }
    m_index.Refresh(m_book);
    ShowResults();
    // Nothing was selected before the refresh, so the reset list is left without a selection.
    if (name.isEmpty())
        return;
    // The first row that matches both name and folder is selected; if the card was deleted, no row
    // is selected.
    for (int row = 0; row < m_results->rowCount(); ++row) {
        const ContactIndex::Hit& hit = m_results->Hit(row);
        if (m_index.NameOf(hit) == name && m_index.FolderOf(hit) == folder) {
            lstResults->setCurrentIndex(m_results->index(row, 0));
            lstResults->scrollTo(lstResults->currentIndex());
            return;
        }
    }
}

// Catches edits made in other windows, and the close of the modal contact window, before exec()
// returns.
void frmFindContact::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && m_loaded && isActiveWindow())
        RefreshResults();
}

void frmFindContact::ShowResults()
{
    // Each change of the typed text reruns the whole search against the current index.
    m_results->SetHits(m_index.Search(ContactSearch::Query(txtFind->text())));
    const int groups = m_index.UnreadableGroupCount();
    const int cards = m_index.UnreadableCount();
    QStringList parts;
    if (groups > 0)
        parts << (groups == 1 ? QStringLiteral("1 group")
                              : QStringLiteral("%1 groups").arg(groups));
    if (cards > 0)
        parts << (cards == 1 ? QStringLiteral("1 card") : QStringLiteral("%1 cards").arg(cards));
    lblUnreadable->setText(parts.isEmpty() ? QString()
                                           : parts.join(QStringLiteral(" and ")) +
                                                 QStringLiteral(" could not be read"));
    // An empty line is no label to a screen reader: it is hidden while it has nothing to say.
    lblUnreadable->setVisible(!parts.isEmpty());

    // The count's text is the label's name, whose every change assistive technology is told.
    const int found = m_results->rowCount();
    const QString typed = txtFind->text();
    // Text that is blank or only spaces shows no count, even when the search returns hits.
    if (typed.trimmed().isEmpty())
        lblFound->clear();
    else if (found == 0)
        lblFound->setText(QStringLiteral("No contact holds \"%1\"").arg(typed));
    else
        lblFound->setText(found == 1 ? QStringLiteral("1 contact found")
                                     : QStringLiteral("%1 contacts found").arg(found));
    lblFound->setVisible(!lblFound->text().isEmpty());
}

void frmFindContact::txtFind_Change()
{
    ShowResults();
}

void frmFindContact::txtFind_ReturnPressed()
{
    // Enter in the search box opens the first hit, whichever row is selected.
    if (m_results->rowCount() > 0) {
        OpenContact(0);
        return;
    }
    // Nothing to open: say so again, aloud too, rather than do nothing.
    QApplication::beep();
    if (lblFound->isVisible()) {
        // Re-sends the label's name so a screen reader speaks the count or the "No contact holds"
        // text again.
        QAccessibleEvent said(lblFound, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&said);
    }
}

void frmFindContact::lstResults_DblClick()
{
    if (const QModelIndex current = lstResults->currentIndex(); current.isValid())
        OpenContact(current.row());
}

void frmFindContact::cmdClose_Click()
{
    reject();
}

bool frmFindContact::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    // Down moves from the box to the first row; Up on the first row, or with no current row (row
    // -1), moves back to the box; Enter in the list opens the current row.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == txtFind && key == Qt::Key_Down && m_results->rowCount() > 0) {
        lstResults->setFocus();
        lstResults->setCurrentIndex(m_results->index(0, 0));
        return true;
    }
    if (watched == lstResults && key == Qt::Key_Up && lstResults->currentIndex().row() <= 0) {
        txtFind->setFocus();
        return true;
    }
    if (watched == lstResults && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        lstResults_DblClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmFindContact::OpenContact(int row)
{
    // Coming back to this window brings the results up to date, before the contact window's
    // exec() returns: the card is named by copies.
    const QByteArray folder = m_index.FolderOf(m_results->Hit(row));
    const QByteArray name = m_index.NameOf(m_results->Hit(row));
    // The name is stored twice: openedAs stays fixed while name follows renames. The file's stamp
    // is taken before the window opens; when it cannot be taken, renames are not followed.
    m_opened = OpenedCard{folder, name, name, PosixFile::StampOf(FileName::Join(folder, name))};
    try {
        // A stack object, so the window is destroyed once exec() returns or the load throws.
        frmContactBrowser contact(this, folder, name);
        connect(&contact, &frmContactBrowser::ContactRenamed, this,
                &frmFindContact::OpenedCardRenamed);
        // A load the user cancelled leaves no window.
        if (contact.Form_Load())
            contact.exec();
    } catch (const RunError& e) {
        ShowErrorReport(this, Report::OpenContact, e);
    }
    // The card may have been changed, renamed or deleted meanwhile, here or elsewhere.
    RefreshResults();
    // Cleared only after the refresh, so RefreshResults can still map the old name to the new one.
    m_opened.reset();
}

// Finds the card's new name by scanning its folder for the file with the recorded device and
// inode, since a rename keeps both.
void frmFindContact::OpenedCardRenamed()
{
    // The contact window saves only when it closes, so the file is still the one it opened.
    if (m_opened && m_opened->stamp) {
        try {
            const PosixFile::NameBuffer names = PosixFile::FileNames(m_opened->folder);
            for (std::size_t i = 0; i < names.size(); ++i) {
                // Each entry of the name buffer is copied into a QByteArray of exactly its length.
                const QByteArray name(names.at(i).data(), qsizetype(names.at(i).size()));
                const std::optional<PosixFile::FileStamp> stamp =
                    PosixFile::StampOf(FileName::Join(m_opened->folder, name));
                if (stamp && stamp->device == m_opened->stamp->device &&
                    stamp->inode == m_opened->stamp->inode) {
                    m_opened->name = name;
                    break;
                }
            }
        } catch (const RunError&) {
            // The folder cannot be listed any more: the results will not hold the card either.
        }
    }
    // Forwarded whether or not the new name was found, so that windows listening to this one also
    // update.
    emit ContactRenamed();
}
