#include "windows/frmContactBrowser.h"

#include "controls/ActionLink.h"
#include "controls/CommandButton.h"
#include "controls/ContextMenuRequest.h"
#include "controls/Dialogs.h"
#include "controls/Fonts.h"
#include "controls/Printer.h"
#include "controls/WindowSetup.h"
#include "platform/DialogCodes.h"
#include "platform/FileName.h"
#include "platform/PosixFile.h"
#include "platform/RunError.h"
#include "platform/SessionEnd.h"
#include "reports/Reports.h"
#include "store/ContactStore.h"
#include "store/Recovery.h"
#include "windows/ErrorReport.h"
#include "windows/PrintPreview.h"
#include "windows/Resources.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>

using Reports::Message;
using Reports::Prompt;
using Reports::Report;
using Reports::Transfer;
using WindowSetup::Named;
using WindowSetup::Place;

namespace {

// Setting a card of hundreds of megabytes as one text takes the text box many seconds, with
// every window frozen; a card above this size goes in piece by piece.
qsizetype g_pieceSize = qsizetype(1) << 20;
int g_progressDelay = 1000;

// Where the piece of `text` from `start` ends: after the last line break within the piece size,
// so that each piece adds whole lines, which the text box lays out only when they are shown. A
// line longer than a piece goes in whole: the text box lays a line out anew each time a piece
// is added to it, which for a line of many megabytes in pieces took minutes.
qsizetype pieceEnd(const QString& text, qsizetype start)
{
    const qsizetype end = start + g_pieceSize;
    if (end >= text.size())
        return text.size();
    const QStringView rest = QStringView(text).sliced(start);
    const qsizetype lineEnd = rest.first(end - start).lastIndexOf(u'\n');
    if (lineEnd >= 0)
        return start + lineEnd + 1;
    const qsizetype longLineEnd = rest.indexOf(u'\n', end - start);
    return longLineEnd >= 0 ? start + longLineEnd + 1 : text.size();
}

} // namespace

frmContactBrowser::frmContactBrowser(QWidget* parent, const QByteArray& folder,
                                     const QByteArray& name)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_folder(folder),
      m_name(name)
{
    setObjectName(QStringLiteral("frmContactBrowser"));
    setWindowTitle(QStringLiteral("Contact Information"));
    setFont(Fonts::WindowFont());
    WindowSetup::SetBackground(this, Qt::white);
    WindowSetup::SetTextColor(this, Qt::black);
    WindowSetup::SetClientSize(this, 6105, 4020);
    const QCursor pointer = Resources::LinkPointer();

    lblContact =
        Named(new ClickLabel(QStringLiteral("Contact Information"), this, Qt::AlignHCenter),
              "lblContact");
    lblContact->setFont(Fonts::Tahoma(9, true));
    txtContact = Named(new QPlainTextEdit(this), "txtContact");
    txtContact->setFont(Fonts::Tahoma(9));
    txtContact->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtContact->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtContact->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txtContact->setFrameShadow(QFrame::Sunken);
    txtContact->setTabChangesFocus(true);
    lblPrint = Named(new ActionLink(QStringLiteral("Print This Information"), this, pointer,
                                    ActionLink::Weight::Normal, Qt::AlignLeft,
                                    QStringLiteral("Print this card (Ctrl+P)")),
                     "lblPrint");
    cmdClose = Named(new CommandButton(QStringLiteral("&Close"), this), "cmdClose");
    cmdClose->setToolTip(QStringLiteral("Close and save changes"));

    Place(lblContact, 120, 120, 5895, 255);
    Place(txtContact, 120, 480, 5895, 3015);
    Place(lblPrint, 120, 3720, 1695, 255);
    Place(cmdClose, 4680, 3600, 1335, 375);

    setTabOrder(txtContact, cmdClose);
    setTabOrder(cmdClose, lblPrint);
    txtContact->setFocus();

    connect(cmdClose, &QPushButton::clicked, this, &frmContactBrowser::cmdClose_Click);
    connect(lblContact, &ClickLabel::DblClick, this, &frmContactBrowser::lblContact_DblClick);
    connect(lblPrint, &ClickLabel::Click, this, &frmContactBrowser::lblPrint_Click);
    // The keys of the link and of the heading's double-click.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this), &QShortcut::activated, this,
            &frmContactBrowser::lblPrint_Click);
    connect(new QShortcut(QKeySequence(Qt::Key_F2), this), &QShortcut::activated, this,
            &frmContactBrowser::lblContact_DblClick);
    m_printWithChoice = WindowSetup::AddCommand(this, Reports::TextOf(Reports::Printing::PrintMenu),
                                                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P),
                                                &frmContactBrowser::PrintWithChoice);
    connect(new ContextMenuRequest(txtContact), &ContextMenuRequest::Requested, this,
            &frmContactBrowser::ShowTextMenu);

    WindowSetup::CenterOnScreen(this);
    WindowSetup::KeepOutOfTaskBar(this);
}

