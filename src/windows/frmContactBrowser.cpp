#include "windows/frmContactBrowser.h"

#include "platform/ActionLink.h"
#include "platform/CommandButton.h"
#include "platform/DialogCodes.h"
#include "platform/Dialogs.h"
#include "platform/FileName.h"
#include "platform/Fonts.h"
#include "platform/Printer.h"
#include "platform/RunError.h"
#include "platform/WindowSetup.h"
#include "startup/ErrorReport.h"
#include "store/ContactStore.h"
#include "windows/Resources.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTextDocument>

#include <cstdio>

using Reports::Message;
using Reports::Prompt;
using Reports::Report;
using WindowSetup::Named;
using WindowSetup::Place;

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
                                    ActionLink::Weight::Normal, Qt::AlignLeft),
                     "lblPrint");
    cmdClose = Named(new CommandButton(QStringLiteral("&Close"), this), "cmdClose");
    cmdClose->setToolTip(QStringLiteral("Close and save changes"));

    Place(lblContact, 120, 120, 5895, 255);
    Place(txtContact, 120, 480, 5895, 3015);
    Place(lblPrint, 120, 3720, 1695, 255);
    Place(cmdClose, 4680, 3600, 1335, 375);

    setTabOrder(txtContact, cmdClose);
    txtContact->setFocus();

    connect(cmdClose, &QPushButton::clicked, this, &frmContactBrowser::cmdClose_Click);
    connect(lblContact, &ClickLabel::DblClick, this, &frmContactBrowser::lblContact_DblClick);
    connect(lblPrint, &ClickLabel::Click, this, &frmContactBrowser::lblPrint_Click);

    WindowSetup::CenterOnScreen(this);
}

void frmContactBrowser::Form_Load()
{
    const ContactCard card = ContactLoad(m_folder, m_name);
    // Wrapping at word boundaries costs time that grows with the square of a word's length: a
    // card holding a "word" of thousands of characters (a pasted key, an encoded picture)
    // wraps anywhere, or it would take minutes to show.
    if (LongestWord(card.text) > kLongestWrappedWord)
        txtContact->setWordWrapMode(QTextOption::WrapAnywhere);
    txtContact->setPlainText(card.text);
    m_encoding = card.encoding;
    m_version = card.version;
    m_loadedText = CardText();
    lblContact->setText(FileName::Shown(m_name));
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

void frmContactBrowser::cmdClose_Click()
{
    // A card whose text was not changed is left as it is on disk, whoever changed it since.
    if (!IsChanged()) {
        QDialog::accept();
        return;
    }
    const QString text = CardText();
    try {
        if (ContactCompare(m_folder, m_name, m_version) == CardOnDisk::ChangedOutside &&
            ShowMessage(this, Message::ReplaceChangedContact, lblContact->text()) != MsgResult::Yes)
            return;
        ContactSave(m_folder, m_name, text, m_encoding, &m_version);
    } catch (const RunError& e) {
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

void frmContactBrowser::SaveForSessionEnd()
{
    if (!IsChanged())
        return;
    const QString text = CardText();
    try {
        // Nobody is asked: a card changed outside keeps its text, and this one goes beside it.
        if (ContactCompare(m_folder, m_name, m_version) == CardOnDisk::ChangedOutside)
            m_name = ContactSaveBeside(m_folder, m_name, text, m_encoding);
        else
            ContactSave(m_folder, m_name, text, m_encoding, &m_version);
        m_loadedText = text;
    } catch (const RunError& e) {
        std::fprintf(stderr, "quillbox10: the contact \"%s\" could not be saved: %s\n",
                     qPrintable(lblContact->text()), e.what());
    }
}

void frmContactBrowser::SaveOpenContactsForSessionEnd()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* contact = qobject_cast<frmContactBrowser*>(window);
            contact && contact->isVisible())
            contact->SaveForSessionEnd();
    }
}

void frmContactBrowser::reject()
{
    cmdClose_Click();
}

void frmContactBrowser::lblContact_DblClick()
{
    try {
        const QString newName = AskName(this, Prompt::RenameContact, lblContact->text());
        m_name = ContactRename(m_folder, m_name, newName);
        lblContact->setText(newName);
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
        Printer::PrintText(*printer, txtContact->font().family(), 14,
                           lblContact->text() + QStringLiteral("\n\n") + CardText());
    } catch (const RunError& e) {
        ShowErrorReport(this, Report::PrintContact, e, lblContact->text());
    }
}
