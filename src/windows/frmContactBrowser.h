#pragma once

#include "platform/CardCodec.h"
#include "store/ContactStore.h"

#include <QDialog>

class ActionLink;
class QAction;
class ClickLabel;
class QPlainTextEdit;
class QPrinter;
class QPushButton;

// One contact's card under its name, editable. Shown modally over the window it was chosen in:
// the group window or the find window. It closes only through cmdClose, which saves the card first
// if its text was changed, asking before it replaces a card that was changed outside the window;
// when the save fails the window stays open with the text, and after a second failure the user may
// close it without saving.
class frmContactBrowser : public QDialog
{
    Q_OBJECT

public:
    // The card `name` in the group folder `folder`.
    frmContactBrowser(QWidget* parent, const QByteArray& folder, const QByteArray& name);

    // Loads the card. Raises a RunError, and the window must not be shown, when the card cannot
    // be read. A large card shows its progress over the parent window once loading takes a
    // while; false, and the window must not be shown either, when the user cancelled it there.
    [[nodiscard]] bool Form_Load();

    // Prints on `printer` in place of the default printer; for a caller that brings its own.
    void SetPrinter(QPrinter* printer) { m_printer = printer; }

    // The session ends: changed text is saved without asking, beside the card ("NAME (2)") if
    // the card was changed outside meanwhile, so that both texts survive; where neither can be
    // written, to a recovery file (see Recovery.h). Each says on standard error where the text
    // went. False when the text could not be kept anywhere.
    bool SaveForSessionEnd();
    static bool SaveOpenContactsForSessionEnd();

    // Words longer than this make the text box wrap anywhere.
    static constexpr qsizetype kLongestWrappedWord = 2000;
    static qsizetype LongestWord(QStringView text);
    // About how much memory the text box takes to show `text`, in bytes. Form_Load refuses a
    // card that needs more than is free with 7.
    static qint64 RoomToShow(QStringView text);
    // A card longer than `pieceSize` characters goes into the text box in pieces of about that
    // size; its progress shows after `progressDelay` ms. For tests, which cannot wait for a card
    // of hundreds of megabytes.
    static void SetLoadPieces(qsizetype pieceSize, int progressDelay);

signals:
    // The group's files changed: the card was renamed from the heading, or its text was saved
    // beside it under a new name.
    void ContactRenamed();

public slots:
    // Esc and every close request go through cmdClose's save.
    void reject() override;

private slots:
    void cmdClose_Click();
    void lblContact_DblClick();
    void lblPrint_Click();
    // Ctrl+Shift+P and the text box's menu: the preview and the system's print dialog.
    void PrintWithChoice();
    void ShowTextMenu(const QPoint& globalPos);

private:
    ClickLabel* lblContact;
    QPlainTextEdit* txtContact;
    ActionLink* lblPrint;
    QPushButton* cmdClose;
    QAction* m_printWithChoice;

    // The card's name in the heading, and in the text box's name for assistive technology.
    void ShowName(const QString& name);
    // Puts a large card into the text box piece by piece, the windows repainting meanwhile;
    // false when the user cancelled or the session ended.
    bool ShowInPieces(const QString& text);
    // Whether the text differs from the text that was loaded; typing and undoing is no change.
    bool IsChanged() const;
    // The card as the text box holds it, every character kept, lines separated by "\n".
    QString CardText() const;
    // The text to save: the text box's, where the characters the user did not edit are those
    // that were loaded. The text box turns a few characters into its own (a paragraph separator
    // into a line break), which must not change a card that only had a line added.
    QString TextToSave() const;

    QByteArray m_folder;
    // The card's file name as the file system stores it; the heading shows it.
    QByteArray m_name;
    CardCodec::Encoding m_encoding = CardCodec::Encoding::Utf8;
    CardVersion m_version;
    // The card's text as loaded, and as the text box showed it then.
    QString m_loadedCard;
    QString m_loadedText;
    bool m_saveFailed = false;
    QPrinter* m_printer = nullptr;
};