qint64 frmContactBrowser::RoomToShow(QStringView text)
{
    qsizetype lines = 1;
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar ch : text) {
        if (ch == u'\n') {
            ++lines;
            run = 0;
        } else {
            longest = qMax(longest, ++run);
        }
    }
    // Measured with Qt 6.4's text box: each character held by the document and by this window,
    // each line as a block of its own, and the layout of the longest line.
    return qint64(text.size()) * 8 + qint64(lines) * 500 + qint64(longest) * 40;
}

void frmContactBrowser::SetLoadPieces(qsizetype pieceSize, int progressDelay)
{
    g_pieceSize = qMax<qsizetype>(1, pieceSize);
    g_progressDelay = progressDelay;
}

bool frmContactBrowser::Form_Load()
{
    const ContactCard card = ContactLoad(m_folder, m_name);
    // Qt's text box takes many times a card's size. A card it cannot hold is refused before
    // anything is shown, rather than running out of memory halfway.
    const qint64 needed = RoomToShow(card.text);
    const qint64 free = PosixFile::MemoryFree();
    if (needed > free) {
        const auto inWords = [](qint64 bytes) {
            return QStringLiteral("%1 MB").arg(double(bytes) / double(1 << 20), 0, 'f', 1);
        };
        throw RunError::withReason(
            RunErrorNo::OutOfMemory,
            QStringLiteral("the card %1 needs about %2 to be shown, and %3 is free")
                .arg(FileName::Shown(m_name), inWords(needed), inWords(free)));
    }
    // Wrapping at word boundaries costs time that grows with the square of a word's length: a
    // card holding a "word" of thousands of characters (a pasted key, an encoded picture)
    // wraps anywhere, or it would take minutes to show.
    if (LongestWord(card.text) > kLongestWrappedWord)
        txtContact->setWordWrapMode(QTextOption::WrapAnywhere);
    if (card.text.size() <= g_pieceSize)
        txtContact->setPlainText(card.text);
    else if (!ShowInPieces(card.text))
        return false;
    m_loadedCard = card.text;
    m_encoding = card.encoding;
    m_version = card.version;
    m_loadedText = CardText();
    // Most often the very text loaded: shared then, rather than a large card held twice.
    if (m_loadedText == m_loadedCard)
        m_loadedText = m_loadedCard;
    ShowName(FileName::Shown(m_name));
    return true;
}

bool frmContactBrowser::ShowInPieces(const QString& text)
{
    // Over the window the card was chosen in: this one is not shown yet.
    QProgressDialog progress(
        Reports::TextOf(Transfer::ProgressOpenContact).arg(FileName::Shown(m_name)),
        Reports::TextOf(Transfer::ProgressCancel), 0, 1000, parentWidget());
    progress.setObjectName(QStringLiteral("OpenProgress"));
    progress.setWindowTitle(Reports::TextOf(Transfer::ProgressOpenTitle));
    // Nothing else may start while the card loads: the windows only repaint.
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(g_progressDelay);
    progress.setValue(0);
    QTextDocument* document = txtContact->document();
    // As setPlainText does: loading is nothing the user can undo, and a copy of every piece on
    // the undo stack would double the memory the card takes.
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype end = pieceEnd(text, start);
        cursor.insertText(text.sliced(start, end - start));
        start = end;
        progress.setValue(int(start * 999 / text.size()));
        if (progress.isVisible())
            QCoreApplication::processEvents();
        if (progress.wasCanceled() || SessionEnd::Requested())
            return false;
    }
    document->setUndoRedoEnabled(undo);
    document->setModified(false);
    txtContact->moveCursor(QTextCursor::Start);
    return true;
}

void frmContactBrowser::ShowName(const QString& name)
{
    lblContact->setText(name);
    txtContact->setAccessibleName(QStringLiteral("Card of %1").arg(name));
}

qsizetype frmContactBrowser::LongestWord(QStringView text)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar ch : text) {
        run = ch.isSpace() ? 0 : run + 1;
        longest = qMax(longest, run);
    }
    return longest;
}

bool frmContactBrowser::IsChanged() const
{
    return CardText() != m_loadedText;
}

QString frmContactBrowser::CardText() const
{
    // The text box's plain text turns non-breaking spaces into spaces and line separators into
    // line breaks; the raw text keeps every character, with paragraph separators between lines.
    QString text = txtContact->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

QString frmContactBrowser::TextToSave() const
{
    const QString shown = CardText();
    if (m_loadedCard == m_loadedText || m_loadedCard.size() != m_loadedText.size())
        return shown;
    // The edit lies between the longest common start and end of the shown texts; outside it,
    // every character is the one that was loaded.
    const qsizetype most = qMin(shown.size(), m_loadedText.size());
    qsizetype head = 0;
    while (head < most && shown.at(head) == m_loadedText.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < most - head &&
           shown.at(shown.size() - 1 - tail) == m_loadedText.at(m_loadedText.size() - 1 - tail))
        ++tail;
    return m_loadedCard.left(head) + shown.mid(head, shown.size() - head - tail) +
           m_loadedCard.right(tail);
}

void frmContactBrowser::cmdClose_Click()
{
    // A card whose text was not changed is left as it is on disk, whoever changed it since.
    if (!IsChanged()) {
        QDialog::accept();
        return;
    }
    const QString text = TextToSave();
    try {
        const GuardedSave saved =
            ContactSaveIfAsLoaded(m_folder, m_name, text, m_encoding, m_version);
        if (saved == GuardedSave::Saved) {
            QDialog::accept();
            return;
        }
        if (saved == GuardedSave::Busy) {
            // Another copy is saving this group: neither text may wait on the other.
            const QString shown = lblContact->text();
            m_name = ContactSaveBeside(m_folder, m_name, text, m_encoding);
            emit ContactRenamed();
            ShowMessage(this, Message::SavedBesideBusyContact, shown, FileName::Shown(m_name));
            QDialog::accept();
            return;
        }
        const MsgResult answer =
            saved == GuardedSave::ChangedOutside
                ? ShowMessage(this, Message::ReplaceChangedContact, lblContact->text())
                : ShowMessage(this, Message::ReplaceReplacedContact, lblContact->text(),
                              ContactWhatIsThere(m_folder, m_name));
        // The session ended while the question was open: its end has saved the text already.
        if (SessionEnd::Requested())
            return;
        if (answer == MsgResult::GoBack)
            return;
        if (answer == MsgResult::Replace) {
            // What the card has become is replaced by a plain card, never written through.
            ContactSave(m_folder, m_name, text, m_encoding,
                        saved == GuardedSave::Replaced ? nullptr : &m_version);
        } else {
            // Keep both, and a question that ended without an answer: nothing is replaced.
            m_name = ContactSaveBeside(m_folder, m_name, text, m_encoding);
            emit ContactRenamed();
        }
    } catch (const RunError& e) {
        if (SessionEnd::Requested())
            return;
        // The window stays open with the text, so the user can copy it or try again; after a
        // second failure the user may give the changes up.
        if (m_saveFailed) {
            if (ShowMessage(this, Message::CloseUnsaved, lblContact->text()) == MsgResult::Yes)
                QDialog::reject();
            return;
        }
        m_saveFailed = true;
        ShowErrorReport(this, Report::SaveContact, e, lblContact->text());
        return;
    }
    QDialog::accept();
}

bool frmContactBrowser::SaveForSessionEnd()
{
    if (!IsChanged())
        return true;
    const QString text = TextToSave();
    const QByteArray shown = lblContact->text().toUtf8();
    QString why;
    // Nobody is asked: a card changed outside keeps its text, and this one goes beside it.
    try {
        switch (ContactSaveIfAsLoaded(m_folder, m_name, text, m_encoding, m_version)) {
        case GuardedSave::Saved:
            m_loadedText = CardText();
            return true;
        case GuardedSave::ChangedOutside:
            why = QStringLiteral("it was changed outside meanwhile");
            break;
        case GuardedSave::Replaced:
            why = QStringLiteral("it is now ") + ContactWhatIsThere(m_folder, m_name);
            break;
        case GuardedSave::Busy:
            why = QStringLiteral("another copy of Quillbox was saving in its group");
            break;
        }
    } catch (const RunError& e) {
        why = e.description();
    }
    try {
        m_name = ContactSaveBeside(m_folder, m_name, text, m_encoding);
        m_loadedText = CardText();
        std::fprintf(stderr, "quillbox10: the contact \"%s\" was saved as \"%s\" (%s)\n",
                     shown.constData(), FileName::Shown(m_name).toUtf8().constData(),
                     why.toUtf8().constData());
        return true;
    } catch (const RunError& e) {
        why += QStringLiteral(", and not beside it: ") + e.description();
    }
    try {
        const QByteArray path = ContactRecover(m_folder, m_name, text, m_encoding);
        m_loadedText = CardText();
        std::fprintf(stderr,
                     "quillbox10: the contact \"%s\" could not be saved (%s); its text is in "
                     "%s\n",
                     shown.constData(), why.toUtf8().constData(), path.constData());
        return true;
    } catch (const RunError& e) {
        std::fprintf(stderr,
                     "quillbox10: the contact \"%s\" could not be saved (%s), nor recovered (%s): "
                     "the text typed in its window is lost\n",
                     shown.constData(), why.toUtf8().constData(),
                     e.description().toUtf8().constData());
        return false;
    }
}

bool frmContactBrowser::SaveOpenContactsForSessionEnd()
{
    bool kept = true;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* contact = qobject_cast<frmContactBrowser*>(window);
            contact && contact->isVisible())
            kept = contact->SaveForSessionEnd() && kept;
    }
    return kept;
}

void frmContactBrowser::reject()
{
    cmdClose_Click();
}

void frmContactBrowser::lblContact_DblClick()
{
    try {
        const std::optional<QString> typed =
            AskName(this, Prompt::RenameContact, lblContact->text());
        if (!typed)
            return;
        const QString& newName = *typed;
        m_name = ContactRename(m_folder, m_name, newName);
        ShowName(newName);
        emit ContactRenamed();
    } catch (const RunError& e) {
        ShowErrorReport(this, Report::RenameContact, e);
    }
}

void frmContactBrowser::lblPrint_Click()
{
    std::unique_ptr<QPrinter> defaultPrinter;
    QPrinter* printer = m_printer;
    if (!printer) {
        defaultPrinter = Printer::DefaultPrinter();
        printer = defaultPrinter.get();
    }
    if (!printer) {
        ShowMessage(this, Reports::Message::NoPrinter);
        return;
    }
    try {
        Printer::PrintText(*printer, lblContact->text(), txtContact->font().family(), 14,
                           lblContact->text() + QStringLiteral("\n\n") + CardText());
    } catch (const RunError& e) {
        ShowErrorReport(this, Report::PrintContact, e, lblContact->text());
    }
}

void frmContactBrowser::PrintWithChoice()
{
    const QString name = lblContact->text();
    PrintPreview preview(this, name, {name + QStringLiteral("\n\n") + CardText()},
                         txtContact->font().family(), 14, false, Report::PrintContact, m_printer);
    preview.exec();
}

void frmContactBrowser::ShowTextMenu(const QPoint& globalPos)
{
    // The text box's own entries, then printing.
    std::unique_ptr<QMenu> menu(txtContact->createStandardContextMenu());
    menu->addSeparator();
    menu->addAction(m_printWithChoice);
    menu->exec(globalPos);
}
