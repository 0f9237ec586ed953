/*
 * Drives the group window and the contact window through their links, keys, menus and close
 * buttons against a temporary book of group folders and card files. It then checks the dialogs
 * raised and the bytes, names and inodes the files are left with. Each test queues answers in a
 * DialogScript before the action that raises a window or question. A with() answer runs while that
 * window is open and may queue a further script for the questions raised inside it, so the call
 * that opened the window returns only once it has closed. Printing is sent to a PDF through
 * SetPrinter and read back with poppler's tools; a few tests change HOME or the address-space
 * limit and set them back.
 */
#include "WindowTestSupport.h"

#include "controls/ClickLabel.h"
#include "platform/PosixFile.h"
#include "store/Recovery.h"
#include "windows/frmContactBrowser.h"
#include "windows/frmGroupBrowser.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextDocument>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The report of `context` for `error`, where "%1" stands for the groups folder.
static QString reportText(const char* context, const QString& error, const TestBook& book)
{
    // Builds the expected report: the context, a blank line, then the error with "%1" replaced by
    // the book's groups folder, so "(%1/Friends/Jane: ...)" expects the card's full path under
    // that folder.
    return QString::fromUtf8(context) + u"\n\n"_s + QString(error).replace(u"%1"_s, book.groups());
}

// Runs a command-line tool of poppler's on a printed file.
static QString poppler(const QString& tool, const QStringList& args)
{
    // Waits up to 30 s; a tool that times out or exits non-zero yields "<tool failed: ...>" with
    // its error output, which no expected text matches, so the check fails and shows why.
    QProcess process;
    process.start(tool, args);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return u"<%1 failed: %2>"_s.arg(tool, QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The title a PDF file names in its information.
static QString pdfTitle(const QString& pdf)
{
    // MultilineOption lets ^ and $ match at each line of pdfinfo's output; a PDF with no Title
    // line gives an empty capture.
    const QRegularExpression title(u"^Title:[ \\t]*(.*)$"_s, QRegularExpression::MultilineOption);
    return title.match(poppler(u"pdfinfo"_s, {pdf})).captured(1);
}

// A PDF's pages as pdftotext lays them out, the spaces at each line's end left out.
static QStringList pdfPages(const QString& pdf)
{
    QString text = poppler(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
    // Layout mode pads lines with spaces; stripping them lets whole pages be compared with plain
    // expected text.
    text.replace(QRegularExpression(u"[ ]+\n"_s), u"\n"_s);
    // Pages are split at form feeds; a final form feed leaves a blank last piece, dropped here so
    // a one-page PDF gives one page.
    QStringList pages = text.split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    for (QString& page : pages)
        page = page.trimmed();
    return pages;
}

// Answers a print preview: checks nothing itself, records its title and whether it offers a
// layout, picks layout `layout` where it does, and presses Print..., where the system's print
// dialog is accepted as it stands (`print`) or cancelled; then closes the preview if it is
// still open.
struct PreviewSeen
{
    QString title;
    bool layouts = false;
    bool printDialog = false;
    bool stayedAfterCancel = false;
};

static DialogScript::Answer answerPreview(PreviewSeen& seen, bool print, int layout = 0)
{
    // The answer keeps seen by reference, so seen must live until the script has run; it is filled
    // in while the preview is open.
    return [&seen, print, layout](QWidget* preview) {
        seen.title = preview->windowTitle();
        // The layout choice is looked up by name, and its absence is recorded rather than failed,
        // because a single card's preview has none.
        auto* layouts = preview->findChild<QComboBox*>(u"cboLayout"_s);
        seen.layouts = layouts != nullptr;
        if (layouts)
            layouts->setCurrentIndex(layout);
        DialogScript dialog;
        // A nested script answers the window that Print... raises: a QPrintDialog is accepted or
        // rejected by print, and any other window is closed so the click below returns.
        dialog.then(DialogScript::with([&seen, print](QWidget* w) {
            seen.printDialog = w->inherits("QPrintDialog");
            auto* printDialog = qobject_cast<QDialog*>(w);
            if (print && printDialog)
                printDialog->accept();
            else if (printDialog)
                printDialog->reject();
            else
                w->close();
        }));
        // Returns only after the nested script has answered the print dialog.
        Child<QPushButton>(preview, "cmdPrint")->click();
        // True only when printing was cancelled and the preview is still up afterwards.
        seen.stayedAfterCancel = !print && preview->isVisible();
        if (preview->isVisible())
            Child<QPushButton>(preview, "cmdClose")->click();
    };
}

// Each private slot is one test, run in order with cleanup after each; each _data slot fills the
// rows its namesake runs once each.
class tst_ContactWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { PrepareAsStartUpDoes(); }
    void cleanup() { VerifyNoWindowLeftOpen(); }

    void layoutMatchesTheDrawing_data();
    void layoutMatchesTheDrawing();
    void everyLinkShowsTheHandPointer();
    void addingNewContact();
    void addingAnExistingNameKeepsTheCard();
    void openTypeAndClose_data();
    void openTypeAndClose();
    void editingKeepsTheCharactersNotEdited_data();
    void editingKeepsTheCharactersNotEdited();
    void closingUnchangedWritesNothing_data();
    void closingUnchangedWritesNothing();
    void closingAfterOutsideChanges_data();
    void closingAfterOutsideChanges();
    void aFailedSaveHasAWayOut();
    void sessionEndSavesWithoutAsking_data();
    void sessionEndSavesWithoutAsking();
    void anotherCopySavingKeepsBothTexts();
    void aLinkedCardIsSavedThroughItsLink();
    void aCardTurnedIntoALinkIsNotWrittenThrough_data();
    void aCardTurnedIntoALinkIsNotWrittenThrough();
    void onlyAVeryLongWordWrapsAnywhere_data();
    void onlyAVeryLongWordWrapsAnywhere();
    void aCardLoadedInPiecesEqualsItLoadedWhole_data();
    void aCardLoadedInPiecesEqualsItLoadedWhole();
    void cancellingALoadLeavesNoWindowAndNoChange();
    void renameFromTheList_data();
    void renameFromTheList();
    void renameFromTheHeading_data();
    void renameFromTheHeading();
    void deleteContact_data();
    void deleteContact();
    void keysDoWhatTheirLinksDo_data();
    void keysDoWhatTheirLinksDo();
    void undoDeleteBringsTheContactBack_data();
    void undoDeleteBringsTheContactBack();
    void entriesButNoSelection_data();
    void entriesButNoSelection();
    void everyActionReachesTheVeryFileItShows_data();
    void everyActionReachesTheVeryFileItShows();
    void openingACardRemovedBehindTheProgramsBack();
    void failingSaveKeepsTheWindowAndItsText();
    void aCardTooLargeToShowIsRefused_data();
    void aCardTooLargeToShowIsRefused();
    void groupThatCannotBeOpened_data();
    void groupThatCannotBeOpened();
    void escapeClosesTheGroupWindow();
    void enterPressesOnlyTheFocusedButton_data();
    void enterPressesOnlyTheFocusedButton();
    void theSelectionFollowsWhatWasMade_data();
    void theSelectionFollowsWhatWasMade();
    void aCardRenamedInItsWindowStaysSelected();
    void printingPutsNameBlankLineAndCardInTahoma14();
    void printingWithoutPrinterSaysSo();
    void printingWithAChoice_data();
    void printingWithAChoice();
    void printingAGroup_data();
    void printingAGroup();
    void anEmptyGroupOffersNothingToPrint();
    void aGroupWithACardGoneIsNotPrinted();
};

void tst_ContactWindows::layoutMatchesTheDrawing_data()
{
    // Rows are named "window" or "window.child" after the object names; the rectangle is in twips,
    // as drawn.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("twips");
    const auto row = [](const char* control, int l, int t, int w, int h) {
        QTest::newRow(control) << QString::fromLatin1(control) << QRect(l, t, w, h);
    };
    row("frmGroupBrowser", 0, 0, 4560, 4050);
    row("frmGroupBrowser.Label1", 90, 45, 4335, 615);
    row("frmGroupBrowser.Label2", 120, 720, 855, 255);
    row("frmGroupBrowser.filContacts", 120, 960, 4335, 2040);
    row("frmGroupBrowser.Label3", 3000, 3045, 1455, 255);
    row("frmGroupBrowser.Label4", 2760, 3285, 1695, 255);
    row("frmGroupBrowser.Label5", 2520, 3525, 1935, 255);
    row("frmGroupBrowser.Label6", 2640, 3765, 1815, 255);
    row("frmGroupBrowser.cmdCancel", 120, 3600, 1215, 375);
    row("frmContactBrowser", 0, 0, 6105, 4020);
    row("frmContactBrowser.lblContact", 120, 120, 5895, 255);
    row("frmContactBrowser.txtContact", 120, 480, 5895, 3015);
    row("frmContactBrowser.lblPrint", 120, 3720, 1695, 255);
    row("frmContactBrowser.cmdClose", 4680, 3600, 1335, 375);
}

void tst_ContactWindows::layoutMatchesTheDrawing()
{
    QFETCH(QString, control);
    QFETCH(QRect, twips);
    TestBook book;
    frmMain main(book.book());
    frmGroupBrowser group(&main, book.book(), main.SelectedGroupEntry());
    frmContactBrowser contact(&group, {}, {});
    // The contact window is built with empty arguments: only its geometry is looked at.
    QWidget* window =
        control.startsWith(u"frmGroupBrowser"_s) ? static_cast<QWidget*>(&group) : &contact;
    // The part after the dot names the child; none means the window itself.
    const QString name = control.section(u'.', 1);
    QWidget* c = name.isEmpty() ? window : Child<QWidget>(window, qPrintable(name));
    // Twips are divided by 15 with integer division: Label1's 4335 by 615 at 90,45 must be 289 by
    // 41 pixels at 6,3.
    QCOMPARE(c->size(), QSize(twips.width() / 15, twips.height() / 15));
    // The window's own position is not checked; equal minimum and maximum sizes mean the window
    // cannot be resized.
    if (c != window)
        QCOMPARE(c->pos(), QPoint(twips.x() / 15, twips.y() / 15));
    else
        QCOMPARE(window->minimumSize(), window->maximumSize());
}

void tst_ContactWindows::everyLinkShowsTheHandPointer()
{
    TestBook book;
    frmMain main(book.book());
    frmGroupBrowser group(&main, book.book(), main.SelectedGroupEntry());
    frmContactBrowser contact(&group, {}, {});
    int links = 0;
    for (QWidget* window : {static_cast<QWidget*>(&main), static_cast<QWidget*>(&group),
                            static_cast<QWidget*>(&contact)}) {
        // Only direct children are counted, so links nested inside other widgets are not seen.
        for (const ActionLink* link :
             window->findChildren<ActionLink*>(Qt::FindDirectChildrenOnly)) {
            ++links;
            const QCursor pointer = link->cursor();
            // Each link's pointer must be a 32 by 32 bitmap cursor with its hot spot at (4, 0),
            // not a system shape.
            QVERIFY2(pointer.shape() == Qt::BitmapCursor, qPrintable(link->objectName()));
            QCOMPARE(pointer.pixmap().size(), QSize(32, 32));
            QCOMPARE(pointer.hotSpot(), QPoint(4, 0));
        }
    }
    // Eight links across the main, group and contact windows; adding or removing a link changes
    // this count.
    QCOMPARE(links, 8);
}

void tst_ContactWindows::addingNewContact()
{
    // An empty group, with the list focused before the new-contact link is clicked.
    GroupWindow w;
    QCOMPARE(w.contacts()->Count(), 0);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.contacts()));
    DialogScript script;
    script.then(DialogScript::with([](QWidget* prompt) {
        QTest::keyClick(prompt, Qt::Key_Return); // takes the proposed name
    }));
    // Label3 opens the name prompt, which the Return above accepts with its proposed name.
    clickLink(w.group.get(), "Label3");
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(script.seen().size(), 1);
    QCOMPARE(script.seen().at(0).title, u"New Contact in Quillbox Contact Group"_s);
    QCOMPARE(script.seen().at(0).text,
             u"Type the name of the person (contact) you want to add below:"_s);
    QCOMPARE(script.seen().at(0).proposed, u"New Contact"_s);
    QCOMPARE(entriesOf(w.contacts()), QStringList{u"New Contact"_s});
    // The new card is an empty file, not a missing one.
    QCOMPARE(w.card(u"New Contact"_s), QByteArray());
}

void tst_ContactWindows::addingAnExistingNameKeepsTheCard()
{
    // A card already holds the name the prompt proposes.
    GroupWindow w({{u"New Contact"_s, "Jane\r\n555-1234"}});
    DialogScript script;
    // The prompt is answered with the taken name, and the report that follows with OK.
    script.then(DialogScript::type(u"New Contact"_s)).then(DialogScript::press(QMessageBox::Ok));
    clickLink(w.group.get(), "Label3");
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(script.seen().size(), 2);
    QCOMPARE(script.seen().at(1).title, u"Quillbox"_s);
    QCOMPARE(
        script.seen().at(1).text,
        reportText("An error has occured trying to create a new contact in this contact "
                   "group.",
                   u"Error No. 58: File already exists (%1/Friends/New Contact: file exists)"_s,
                   w.book));
    // The existing card keeps its bytes: the failed create did not truncate it.
    QCOMPARE(w.card(u"New Contact"_s), QByteArray("Jane\r\n555-1234"));
}

// A way of closing the contact window, given the window.
using CloseStep = std::function<void(QWidget*)>;
// Lets std::function values travel in a test column through QVariant.
Q_DECLARE_METATYPE(CloseStep)

void tst_ContactWindows::openTypeAndClose_data()
{
    QTest::addColumn<CloseStep>("close");
    QTest::newRow("Close button") << CloseStep([](QWidget* contact) {
        QTest::mouseClick(Child<QPushButton>(contact, "cmdClose"), Qt::LeftButton);
    });
    QTest::newRow("Esc") << CloseStep([](QWidget* contact) {
        QTest::keyClick(Child<QPlainTextEdit>(contact, "txtContact"), Qt::Key_Escape);
    });
    QTest::newRow("window manager close") << CloseStep([](QWidget* contact) { contact->close(); });
}

// Each of the three ways of closing saves what was typed.
void tst_ContactWindows::openTypeAndClose()
{
    QFETCH(CloseStep, close);
    GroupWindow w({{u"Jane"_s, ""}});
    QString heading;
    DialogScript script;
    script.then(DialogScript::with([&](QWidget* contact) {
        heading = Child<QLabel>(contact, "lblContact")->text();
        auto* text = Child<QPlainTextEdit>(contact, "txtContact");
        // The Return typed between the two lines is stored as CR LF, giving "Jane
        // Doe\r\n555-1234".
        QTest::keyClicks(text, u"Jane Doe"_s);
        QTest::keyClick(text, Qt::Key_Return);
        QTest::keyClicks(text, u"555-1234"_s);
        close(contact);
    }));
    w.doubleClick(u"Jane"_s);
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(script.seen().at(0).kind, u"frmContactBrowser"_s);
    QCOMPARE(script.seen().at(0).title, u"Contact Information"_s);
    // The heading shows the card's name, not its text.
    QCOMPARE(heading, u"Jane"_s);
    QCOMPARE(w.card(u"Jane"_s), QByteArray("Jane Doe\r\n555-1234"));
}

void tst_ContactWindows::editingKeepsTheCharactersNotEdited_data()
{
    QTest::addColumn<QByteArray>("card");
    // U+2029 (paragraph separator) and U+FDD0, U+FDD1 (noncharacters) are characters that the
    // text box takes for its own structure.
    QTest::newRow("paragraph separator") << "a\xE2\x80\xA9"
                                            "b"_ba;
    QTest::newRow("noncharacters") << "x\xEF\xB7\x90y\xEF\xB7\x91z"_ba;
    QTest::newRow("all three, on two lines") << "\xE2\x80\xA9\r\n\xEF\xB7\x90\xEF\xB7\x91"_ba;
}

// A line added at the end leaves every other character of the card as it was.
void tst_ContactWindows::editingKeepsTheCharactersNotEdited()
{
    QFETCH(QByteArray, card);
    GroupWindow w({{u"Jane"_s, card}});
    DialogScript script;
    // The cursor is put at the end so the typed line follows the card's own text; Escape then
    // closes the window and saves.
    script.then(DialogScript::with([&](QWidget* contact) {
        auto* text = Child<QPlainTextEdit>(contact, "txtContact");
        text->moveCursor(QTextCursor::End);
        QTest::keyClick(text, Qt::Key_Return);
        QTest::keyClicks(text, u"555-1234"_s);
        QTest::keyClick(text, Qt::Key_Escape);
    }));
    w.doubleClick(u"Jane"_s);
    QCOMPARE(script.unexpected(), 0);
    // The card's bytes come back unchanged, followed only by CR LF and the typed number.
    QCOMPARE(w.card(u"Jane"_s), card + "\r\n555-1234");
}

void tst_ContactWindows::closingUnchangedWritesNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // shown is what the text box must hold, with paragraph breaks as \n; an empty shown is not
    // compared.
    QTest::addColumn<QString>("shown");
    QTest::newRow("UTF-8") << QByteArray("Jane Doe\r\n\r\nZo\xC3\xAB \xE2\x82\xAC\r\n")
                           << u"Jane Doe\n\nZoë €\n"_s;
    QTest::newRow("no-break space and line separator") << QByteArray("a\xC2\xA0"
                                                                     "b\xE2\x80\xA8"
                                                                     "c")
                                                       << u"a\u00A0b\u2028c"_s;
    // Each byte that is not valid UTF-8 shows as one character and CR LF as one line break, so
    // these nine bytes show as eight characters.
    QTest::newRow("NUL bytes and invalid UTF-8")
        << QByteArray("a\0b\xFF\xFE\r\nc\x81", 9) << QString::fromUtf16(u"a\0bÿþ\nc\u0081", 8);
    // LF and a lone CR both show as line breaks, yet nothing is typed, so the bytes stay as they
    // were.
    QTest::newRow("LF and lone CR line ends") << "a\nb\rc"_ba << u"a\nb\nc"_s;
    QTest::newRow("paragraph separator and noncharacters") << "a\xE2\x80\xA9"
                                                              "b\xEF\xB7\x90"
                                                              "c\xEF\xB7\x91"_ba
                                                           << QString();
    QString big;
    QByteArray bigBytes;
    // Lines are added until the card holds 50,000,000 bytes or more; the last line added takes it
    // over.
    for (int i = 0; bigBytes.size() < 50'000'000; ++i) {
        const QByteArray line = "Line " + QByteArray::number(i) +
                                " of a very large card: " + QByteArray(50, 'x') + "\r\n";
        bigBytes += line;
    }
    QTest::newRow("50 MB") << bigBytes << QString();
}

void tst_ContactWindows::closingUnchangedWritesNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    // Opening the group also clears what a killed save left there.
    GroupWindow w({{u"Jane"_s, bytes}, {u".qbx-left"_s, "partial"}});
    QVERIFY(!w.book.exists(u"groups/Friends/.qbx-left"_s));
    // Recorded before opening, for the check at the end that the file was left in place.
    const quint64 inode = w.inodeOf("Jane");
    QString shownText;
    DialogScript script;
    // The largest card shows its progress when its load takes a while.
    script.leave(u"OpenProgress"_s);
    script.then(DialogScript::with([&](QWidget* contact) {
        // toRawText separates blocks with paragraph separators; they become \n to compare with
        // shown.
        shownText = Child<QPlainTextEdit>(contact, "txtContact")->document()->toRawText();
        shownText.replace(QChar::ParagraphSeparator, u'\n');
        // Closed by the Close button with nothing typed.
        Child<QPushButton>(contact, "cmdClose")->click();
    }));
    select(w.contacts(), u"Jane"_s);
    // Label4 opens the selected card in its window.
    clickLink(w.group.get(), "Label4");
    QCOMPARE(script.unexpected(), 0);
    if (!shown.isEmpty())
        QCOMPARE(shownText, shown);
    QVERIFY(w.card(u"Jane"_s) == bytes);
    QCOMPARE(w.inodeOf("Jane"), inode); // not even rewritten
}

// What is done to the card outside the window while it is open.
enum class Outside { Nothing, Rewritten, Deleted, Renamed };
Q_DECLARE_METATYPE(Outside)

void tst_ContactWindows::closingAfterOutsideChanges_data()
{
    QTest::addColumn<Outside>("outside");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("answer"); // to the question, when it is asked
    QTest::addColumn<bool>("stays");
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<QByteArray>("beside"); // "Jane (2)" after the close
    // "<missing>" is what card() gives for a card that does not exist, as deleteContact checks
    // after a delete.
    const QByteArray typed = "typed here", outside = "written outside", none = "<missing>";
    // Nothing typed: the outside text stays, is not rewritten (checked by inode below), and no
    // question is asked.
    QTest::newRow("unchanged, rewritten outside")
        << Outside::Rewritten << false << QString() << false << outside << none;
    QTest::newRow("typed") << Outside::Nothing << true << QString() << false << typed << none;
    // Go Back keeps the window; the callback then restores the loaded text so the window closes
    // and leaves the outside text.
    QTest::newRow("typed, rewritten outside, Go Back")
        << Outside::Rewritten << true << u"Go Back"_s << true << outside << none;
    QTest::newRow("typed, rewritten outside, Replace")
        << Outside::Rewritten << true << u"Replace"_s << false << typed << none;
    // Keep Both leaves the outside text in Jane and saves the typed text as "Jane (2)".
    QTest::newRow("typed, rewritten outside, Keep Both")
        << Outside::Rewritten << true << u"Keep Both"_s << false << outside << typed;
    // The close box, Esc, and a question ended by anything but a button lose nothing.
    QTest::newRow("typed, rewritten outside, Esc")
        << Outside::Rewritten << true << u"Esc"_s << false << outside << typed;
    QTest::newRow("typed, rewritten outside, no answer")
        << Outside::Rewritten << true << u"none"_s << false << outside << typed;
    // A card deleted or renamed outside gets the typed text under its old name with no question; a
    // renamed card keeps its old text under the new name.
    QTest::newRow("typed, deleted outside")
        << Outside::Deleted << true << QString() << false << typed << none;
    QTest::newRow("typed, renamed outside")
        << Outside::Renamed << true << QString() << false << typed << none;
    // A window with nothing typed does not bring back a card deleted outside.
    QTest::newRow("unchanged, deleted outside")
        << Outside::Deleted << false << QString() << false << none << none;
}

void tst_ContactWindows::closingAfterOutsideChanges()
{
    QFETCH(Outside, outside);
    QFETCH(bool, typed);
    QFETCH(QString, answer);
    QFETCH(bool, stays);
    QFETCH(QByteArray, card);
    QFETCH(QByteArray, beside);
    GroupWindow w({{u"Jane"_s, "old"}});
    bool stayed = false;
    quint64 inodeBeforeClose = 0;
    DialogScript script;
    script.then(DialogScript::with([&](QWidget* contact) {
        auto* text = Child<QPlainTextEdit>(contact, "txtContact");
        // The text is set before the outside change, so the window holds typed text when the file
        // changes under it.
        if (typed)
            text->setPlainText(u"typed here"_s);
        if (outside == Outside::Rewritten)
            w.book.write(u"groups/Friends/Jane"_s, "written outside");
        else if (outside == Outside::Deleted)
            QVERIFY(QFile::remove(w.book.path(u"groups/Friends/Jane"_s)));
        else if (outside == Outside::Renamed)
            QVERIFY(QFile::rename(w.book.path(u"groups/Friends/Jane"_s),
                                  w.book.path(u"groups/Friends/Moved"_s)));
        // Taken after the outside change, for the check that a close with nothing typed leaves the
        // rewritten file in place.
        inodeBeforeClose = w.inodeOf("Jane");
        DialogScript question;
        const bool asked = !answer.isEmpty();
        // The answer is queued before Escape, since the question opens while Escape is being
        // handled.
        if (answer == u"Esc"_s)
            question.then(
                DialogScript::with([](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); }));
        else if (answer == u"none"_s)
            question.then(DialogScript::endWithoutAnswer());
        else if (asked)
            question.then(DialogScript::click(answer));
        // Escape in the text box closes the window, which saves or asks first.
        QTest::keyClick(text, Qt::Key_Escape);
        QCOMPARE(question.unexpected(), 0);
        // A question is asked only in the rows that name an answer.
        QCOMPARE(question.seen().size(), asked ? 1 : 0);
        if (asked) {
            const DialogScript::Seen& seen = question.seen().at(0);
            QCOMPARE(seen.title, u"Quillbox"_s);
            QCOMPARE(seen.icon, QMessageBox::Question);
            QStringList buttons = seen.buttons; // in the order of the desktop's style
            buttons.sort();
            QCOMPARE(buttons, (QStringList{u"Go Back"_s, u"Keep Both"_s, u"Replace"_s}));
            // Keep Both is the default button, so Return loses neither text.
            QCOMPARE(seen.defaultButton, u"Keep Both"_s);
            QCOMPARE(seen.text, u"The contact \"Jane\" was changed outside this window after you "
                                "opened it.\n\nReplace it with the text in this window, keep both "
                                "(the text in this window is saved as a new contact beside it), "
                                "or go back to the window?"_s);
        }
        stayed = contact->isVisible();
        if (stayed) { // its text as it was loaded closes it, leaving the card alone
            text->setPlainText(u"old"_s);
            QTest::keyClick(text, Qt::Key_Escape);
        }
    }));
    select(w.contacts(), u"Jane"_s);
    clickLink(w.group.get(), "Label4");
    QCOMPARE(script.unexpected(), 0);
    // Only Go Back keeps the window open.
    QCOMPARE(stayed, stays);
    QCOMPARE(w.card(u"Jane"_s), card);
    QCOMPARE(w.card(u"Jane (2)"_s), beside);
    if (beside != "<missing>") // the group's list shows the new card at once
        QVERIFY(entriesOf(w.contacts()).contains(u"Jane (2)"_s));
    // With nothing typed, the close must not write over what the outside change left.
    if (!typed && outside == Outside::Rewritten)
        QCOMPARE(w.inodeOf("Jane"), inodeBeforeClose);
    // The moved file keeps the old text; Jane is a new file holding the typed text.
    if (outside == Outside::Renamed)
        QCOMPARE(w.card(u"Moved"_s), "old"_ba);
}

void tst_ContactWindows::aFailedSaveHasAWayOut()
{
    GroupWindow w({{u"Jane"_s, "old"}});
    QList<DialogScript::Seen> asked;
    bool stayedAfterNo = false;
    DialogScript script;
    script.then(DialogScript::with([&](QWidget* contact) {
        auto* text = Child<QPlainTextEdit>(contact, "txtContact");
        text->setPlainText(u"cannot be kept"_s);
        // The group's folder goes away: no save can work.
        QVERIFY(QDir(w.book.path(u"groups/Friends"_s)).removeRecursively());
        DialogScript answers;
        answers
            .then(DialogScript::press(QMessageBox::Ok))   // the first failure's report
            .then(DialogScript::press(QMessageBox::No))   // the way out, not taken
            .then(DialogScript::press(QMessageBox::Yes)); // and taken
        // The first Escape fails to save and reports it; the second fails again and asks whether
        // to close without saving, answered No.
        QTest::keyClick(text, Qt::Key_Escape);
        QTest::keyClick(text, Qt::Key_Escape);
        // After No the window is still open, with its text.
        stayedAfterNo = contact->isVisible();
        // Close fails to save as well and asks again; Yes closes without saving.
        Child<QPushButton>(contact, "cmdClose")->click();
        asked = answers.seen();
    }));
    select(w.contacts(), u"Jane"_s);
    clickLink(w.group.get(), "Label4");
    QCOMPARE(script.unexpected(), 0);
    QVERIFY(stayedAfterNo);
    QCOMPARE(asked.size(), 3);
    QVERIFY(asked.at(0).text.startsWith(u"The contact \"Jane\" could not be saved. Its text"_s));
    for (int i : {1, 2}) {
        QCOMPARE(asked.at(i).title, u"Quillbox"_s);
        QCOMPARE(asked.at(i).icon, QMessageBox::Warning);
        // No is the default button, so Return keeps the window and its text.
        QCOMPARE(asked.at(i).defaultButton, u"No"_s);
        QCOMPARE(asked.at(i).text, u"The contact \"Jane\" could not be saved. Close this window "
                                   "without saving, and lose the changes made in it?"_s);
    }
    // Giving up the changes does not bring the group's folder back.
    QVERIFY(!w.book.exists(u"groups/Friends"_s));
}

// What happens to the card's folder, and to the user's data folder, before the session ends.
enum class AtSessionEnd { Nothing, RewrittenOutside, GroupGone, GroupGoneNoDataFolder };
Q_DECLARE_METATYPE(AtSessionEnd)

void tst_ContactWindows::sessionEndSavesWithoutAsking_data()
{
    QTest::addColumn<AtSessionEnd>("before");
    QTest::addColumn<QByteArray>("jane");
    QTest::addColumn<QByteArray>("beside");    // "Jane (2)"
    QTest::addColumn<QByteArray>("recovered"); // the one recovery file, if any
    QTest::addColumn<bool>("kept");
    const QByteArray none = "<missing>";
    // "typed" in these rows stands for the two lines typed below and is expanded after the run.
    QTest::newRow("typed") << AtSessionEnd::Nothing << "typed"_ba << none << none << true;
    // A card rewritten outside is not overwritten: the typed text goes beside it as "Jane (2)",
    // with no question at session end.
    QTest::newRow("typed, rewritten outside") << AtSessionEnd::RewrittenOutside << "outside"_ba
                                              << "typed"_ba << none << true;
    // With the group gone, the text is kept in one recovery file and the call still reports it
    // kept.
    QTest::newRow("typed, group deleted by another copy")
        << AtSessionEnd::GroupGone << none << none << "typed\r\nline two"_ba << true;
    // With no folder to hold a recovery file, nothing is kept and the call returns false.
    QTest::newRow("typed, group deleted, no data folder can be made")
        << AtSessionEnd::GroupGoneNoDataFolder << none << none << none << false;
}

void tst_ContactWindows::sessionEndSavesWithoutAsking()
{
    QFETCH(AtSessionEnd, before);
    QFETCH(QByteArray, jane);
    QFETCH(QByteArray, beside);
    QFETCH(QByteArray, recovered);
    QFETCH(bool, kept);
    GroupWindow w({{u"Jane"_s, "old"}});
    // The user's data folder lies in the test's own home folder.
    const QByteArray home = qgetenv("HOME");
    w.book.makeFolder(u"home"_s);
    qputenv("HOME", QFile::encodeName(w.book.path(u"home"_s)));
    // Read after HOME is changed, so the recovery folder must lie under the test's home.
    const QString recoveredFolder = QFile::decodeName(RecoveryFolder());
    QVERIFY(recoveredFolder.startsWith(w.book.path(u"home/"_s)));
    // A plain file takes that name, so no folder can be made at it or under it.
    if (before == AtSessionEnd::GroupGoneNoDataFolder)
        w.book.write(u"home/.qttest"_s, "a file where a folder must be");
    std::optional<bool> result;
    // Taken before the save, to check the time written into the recovery file's name.
    const QDateTime start = QDateTime::currentDateTime();
    DialogScript script;
    script.then(DialogScript::with([&](QWidget* contact) {
        Child<QPlainTextEdit>(contact, "txtContact")->setPlainText(u"typed\nline two"_s);
        if (before == AtSessionEnd::RewrittenOutside)
            w.book.write(u"groups/Friends/Jane"_s, "outside");
        if (before == AtSessionEnd::GroupGone || before == AtSessionEnd::GroupGoneNoDataFolder)
            QVERIFY(QDir(w.book.path(u"groups/Friends"_s)).removeRecursively());
        // Called while the window is open with unsaved text; it saves or keeps the text without
        // asking, and its result says whether the text was kept.
        result = frmContactBrowser::SaveOpenContactsForSessionEnd();
        // The window then closes with nothing more to save, as the program ends; text that
        // could not be kept is given up first.
        if (result == false)
            Child<QPlainTextEdit>(contact, "txtContact")->setPlainText(u"old"_s);
        // Escape closes the window, which has nothing left to save once the text was saved or
        // given up.
        QTest::keyClick(contact, Qt::Key_Escape);
    }));
    select(w.contacts(), u"Jane"_s);
    clickLink(w.group.get(), "Label4");
    // HOME is set back once the window is closed, before the checks.
    qputenv("HOME", home);
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(result, std::optional<bool>(kept));
    // Each "typed" is expanded to the text as stored with CR LF: "typed" becomes "typed\r\nline
    // two".
    if (jane != "<missing>")
        jane.replace("typed", "typed\r\nline two");
    if (beside != "<missing>")
        beside.replace("typed", "typed\r\nline two");
    QCOMPARE(w.card(u"Jane"_s), jane);
    QCOMPARE(w.card(u"Jane (2)"_s), beside);
    const QFileInfoList files = QDir(recoveredFolder).entryInfoList(QDir::Files);
    // Exactly one recovery file where the row expects one, none otherwise.
    QCOMPARE(files.size(), recovered == "<missing>" ? 0 : 1);
    if (!files.isEmpty()) {
        // Named after the group, the card and the time, and holding what was typed, byte for
        // byte.
        const QString name = files.at(0).fileName();
        QVERIFY2(name.startsWith(u"Friends - Jane - "_s), qPrintable(name));
        // "Friends - Jane - " is 17 characters; the rest is the time, with dots between hours,
        // minutes and seconds.
        const QDateTime at = QDateTime::fromString(name.mid(17), u"yyyy-MM-dd HH.mm.ss"_s);
        // The name's time may be at most 1 s before the start, since it drops fractions of a
        // second, and less than a minute after it.
        QVERIFY2(at.isValid() && at.secsTo(start) <= 1 && start.secsTo(at) < 60, qPrintable(name));
        QFile file(files.at(0).filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), recovered);
    }
}

void tst_ContactWindows::onlyAVeryLongWordWrapsAnywhere_data()
{
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<int>("wrap");
    // Wrap modes travel as ints in the test column.
    const int words = int(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const int anywhere = int(QTextOption::WrapAnywhere);
    QTest::newRow("address") << "12 Main Street\r\nSpringfield"_ba << words;
    // Replacing each "wwwww" with "www w" cuts the 100,000 characters into one long line of short
    // words, which keeps word wrapping.
    QTest::newRow("a long line of words")
        << QByteArray(100000, 'w').replace("wwwww", "www w") << words;
    // A single word of 2000 characters keeps word wrapping; the row with a word of 2001 characters
    // wraps anywhere.
    QTest::newRow("a word of 2000 characters") << QByteArray(2000, 'k') << words;
    QTest::newRow("a word of 2001 characters after an address")
        << "12 Main Street\r\n"_ba + QByteArray(2001, 'k') << anywhere;
}

void tst_ContactWindows::onlyAVeryLongWordWrapsAnywhere()
{
    QFETCH(QByteArray, card);
    QFETCH(int, wrap);
    GroupWindow w({{u"Jane"_s, card}});
    // No row expects NoWrap, so a window that never opened fails the comparison.
    QTextOption::WrapMode mode = QTextOption::NoWrap;
    DialogScript script;
    script.then(DialogScript::with([&](QWidget* contact) {
        mode = Child<QPlainTextEdit>(contact, "txtContact")->wordWrapMode();
        QTest::keyClick(contact, Qt::Key_Escape);
    }));
    select(w.contacts(), u"Jane"_s);
    clickLink(w.group.get(), "Label4");
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(int(mode), wrap);
    // The card was only looked at and stays as it was.
    QCOMPARE(w.card(u"Jane"_s), card);
}

// What the contact window's text box holds right after the load.
struct Loaded
{
    QString raw;
    int blocks = 0;
    // The defaults are not what a loaded window gives; undo starting true, for one, fails the
    // caller's check that nothing can be undone.
    int cursor = -1;
    bool undo = true;
    bool modified = true;
    int wrap = -1;
};

// Opens Jane from the group window, takes what its text box holds and closes it untouched.
static Loaded openJane(GroupWindow& w)
{
    Loaded loaded;
    DialogScript script;
    script.then(DialogScript::with([&](QWidget* contact) {
        const auto* text = Child<QPlainTextEdit>(contact, "txtContact");
        // Read before anything is typed: the text, its block count, the cursor position, whether
        // undo is offered, the modified flag and the wrap mode.
        loaded = {text->document()->toRawText(),  text->document()->blockCount(),
                  text->textCursor().position(),  text->document()->isUndoAvailable(),
                  text->document()->isModified(), int(text->wordWrapMode())};
        Child<QPushButton>(contact, "cmdClose")->click();
    }));
    select(w.contacts(), u"Jane"_s);
    clickLink(w.group.get(), "Label4");
    // A marker starting with '<' takes the text's place when the contact window was not the single
    // window seen; the caller rejects it.
    if (script.unexpected() != 0 || script.seen().size() != 1)
        loaded.raw = u"<the contact window was not the one dialog>"_s;
    return loaded;
}

void tst_ContactWindows::aCardLoadedInPiecesEqualsItLoadedWhole_data()
{
    QTest::addColumn<QByteArray>("card");
    // Pieces of one to a few characters end at every line break in these, and a line longer
    // than a piece goes in whole: beside CR LF pairs and surrogate pairs, on characters the text
    // box turns into line breaks.
    QTest::newRow("CR LF line ends") << "Jane Doe\r\n12 Main Street\r\n\r\nSpringfield\r\n"_ba;
    QTest::newRow("LF, lone CR and CR CR LF") << "a\nbb\rccc\r\r\nd\n\n\re"_ba;
    QTest::newRow("emoji and accents") << "Zo\xC3\xAB \xF0\x9F\x98\x80\xF0\x9F\x98\x80\r\n"
                                          "\xF0\x9F\x8D\x95 \xE2\x82\xAC\r\n"_ba;
    QTest::newRow("separators and noncharacters") << "a\xE2\x80\xA9"
                                                     "b\xE2\x80\xA8"
                                                     "c\xEF\xB7\x90"
                                                     "d\xEF\xB7\x91"
                                                     "e\xC2\xA0"
                                                     "f"_ba;
    QTest::newRow("NUL bytes and invalid UTF-8") << QByteArray("a\0b\xFF\xFE\r\nc\x81\r\n", 11);
    QTest::newRow("a word long enough to wrap anywhere")
        << "Key:\r\n"_ba + QByteArray(2001, 'k') + "\r\nend"_ba;
}

void tst_ContactWindows::aCardLoadedInPiecesEqualsItLoadedWhole()
{
    QFETCH(QByteArray, card);
    GroupWindow w({{u"Jane"_s, card}});
    const quint64 inode = w.inodeOf("Jane");
    // Loaded the usual way first, as the reference that every piece size must match.
    const Loaded whole = openJane(w);
    QVERIFY2(!whole.raw.isEmpty() && !whole.raw.startsWith(u'<'), qPrintable(whole.raw));
    // LoadPieces lives only inside the loop body, so each pass opens the card in pieces of that
    // size and the next pass starts fresh.
    for (const qsizetype pieceSize : {1, 2, 3, 5, 7, 64}) {
        // The progress never shows here; its dialog has a test of its own.
        LoadPieces pieces(pieceSize, 3'600'000);
        const Loaded inPieces = openJane(w);
        const QByteArray size = QByteArray::number(pieceSize);
        // The piece size is printed on failure to tell which one differed.
        QVERIFY2(inPieces.raw == whole.raw, size.constData());
        QVERIFY2(inPieces.blocks == whole.blocks, size.constData());
        QVERIFY2(inPieces.cursor == whole.cursor, size.constData());
        // Neither way of loading leaves anything to undo.
        QVERIFY2(inPieces.undo == whole.undo && !inPieces.undo, size.constData());
        QVERIFY2(inPieces.modified == whole.modified, size.constData());
        QVERIFY2(inPieces.wrap == whole.wrap, size.constData());
    }
    // Closed without typing every time: not even rewritten.
    QVERIFY(w.card(u"Jane"_s) == card);
    // Seven opens with no typing left the file in place.
    QCOMPARE(w.inodeOf("Jane"), inode);
}

// Cancel in the progress of a long load: no contact window, no report, the card as it was.
void tst_ContactWindows::cancellingALoadLeavesNoWindowAndNoChange()
{
    // Eighteen bytes repeated 400 times: 7,200 bytes.
    const QByteArray card = QByteArray("Line of the card\r\n").repeated(400);
    GroupWindow w({{u"Jane"_s, card}});
    const quint64 inode = w.inodeOf("Jane");
    {
        LoadPieces pieces(64, 0);
        QString label;
        QString title;
        QWidget* over = nullptr;
        bool modal = false;
        // Records the progress dialog's label, title, parent and modality, then clicks its push
        // button to cancel.
        CancelAt cancel(500, [&](QProgressDialog* dialog) {
            label = dialog->labelText();
            title = dialog->windowTitle();
            over = dialog->parentWidget();
            modal = QApplication::activeModalWidget() == dialog;
            dialog->findChild<QPushButton*>()->click();
        });
        DialogScript script;
        // The progress dialog passes the script; any other window would be counted as seen.
        script.leave(u"OpenProgress"_s);
        select(w.contacts(), u"Jane"_s);
        clickLink(w.group.get(), "Label4");
        // The progress dialog was shown, and the cancel was acted on.
        QVERIFY(cancel.shown() && cancel.acted());
        QCOMPARE(label, u"Opening \"Jane\"..."_s);
        QCOMPARE(title, u"Opening Contact"_s);
        // The progress dialog is parented on the group window and is modal while the load runs.
        QCOMPARE(over, static_cast<QWidget*>(w.group.get()));
        QVERIFY(modal);
        // No contact window opened after the cancel, and no report was shown.
        QCOMPARE(script.seen().size(), 0);
        QCOMPARE(script.unexpected(), 0);
        QVERIFY(w.card(u"Jane"_s) == card);
        QCOMPARE(w.inodeOf("Jane"), inode);
        // The folder holds only the card: the cancelled load left no file behind.
        QCOMPARE(QDir(w.book.path(u"groups/Friends"_s))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"Jane"_s});
    }
    // The group window takes input again: the same card opens.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    // With no LoadPieces in force the card opens whole; each CR LF is a block break, which
    // toRawText gives as a paragraph separator.
    QCOMPARE(openJane(w).raw,
             QString::fromLatin1(card).replace(u"\r\n"_s, QString(QChar::ParagraphSeparator)));
}

// Another copy of the program holds the group's lock for longer than a save waits: the text is
// saved beside the card, never over it, and the window says so.
void tst_ContactWindows::anotherCopySavingKeepsBothTexts()
{
    GroupWindow w({{u"Jane"_s, "old"}});
    std::optional<PosixFile::FileLock> otherCopy;
    DialogScript script;
    script.then(DialogScript::with([&](QWidget* contact) {
        auto* text = Child<QPlainTextEdit>(contact, "txtContact");
        text->setPlainText(u"typed here"_s);
        // Takes the lock on the group's marker file with no wait and holds it until the test ends,
        // as another copy saving would.
        otherCopy.emplace(QFile::encodeName(w.book.path(u"groups/Friends Group"_s)),
                          std::chrono::milliseconds(0));
        DialogScript told;
        // The notice is answered with OK.
        told.then(DialogScript::click(u"OK"_s));
        // Escape tries to save, finds the lock taken, and saves the text beside the card.
        QTest::keyClick(text, Qt::Key_Escape);
        QCOMPARE(told.unexpected(), 0);
        QCOMPARE(told.seen().size(), 1);
        QCOMPARE(told.seen().at(0).icon, QMessageBox::Information);
        QCOMPARE(told.seen().at(0).text,
                 u"Another copy of Quillbox was saving in the group of the contact \"Jane\", so "
                 "the text in this window was saved beside it as a new contact, \"Jane (2)\"."_s);
    }));
    select(w.contacts(), u"Jane"_s);
    clickLink(w.group.get(), "Label4");
    QCOMPARE(script.unexpected(), 0);
    QVERIFY(otherCopy && !otherCopy->Busy());
    // The card under the lock is untouched.
    QCOMPARE(w.card(u"Jane"_s), "old"_ba);
    QCOMPARE(w.card(u"Jane (2)"_s), "typed here"_ba);
}

void tst_ContactWindows::aLinkedCardIsSavedThroughItsLink()
{
    GroupWindow w;
    w.book.makeFolder(u"elsewhere"_s);
    w.book.write(u"elsewhere/jane.txt"_s, "old");
    // Jane is made a symbolic link to a file outside the group folder; the list is then reread to
    // show it.
    QVERIFY(
        QFile::link(w.book.path(u"elsewhere/jane.txt"_s), w.book.path(u"groups/Friends/Jane"_s)));
    w.contacts()->Refresh();
    DialogScript script;
    script.then(DialogScript::with([&](QWidget* contact) {
        auto* text = Child<QPlainTextEdit>(contact, "txtContact");
        QCOMPARE(text->toPlainText(), u"old"_s);
        text->setPlainText(u"new"_s);
        QTest::keyClick(text, Qt::Key_Escape);
    }));
    select(w.contacts(), u"Jane"_s);
    clickLink(w.group.get(), "Label4");
    QCOMPARE(script.unexpected(), 0);
    // The save kept the link and wrote the text into the file it points to.
    QVERIFY(QFileInfo(w.book.path(u"groups/Friends/Jane"_s)).isSymLink());
    QCOMPARE(w.book.read(u"elsewhere/jane.txt"_s), "new"_ba);
    // No temporary or backup file was left in either folder.
    QCOMPARE(w.book.tree(), sortedEntries({u"elsewhere/"_s, u"elsewhere/jane.txt"_s, u"groups/"_s,
                                           u"groups/Friends Group"_s, u"groups/Friends/"_s,
                                           u"groups/Friends/Jane"_s}));

    // A link whose file went away is no longer the card that was opened: the question says what
    // it is now; Go Back keeps the window, Replace puts a plain card in the link's place.
    QStringList questions;
    DialogScript dangling;
    dangling.then(DialogScript::with([&](QWidget* contact) {
        auto* text = Child<QPlainTextEdit>(contact, "txtContact");
        text->setPlainText(u"newer"_s);
        // The link's target is removed while the window holds new text, leaving a dangling link.
        QVERIFY(QFile::remove(w.book.path(u"elsewhere/jane.txt"_s)));
        DialogScript answers;
        // Go Back is given to the first question and Replace to the second.
        answers.then(DialogScript::click(u"Go Back"_s)).then(DialogScript::click(u"Replace"_s));
        QTest::keyClick(text, Qt::Key_Escape);
        // Go Back leaves the window open, so the second Escape asks again.
        QVERIFY(contact->isVisible());
        QTest::keyClick(text, Qt::Key_Escape);
        for (const DialogScript::Seen& seen : answers.seen())
            questions << seen.text;
    }));
    select(w.contacts(), u"Jane"_s);
    clickLink(w.group.get(), "Label4");
    QCOMPARE(dangling.unexpected(), 0);
    const QString question =
        u"The contact \"Jane\" was changed outside this window after you opened it: it is now a "
        "link to a file that is gone.\n\nReplace that with a card holding the text in this "
        "window, keep both (the text in this window is saved as a new contact beside it), or go "
        "back to the window?"_s;
    // Both questions carry the same text.
    QCOMPARE(questions, QStringList(2, question));
    // Replace put a plain file where the link was and did not recreate the removed target.
    QVERIFY(!QFileInfo(w.book.path(u"groups/Friends/Jane"_s)).isSymLink());
    QCOMPARE(w.card(u"Jane"_s), "newer"_ba);
    QVERIFY(!w.book.exists(u"elsewhere/jane.txt"_s));
}

// A card that became a link to a file outside the book after it was opened: the save never
// writes into that file.
void tst_ContactWindows::aCardTurnedIntoALinkIsNotWrittenThrough_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("jane");   // what the name Jane then holds, through the link
    QTest::addColumn<QByteArray>("beside"); // Jane (2)
    QTest::addColumn<bool>("link");         // Jane is still the link
    QTest::newRow("Replace") << u"Replace"_s << "typed"_ba
                             << "<missing>"_ba << false;
    QTest::newRow("Keep Both") << u"Keep Both"_s << "outside"_ba
                               << "typed"_ba << true;
}

void tst_ContactWindows::aCardTurnedIntoALinkIsNotWrittenThrough()
{
    QFETCH(QString, answer);
    QFETCH(QByteArray, jane);
    QFETCH(QByteArray, beside);
    QFETCH(bool, link);
    GroupWindow w({{u"Jane"_s, "old"}});
    w.book.makeFolder(u"elsewhere"_s);
    w.book.write(u"elsewhere/passwd"_s, "outside");
    QStringList questions;
    DialogScript script;
    script.then(DialogScript::with([&](QWidget* contact) {
        auto* text = Child<QPlainTextEdit>(contact, "txtContact");
        text->setPlainText(u"typed"_s);
        // After the window opened, the card is replaced by a link to a file outside the book.
        QVERIFY(QFile::remove(w.book.path(u"groups/Friends/Jane"_s)));
        QVERIFY(
            QFile::link(w.book.path(u"elsewhere/passwd"_s), w.book.path(u"groups/Friends/Jane"_s)));
        DialogScript answers;
        answers.then(DialogScript::click(answer));
        QTest::keyClick(text, Qt::Key_Escape);
        for (const DialogScript::Seen& seen : answers.seen())
            questions << seen.text;
    }));
    select(w.contacts(), u"Jane"_s);
    clickLink(w.group.get(), "Label4");
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(questions.size(), 1);
    // The question names where the link points, under the book's root.
    QVERIFY2(
        questions.at(0).contains(u"it is now a link to %1/elsewhere/passwd."_s.arg(w.book.root())),
        qPrintable(questions.at(0)));
    // The linked file keeps its text under either answer.
    QCOMPARE(w.book.read(u"elsewhere/passwd"_s), "outside"_ba);
    // Replace puts a plain card where the link was; Keep Both leaves the link in place and puts
    // the typed text in "Jane (2)".
    QCOMPARE(QFileInfo(w.book.path(u"groups/Friends/Jane"_s)).isSymLink(), link);
    QCOMPARE(w.card(u"Jane"_s), jane);
    QCOMPARE(w.card(u"Jane (2)"_s), beside);
}

void tst_ContactWindows::renameFromTheList_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QStringList>("entriesAfter");
    QTest::addColumn<QString>("error");
    QTest::newRow("renamed") << false << u"Beta"_s << QStringList{u"Beta"_s, u"Gamma"_s}
                             << QString();
    // Nothing failed, nothing is reported.
    QTest::newRow("prompt cancelled")
        << true << QString() << QStringList{u"Alpha"_s, u"Gamma"_s} << QString();
    // An empty name is refused with a report, and the card keeps its name.
    QTest::newRow("OK on an empty name")
        << false << QString() << QStringList{u"Alpha"_s, u"Gamma"_s}
        << u"Error No. 52: Bad file name or number (the name is empty)"_s;
    // A taken name is refused, and neither card changes.
    QTest::newRow("existing name") << false << u"Gamma"_s << QStringList{u"Alpha"_s, u"Gamma"_s}
                                   << u"Error No. 58: File already exists (%1/Friends/Gamma: file "
                                      "exists)"_s;
}

void tst_ContactWindows::renameFromTheList()
{
    QFETCH(bool, cancel);
    QFETCH(QString, newName);
    QFETCH(QStringList, entriesAfter);
    QFETCH(QString, error);
    GroupWindow w({{u"Alpha"_s, "alpha"}, {u"Gamma"_s, "gamma"}});
    w.book.write(u"groups/Work Group"_s, {}); // the main list shows it only once refreshed
    select(w.contacts(), u"Alpha"_s);
    DialogScript script;
    // The prompt is cancelled or answered with the row's name; a report that follows is answered
    // with OK.
    script.then(cancel ? DialogScript::cancel() : DialogScript::type(newName));
    if (!error.isEmpty())
        script.then(DialogScript::press(QMessageBox::Ok));
    // Label5 renames the selected card.
    clickLink(w.group.get(), "Label5");
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(script.seen().at(0).title, u"Rename Contact"_s);
    QCOMPARE(script.seen().at(0).text, u"Please type the new name you want to give the contact:"_s);
    // The prompt proposes the current name.
    QCOMPARE(script.seen().at(0).proposed, u"Alpha"_s);
    QCOMPARE(entriesOf(w.contacts()), entriesAfter);
    // Gamma is untouched in every row.
    QCOMPARE(w.card(u"Gamma"_s), QByteArray("gamma"));
    if (cancel) {
        QCOMPARE(script.seen().size(), 1);
        QCOMPARE(w.card(u"Alpha"_s), QByteArray("alpha"));
    } else if (error.isEmpty()) {
        QCOMPARE(w.card(u"Beta"_s), QByteArray("alpha"));
        // A successful rename rereads the main list too, which now shows the group written before.
        QVERIFY(entriesOf(w.list()).contains(u"Work Group"_s));
    } else {
        QCOMPARE(script.seen().at(1).title, u"Quillbox Error"_s);
        QCOMPARE(script.seen().at(1).text,
                 reportText("An error has occured renaming the file that stores the information "
                            "for this contact.",
                            error, w.book));
        QCOMPARE(w.card(u"Alpha"_s), QByteArray("alpha"));
    }
}

void tst_ContactWindows::renameFromTheHeading_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("renamed, then edited and closed") << false;
    QTest::newRow("prompt cancelled") << true;
}

void tst_ContactWindows::renameFromTheHeading()
{
    QFETCH(bool, cancel);
    GroupWindow w({{u"Jane"_s, "old"}});
    QString proposed, headingAfter;
    QStringList listAfter;
    DialogScript script;
    script.then(DialogScript::with([&](QWidget* contact) {
        auto* heading = Child<ClickLabel>(contact, "lblContact");
        auto* text = Child<QPlainTextEdit>(contact, "txtContact");
        // The text is replaced before the rename, so the close below must save it under whatever
        // name the card then has.
        text->selectAll();
        QTest::keyClicks(text, u"new text"_s);
        DialogScript rename;
        rename.then(cancel ? DialogScript::cancel() : DialogScript::type(u"Jane Doe"_s));
        QTest::mouseDClick(heading, Qt::LeftButton);
        // The double-click raises the prompt from the event loop, so the test waits for it to be
        // answered.
        QTRY_VERIFY(rename.done());
        QCOMPARE(rename.seen().size(), 1); // a cancelled prompt reports nothing
        proposed = rename.seen().at(0).proposed;
        headingAfter = heading->text();
        listAfter = entriesOf(w.contacts());
        Child<QPushButton>(contact, "cmdClose")->click();
    }));
    w.doubleClick(u"Jane"_s);
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(proposed, u"Jane"_s);
    const QString name = cancel ? u"Jane"_s : u"Jane Doe"_s;
    QCOMPARE(headingAfter, name);
    QCOMPARE(listAfter, QStringList{name});
    // Only the file under the final name is left, and it holds the new text.
    QCOMPARE(w.book.tree(), sortedEntries({u"groups/"_s, u"groups/Friends Group"_s,
                                           u"groups/Friends/"_s, u"groups/Friends/"_s + name}));
    QCOMPARE(w.card(name), QByteArray("new text"));
}

void tst_ContactWindows::deleteContact_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("No") << int(QMessageBox::No);
    QTest::newRow("Yes") << int(QMessageBox::Yes);
}

void tst_ContactWindows::deleteContact()
{
    QFETCH(int, answer);
    GroupWindow w({{u"Alpha"_s, "alpha"}, {u"Beta"_s, "beta"}});
    select(w.contacts(), u"Alpha"_s);
    DialogScript script;
    // The answer travels as an int and is cast back to a button.
    script.then(DialogScript::press(QMessageBox::StandardButton(answer)));
    // Label6 deletes the selected card after asking.
    clickLink(w.group.get(), "Label6");
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(script.seen().at(0).title, u"Remove Contact"_s);
    QCOMPARE(script.seen().at(0).text,
             u"Are you sure you want to remove the selected contact from this contact group?"_s);
    const bool yes = answer == QMessageBox::Yes;
    QCOMPARE(entriesOf(w.contacts()),
             (yes ? QStringList{u"Beta"_s} : QStringList{u"Alpha"_s, u"Beta"_s}));
    // Only Yes removes the file; Beta is untouched.
    QCOMPARE(w.card(u"Alpha"_s), yes ? QByteArray("<missing>") : QByteArray("alpha"));
    QCOMPARE(w.card(u"Beta"_s), QByteArray("beta"));
}

void tst_ContactWindows::keysDoWhatTheirLinksDo_data()
{
    QTest::addColumn<bool>("inGroup"); // else in the main window, the group selected
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("title"); // of the prompt or question the link opens
    QTest::addColumn<QStringList>("cards");
    const QStringList both{u"Alpha"_s, u"Beta"_s}, beta{u"Beta"_s};
    const auto row = [](const char* name, bool inGroup, int key, int modifiers, QString title,
                        QStringList cards) {
        QTest::newRow(name) << inGroup << key << modifiers << title << cards;
    };
    // In the main window Ctrl+N and Insert open the new-group prompt; in the group window they
    // open the new-contact prompt.
    row("main: Ctrl+N", false, Qt::Key_N, Qt::ControlModifier, u"New Group"_s, both);
    row("main: Insert", false, Qt::Key_Insert, Qt::NoModifier, u"New Group"_s, both);
    row("main: Delete", false, Qt::Key_Delete, Qt::NoModifier, u"Quillbox: Delete Contact Group?"_s,
        both);
    row("group: Ctrl+N", true, Qt::Key_N, Qt::ControlModifier,
        u"New Contact in Quillbox Contact Group"_s, both);
    row("group: Insert", true, Qt::Key_Insert, Qt::NoModifier,
        u"New Contact in Quillbox Contact Group"_s, both);
    row("group: F2", true, Qt::Key_F2, Qt::NoModifier, u"Rename Contact"_s, both);
    // Only Delete in the group window removes Alpha.
    row("group: Delete", true, Qt::Key_Delete, Qt::NoModifier, u"Remove Contact"_s, beta);
}

// Each key opens what its link opens; the prompt is answered, the question with Yes (the group
// is not deleted by the main window's question: it is answered No).
void tst_ContactWindows::keysDoWhatTheirLinksDo()
{
    QFETCH(bool, inGroup);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, title);
    QFETCH(QStringList, cards);
    GroupWindow w({{u"Alpha"_s, "alpha"}, {u"Beta"_s, "beta"}});
    select(w.contacts(), u"Alpha"_s);
    DialogScript script;
    // Remove Contact is answered Yes; the title tested next is the main window's delete question,
    // answered No; every prompt is cancelled.
    if (title == u"Remove Contact"_s)
        script.then(DialogScript::press(QMessageBox::Yes));
    else if (title.startsWith(u"Quillbox:"_s))
        script.then(DialogScript::press(QMessageBox::No));
    else
        script.then(DialogScript::cancel());
    if (!inGroup) {
        // Destroying the group window lets the main window be activated, so the key reaches its
        // list.
        w.group.reset();
        w.main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.main));
    }
    QWidget* target = inGroup ? static_cast<QWidget*>(w.contacts()) : w.list();
    // The key goes to the contacts list or to the groups list, as the row says.
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(script.unexpected(), 0);
    QVERIFY(script.done());
    QCOMPARE(script.seen().size(), 1);
    QCOMPARE(script.seen().at(0).title, title);
    // Alpha exists unless the row removed it; Beta and the group's marker survive every row.
    QCOMPARE(w.book.exists(u"groups/Friends/Alpha"_s), cards.contains(u"Alpha"_s));
    QVERIFY(w.book.exists(u"groups/Friends/Beta"_s));
    QVERIFY(w.book.exists(u"groups/Friends Group"_s));
}

void tst_ContactWindows::undoDeleteBringsTheContactBack_data()
{
    QTest::addColumn<bool>("reopened");       // the group's window closed and opened again
    QTest::addColumn<bool>("takenMeanwhile"); // a new Jane added while the old one is trashed
    QTest::addColumn<QStringList>("entriesAfter");
    QTest::newRow("in the same window") << false << false << QStringList{u"Alpha"_s, u"Jane"_s};
    QTest::newRow("in the group's window opened again")
        << true << false << QStringList{u"Alpha"_s, u"Jane"_s};
    QTest::newRow("its name taken")
        << false << true << QStringList{u"Alpha"_s, u"Jane"_s, u"Jane (2)"_s};
}

// The delete goes to the trash; Ctrl+Z in the group's window brings the card back, every byte.
void tst_ContactWindows::undoDeleteBringsTheContactBack()
{
    QFETCH(bool, reopened);
    QFETCH(bool, takenMeanwhile);
    QFETCH(QStringList, entriesAfter);
    // A card with a byte order mark and CR LF line ends, so the byte-for-byte check covers both.
    const QByteArray card = "\xEF\xBB\xBFMobile: 0171 1234567\r\nMet at the fair.\r\n";
    GroupWindow w({{u"Alpha"_s, "alpha"}, {u"Jane"_s, card}});
    w.selectCard("Jane");
    DialogScript script;
    script.then(DialogScript::press(QMessageBox::Yes));
    // Delete asks first; Yes sends the card to the trash and drops it from the list.
    QTest::keyClick(w.contacts(), Qt::Key_Delete);
    QCOMPARE(script.seen().size(), 1);
    QCOMPARE(entriesOf(w.contacts()), QStringList{u"Alpha"_s});
    // A new group window replaces the old one, which is destroyed before the undo.
    if (reopened) {
        w.group =
            std::make_unique<frmGroupBrowser>(&w.main, w.book.book(), w.main.SelectedGroupEntry());
        w.group->Form_Load();
        w.group->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.group.get()));
    }
    // A new card takes the trashed card's name while it is away.
    if (takenMeanwhile)
        w.book.write(u"groups/Friends/Jane"_s, "new");

    // The key acts in the active window, as the question's box leaves it.
    (w.group.get())->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.group.get()));
    // Ctrl+Z on the list brings the card back under its name, or as "Jane (2)" when the name is
    // taken.
    QTest::keyClick(w.contacts(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(entriesOf(w.contacts()), entriesAfter);
    const QString restored = takenMeanwhile ? u"Jane (2)"_s : u"Jane"_s;
    // SelectedEntry gives the entry's bytes, so the name is compared as UTF-8.
    QCOMPARE(w.contacts()->SelectedEntry(), restored.toUtf8()); // what came back is selected
    QCOMPARE(w.card(restored), card);
    // The trash's files folder is empty afterwards: the card was moved out, not copied.
    QCOMPARE(
        QDir(w.trashHome.trash() + u"/files"_s).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
        QStringList());
}

void tst_ContactWindows::entriesButNoSelection_data()
{
    QTest::addColumn<QString>("link"); // or a key: "F2", "Delete"
    QTest::newRow("Open Selected Contact") << u"Label4"_s;
    QTest::newRow("Rename Selected Contact") << u"Label5"_s;
    QTest::newRow("Delete Selected Contact") << u"Label6"_s;
    QTest::newRow("F2") << u"F2"_s;
    QTest::newRow("Delete") << u"Delete"_s;
}

// With entries but none selected, each says so and stops, before any prompt or question.
void tst_ContactWindows::entriesButNoSelection()
{
    QFETCH(QString, link);
    GroupWindow w({{u"Alpha"_s, "alpha"}});
    // The list selects the entry with the focus; a list that lost its selection all the same.
    w.group->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.group.get()));
    QTRY_COMPARE(QApplication::focusWidget(), w.contacts());
    // Both the current index and the selection are cleared, so the list has entries but nothing
    // selected.
    w.contacts()->selectionModel()->clearCurrentIndex();
    w.contacts()->selectionModel()->clearSelection();
    // The tree before the action, to show afterwards that nothing changed.
    const QStringList before = w.book.tree();
    DialogScript script;
    // The one report is answered with OK; a prompt or question after it would count as unexpected.
    script.then(DialogScript::press(QMessageBox::Ok));
    if (link == u"F2"_s || link == u"Delete"_s)
        QTest::keyClick(w.contacts(), link == u"F2"_s ? Qt::Key_F2 : Qt::Key_Delete);
    else
        clickLink(w.group.get(), qPrintable(link));
    QCOMPARE(script.unexpected(), 0);
    QVERIFY(script.done());
    QCOMPARE(script.seen().size(), 1);
    const DialogScript::Seen& seen = script.seen().at(0);
    QCOMPARE(seen.title, u"Quillbox Error"_s);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.text, u"You do not have a contact selected. To select a contact, click on its "
                        "name in the list. From the keyboard, press Tab until the list has the "
                        "focus, then choose the contact with the arrow keys."_s);
    QCOMPARE(w.book.tree(), before);
}

void tst_ContactWindows::everyActionReachesTheVeryFileItShows_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("lookAlike");
    QTest::addColumn<QString>("shown");
    // Each row pairs a card's name with a look-alike whose bytes differ but could be taken for it;
    // shown is how the name appears in the list and the heading.
    const auto row = [](const char* what, const QByteArray& name, const QByteArray& lookAlike,
                        const QString& shown) {
        QTest::newRow(what) << name << lookAlike << shown;
    };
    row("8-bit byte", "Jos\xE9"_ba, "Jos\xEF\xBF\xBD"_ba, u"Jos\u00E9"_s);
    row("replacement character", "Jos\xEF\xBF\xBD"_ba, "Jos\xE9"_ba, u"Jos\uFFFD"_s);
    row("8-bit byte beside its UTF-8 look", "Zo\xC3"_ba, "Zo\xC3\x83"_ba, u"Zo\u00C3"_s);
    row("byte order mark alone", "\xEF\xBB\xBF"_ba, "\xEF\xBB\xBF\xEF\xBB\xBF"_ba, u"\uFEFF"_s);
    row("leading byte order mark",
        "\xEF\xBB\xBF"
        "BOM"_ba,
        "BOM"_ba, u"\uFEFFBOM"_s);
    row("trailing space", "Jane "_ba, "Jane"_ba, u"Jane "_s);
    row("leading space", " Jane"_ba, "Jane"_ba, u" Jane"_s);
    row("control character", "Ja\x01ne"_ba, "Jane"_ba, u"Ja\u0001ne"_s);
    row("decomposed accent", "Jose\xCC\x81"_ba, "Jos\xC3\xA9"_ba, u"Jose\u0301"_s);
    row("overlong sequence", "\xC0\xAF"_ba, "\xC3\x80\xC2\xAF"_ba, u"\u00C0\u00AF"_s);
}

void tst_ContactWindows::everyActionReachesTheVeryFileItShows()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, lookAlike);
    QFETCH(QString, shown);
    GroupWindow w;
    // Both cards are written under their raw byte names.
    w.writeCard(name, "this card\r\nline 2");
    w.writeCard(lookAlike, "the look-alike");
    const QByteArray neighbour = "the look-alike";

    // Listed, opened under its own name, printed, and closed unchanged.
    w.selectCard(name);
    // The entry selected for the name shows the expected text.
    QCOMPARE(entriesOf(w.contacts()).at(w.contacts()->SelectedIndex()), shown);
    const QString pdf = w.book.path(u"printed.pdf"_s);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    QString heading, text;
    DialogScript open;
    open.then(DialogScript::with([&](QWidget* contact) {
        heading = Child<ClickLabel>(contact, "lblContact")->text();
        text = Child<QPlainTextEdit>(contact, "txtContact")->toPlainText();
        // The window prints to the PDF printer set here rather than asking for one.
        qobject_cast<frmContactBrowser*>(contact)->SetPrinter(&printer);
        clickLink(contact, "lblPrint");
        QTest::keyClick(contact, Qt::Key_Escape);
    }));
    clickLink(w.group.get(), "Label4");
    QCOMPARE(open.unexpected(), 0);
    QCOMPARE(heading, shown);
    QCOMPARE(text, u"this card\nline 2"_s);
    // The PDF holds this card's text and none of the look-alike's.
    const QString printed = poppler(u"pdftotext"_s, {pdf, u"-"_s});
    QVERIFY2(printed.contains(u"this card"_s) && !printed.contains(u"look-alike"_s),
             qPrintable(printed));
    // Opening and printing left both cards' bytes as they were.
    QCOMPARE(w.cardBytes(name), "this card\r\nline 2"_ba);
    QCOMPARE(w.cardBytes(lookAlike), neighbour);

    // Renamed: the typed name is stored as UTF-8.
    w.selectCard(name);
    DialogScript rename;
    rename.then(DialogScript::type(u"Zoë"_s));
    clickLink(w.group.get(), "Label5");
    QCOMPARE(rename.unexpected(), 0);
    // The rename prompt proposes the name as shown.
    QCOMPARE(rename.seen().at(0).proposed, shown);
    QList<QByteArray> afterRename{lookAlike, "Zo\xC3\xAB"_ba};
    std::sort(afterRename.begin(), afterRename.end());
    // After the rename only the look-alike and the new UTF-8 name remain, compared in sorted
    // order.
    QCOMPARE(w.cardNames(), afterRename);
    QCOMPARE(w.cardBytes("Zo\xC3\xAB"_ba), "this card\r\nline 2"_ba);
    QCOMPARE(w.cardBytes(lookAlike), neighbour);

    // Deleted.
    w.writeCard(name, "again");
    // The card is written again under the original bytes, so the delete has a target beside the
    // look-alike.
    w.selectCard(name);
    DialogScript remove;
    remove.then(DialogScript::press(QMessageBox::Yes));
    clickLink(w.group.get(), "Label6");
    QCOMPARE(remove.unexpected(), 0);
    // Only the selected card was deleted.
    QCOMPARE(w.cardBytes(name), "<missing>"_ba);
    QCOMPARE(w.cardBytes(lookAlike), neighbour);
}

void tst_ContactWindows::openingACardRemovedBehindTheProgramsBack()
{
    GroupWindow w({{u"Jane"_s, "card"}});
    // Removed after the list was read, so the list still shows it.
    QVERIFY(QFile::remove(w.book.path(u"groups/Friends/Jane"_s)));
    DialogScript script;
    script.then(DialogScript::press(QMessageBox::Ok));
    w.doubleClick(u"Jane"_s);
    QCOMPARE(script.unexpected(), 0);
    // Only the report was seen: no contact window opened.
    QCOMPARE(script.seen().size(), 1);
    QCOMPARE(script.seen().at(0).title, u"Quillbox"_s);
    QCOMPARE(script.seen().at(0).text,
             reportText("An error has occured trying to open the selected contact group.",
                        u"Error No. 53: File not found (%1/Friends/Jane: no such file or "
                        "directory)"_s,
                        w.book));
}

void tst_ContactWindows::failingSaveKeepsTheWindowAndItsText()
{
    GroupWindow w({{u"Jane"_s, "old"}});
    bool stayedOpen = false;
    QString textAfterFailure;
    DialogScript script;
    script.then(DialogScript::with([&](QWidget* contact) {
        auto* text = Child<QPlainTextEdit>(contact, "txtContact");
        text->setPlainText(u"precious"_s);
        // The group's folder goes away while the card is open.
        QVERIFY(QDir(w.book.path(u"groups/Friends"_s)).removeRecursively());
        DialogScript report;
        report.then(DialogScript::press(QMessageBox::Ok));
        // Escape tries to save, fails, and reports the error.
        QTest::keyClick(text, Qt::Key_Escape);
        QTRY_VERIFY(report.done());
        QCOMPARE(report.seen().at(0).title, u"Quillbox Error"_s);
        QVERIFY(report.seen().at(0).text.startsWith(u"The contact \"Jane\" could not be saved."_s));
        // The report's last line is the error, with %1 standing for the groups folder.
        QCOMPARE(report.seen().at(0).text.section(u'\n', -1),
                 u"Error No. 76: Path not found (%1/Friends: no such file or directory)"_s.arg(
                     w.book.groups()));
        // After the failed save the window stays open, with its text.
        stayedOpen = contact->isVisible();
        textAfterFailure = text->toPlainText();
        // Once the folder is back, closing saves.
        w.book.makeFolder(u"groups/Friends"_s);
        Child<QPushButton>(contact, "cmdClose")->click();
    }));
    w.doubleClick(u"Jane"_s);
    QCOMPARE(script.unexpected(), 0);
    QVERIFY(stayedOpen);
    QCOMPARE(textAfterFailure, u"precious"_s);
    QCOMPARE(w.card(u"Jane"_s), QByteArray("precious"));
}

void tst_ContactWindows::aCardTooLargeToShowIsRefused_data()
{
    QTest::addColumn<QByteArray>("card");
    // Each far smaller than the room left below, and far larger once in the text box.
    QTest::newRow("many short lines") << QByteArray("a\r\n").repeated(200000);
    // 200,000 times three bytes is 600,000 bytes in the row above; 600,000 times five bytes is
    // 3,000,000 bytes on one line here.
    QTest::newRow("one long line") << QByteArray("word ").repeated(600000);
}

void tst_ContactWindows::aCardTooLargeToShowIsRefused()
{
    QFETCH(QByteArray, card);
    GroupWindow w({{u"Jane"_s, card}});
    // The process may take 64 MB more than it has mapped now, as under "ulimit -v".
    QFile statm(u"/proc/self/statm"_s);
    QVERIFY(statm.open(QIODevice::ReadOnly));
    // The first field of /proc/self/statm is the process's total size in pages; times the page
    // size, it gives the bytes mapped now.
    const qint64 mapped = statm.readAll().split(' ').first().toLongLong() * ::sysconf(_SC_PAGESIZE);
    QVERIFY(mapped > 0);
    rlimit before = {};
    QCOMPARE(::getrlimit(RLIMIT_AS, &before), 0);
    rlimit limited = before;
    // The soft limit is set 64 MiB (67,108,864 bytes) above what is mapped; the hard limit stays
    // as it was.
    limited.rlim_cur = rlim_t(mapped + (qint64(64) << 20));
    QCOMPARE(::setrlimit(RLIMIT_AS, &limited), 0);
    DialogScript script;
    script.then(DialogScript::press(QMessageBox::Ok));
    // Opening under the limit must end in a report, with no contact window.
    w.doubleClick(u"Jane"_s);
    // The old limit is restored before any check, so a failing check does not leave it in force.
    QCOMPARE(::setrlimit(RLIMIT_AS, &before), 0);
    // The report, and no window of the card before or after it.
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(script.seen().size(), 1);
    const QString text = script.seen().at(0).text;
    QVERIFY2(text.startsWith(u"An error has occured trying to open the selected contact group."_s),
             qPrintable(text));
    // The report gives error 7 and an estimate of what the card would need.
    QVERIFY2(text.contains(u"Error No. 7: Out of memory (the card Jane needs about "_s),
             qPrintable(text));
}

void tst_ContactWindows::groupThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("text");
    // A group marker whose folder was removed by hand.
    QTest::newRow("folder removed by hand")
        << u"Gone Group"_s
        << u"The contact group \"Gone\" could not be opened.\n\nError No. 76: Path not found"_s;
    // A file in the groups folder that is not a group marker.
    QTest::newRow("not a marker") << u"notes.txt"_s
                                  << u"The contact group \"notes.txt\" could not be opened.\n\n"
                                     "Error No. 52: Bad file name or number (\"notes.txt\" is not "
                                     "a contact group)"_s;
}

void tst_ContactWindows::groupThatCannotBeOpened()
{
    QFETCH(QString, entry);
    QFETCH(QString, text);
    MainWindow w;
    w.book.write(u"groups/"_s + entry, {});
    w.book.makeFolder(u"groups/notes"_s); // what "notes.txt" would cut to: never listed
    w.book.write(u"groups/notes/x"_s, {});
    // The list is reread to show the entries written after the window opened.
    w.list()->Refresh();
    select(w.list(), entry);
    DialogScript script;
    script.then(DialogScript::press(QMessageBox::Ok));
    // lblOpenGroup opens the selected group.
    clickLink(&w.main, "lblOpenGroup");
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(script.seen().size(), 1); // the group window never opened
    QCOMPARE(script.seen().at(0).title, u"Quillbox Error"_s);
    QVERIFY2(script.seen().at(0).text.startsWith(text), qPrintable(script.seen().at(0).text));
    // Closed here, so no window is left open after the test.
    w.main.close();
}

void tst_ContactWindows::escapeClosesTheGroupWindow()
{
    MainWindow w({u"Friends"_s});
    select(w.list(), u"Friends Group"_s);
    DialogScript script;
    script.then(DialogScript::with([](QWidget* group) { QTest::keyClick(group, Qt::Key_Escape); }));
    // A double-click at the centre of the first entry's rectangle opens the group in its window,
    // which the script then closes with Escape.
    QTest::mouseDClick(w.list()->viewport(), Qt::LeftButton, {}, w.list()->EntryRect(0).center());
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(script.seen().size(), 1);
    QCOMPARE(script.seen().at(0).kind, u"frmGroupBrowser"_s);
    QCOMPARE(script.seen().at(0).title, u"Contact Group"_s);
    w.main.close();
}

void tst_ContactWindows::enterPressesOnlyTheFocusedButton_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<bool>("groupStaysOpen");
    const QList<int> enter{Qt::Key_Return};
    // The entry with the focus is selected: Enter opens it.
    QTest::newRow("Enter") << u"filContacts"_s << enter << u"Ann"_s << true;
    QTest::newRow("keypad Enter") << u"filContacts"_s << QList<int>{Qt::Key_Enter} << u"Ann"_s
                                  << true;
    // Down and End move the focus, and with it the selection, to Bob.
    QTest::newRow("Down, Enter") << u"filContacts"_s << QList<int>{Qt::Key_Down, Qt::Key_Return}
                                 << u"Bob"_s << true;
    QTest::newRow("End, Enter") << u"filContacts"_s << QList<int>{Qt::Key_End, Qt::Key_Return}
                                << u"Bob"_s << true;
    // Enter on Close closes the group window and opens no card.
    QTest::newRow("Enter on Close") << u"cmdCancel"_s << enter << QString() << false;
}

void tst_ContactWindows::theSelectionFollowsWhatWasMade_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("proposed"); // by the prompt the key opens
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("cards");
    // F2 renames the entry with the focus, Bob, which then sorts first as Aaron.
    QTest::newRow("F2 renames the entry with the focus")
        << int(Qt::Key_F2) << u"Bob"_s << u"Aaron"_s << u"Aaron"_s
        << QStringList{u"Aaron"_s, u"Cleo"_s};
    QTest::newRow("Insert adds a contact, selected")
        << int(Qt::Key_Insert) << u"New Contact"_s << u"Dan"_s << u"Dan"_s
        << QStringList{u"Bob"_s, u"Cleo"_s, u"Dan"_s};
    // Delete asks first, and after Yes the next entry, Cleo, is selected.
    QTest::newRow("Delete leaves the next one selected")
        << int(Qt::Key_Delete) << QString() << QString() << u"Cleo"_s << QStringList{u"Cleo"_s};
}

// The list has the focus when the window opens, on its first entry, selected: the keys act on
// the entry that shows the focus, and afterwards on what they made.
void tst_ContactWindows::theSelectionFollowsWhatWasMade()
{
    QFETCH(int, key);
    QFETCH(QString, proposed);
    QFETCH(QString, typed);
    QFETCH(QString, selected);
    QFETCH(QStringList, cards);
    GroupWindow w({{u"Bob"_s, "b"}, {u"Cleo"_s, "c"}});
    w.group->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.group.get()));
    QTRY_COMPARE(QApplication::focusWidget(), w.contacts());
    // At open, the first entry has the focus and is selected.
    QCOMPARE(w.contacts()->SelectedEntry(), "Bob");
    DialogScript script;
    // Rows with a name to type answer the prompt; the delete row answers the question with Yes.
    script.then(typed.isEmpty() ? DialogScript::press(QMessageBox::Yes)
                                : DialogScript::type(typed));
    QTest::keyClick(w.contacts(), Qt::Key(key));
    QCOMPARE(script.unexpected(), 0);
    QVERIFY(script.done());
    if (!proposed.isEmpty())
        QCOMPARE(script.seen().at(0).proposed, proposed);
    QCOMPARE(entriesOf(w.contacts()), cards);
    // FileName::Shown turns the entry's bytes into the shown name.
    QCOMPARE(FileName::Shown(w.contacts()->SelectedEntry()), selected);
    // The focus is back on the list once the prompt or question closes.
    QCOMPARE(w.group->focusWidget(), w.contacts());
    w.group->close();
}

// Renamed from its heading to a name that sorts first: the card is selected under its new name,
// not the entry that took its old place.
void tst_ContactWindows::aCardRenamedInItsWindowStaysSelected()
{
    GroupWindow w({{u"Ann"_s, "a"}, {u"Bob"_s, "b"}});
    DialogScript script;
    script.then(DialogScript::with([](QWidget* contact) {
        DialogScript rename;
        rename.then(DialogScript::type(u"Aaron"_s));
        // The double-click on the heading opens the rename prompt, answered with a name that sorts
        // before Ann.
        QTest::mouseDClick(Child<ClickLabel>(contact, "lblContact"), Qt::LeftButton);
        QTRY_VERIFY(rename.done());
        Child<QPushButton>(contact, "cmdClose")->click();
    }));
    w.doubleClick(u"Bob"_s);
    QCOMPARE(script.unexpected(), 0);
    QVERIFY(script.done());
    QCOMPARE(entriesOf(w.contacts()), (QStringList{u"Aaron"_s, u"Ann"_s}));
    // The renamed card is selected, not Ann, which now holds its old row.
    QCOMPARE(w.contacts()->SelectedEntry(), "Aaron");
    w.group->close();
}

void tst_ContactWindows::enterPressesOnlyTheFocusedButton()
{
    QFETCH(QString, focus);
    QFETCH(QList<int>, keys);
    QFETCH(QString, opened);
    QFETCH(bool, groupStaysOpen);
    GroupWindow w({{u"Ann"_s, "a"}, {u"Bob"_s, "b"}});
    QWidget* target = Child<QWidget>(w.group.get(), qPrintable(focus));
    w.group->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.group.get()));
    // TabFocusReason gives the focus as the Tab key would.
    target->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), target);
    QString heading;
    DialogScript script;
    if (!opened.isEmpty()) {
        script.then(DialogScript::with([&](QWidget* contact) {
            heading = Child<QLabel>(contact, "lblContact")->text();
            QTest::keyClick(contact, Qt::Key_Escape);
        }));
    }
    // Every key goes to the widget focused at first; Down and End change the entry, not the
    // widget.
    for (int key : keys)
        QTest::keyClick(target, Qt::Key(key));
    QCOMPARE(script.unexpected(), 0);
    QVERIFY(script.done());
    QCOMPARE(heading, opened);
    // Only Enter on Close closes the group window.
    QCOMPARE(w.group->isVisible(), groupStaysOpen);
    w.group->close();
}

void tst_ContactWindows::printingPutsNameBlankLineAndCardInTahoma14()
{
    // A long card: a line far wider than the page, then enough lines for a second page.
    QString card = u"12 Main Street"_s;
    // Forty copies of one word joined by spaces and ending in "-end" make a line far wider than
    // the page.
    card += u"\n"_s + QStringList(QList<QString>(40, u"wrapping"_s)).join(u' ') + u"-end"_s;
    // Sixty short lines push the text onto a second page.
    for (int i = 1; i <= 60; ++i)
        card += u"\nline "_s + QString::number(i);
    GroupWindow w({{u"Jane Doe"_s, card.toUtf8()}});
    const QString pdf = w.book.path(u"printed.pdf"_s);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    DialogScript script;
    script.then(DialogScript::with([&](QWidget* contact) {
        // Printing goes to the PDF printer instead of asking for one.
        qobject_cast<frmContactBrowser*>(contact)->SetPrinter(&printer);
        clickLink(contact, "lblPrint");
        Child<QPushButton>(contact, "cmdClose")->click();
    }));
    w.doubleClick(u"Jane Doe"_s);
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(script.seen().size(), 1);

    const QString text = poppler(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
    // The name, a blank line, then the card's lines.
    QVERIFY2(text.startsWith(u"Jane Doe\n\n12 Main Street\nwrapping wrapping"_s), qPrintable(text));
    // The long line wraps onto several lines and loses nothing.
    QCOMPARE(text.count(u"wrapping"_s), 40);
    QVERIFY2(text.contains(u"end\nline 1\n"_s), qPrintable(text));
    QVERIFY2(text.contains(u"line 60"_s), qPrintable(text));
    QVERIFY(text.contains(u'\f')); // continued on a further page
    // Exactly two pages.
    QVERIFY(poppler(u"pdfinfo"_s, {pdf}).contains(QRegularExpression(u"Pages:\\s+2\\n"_s)));
    QVERIFY(poppler(u"pdffonts"_s, {pdf}).contains(u"Tahoma"_s));
    QCOMPARE(pdfTitle(pdf), u"Jane Doe"_s);

    // The words are 14 points high: pdftotext's word boxes are the font's size, give or take
    // this font's own ascent and descent (12 or 16 points would fall outside).
    const QString boxes =
        poppler(u"pdftotext"_s, {u"-bbox"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, pdf, u"-"_s});
    // Captures yMin and yMax of the box pdftotext gives for the word "Jane" in the heading.
    QRegularExpression word(u"yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">Jane<"_s);
    const QRegularExpressionMatch m = word.match(boxes);
    QVERIFY2(m.hasMatch(), qPrintable(boxes.left(2000)));
    const double height = m.captured(2).toDouble() - m.captured(1).toDouble();
    // The box must be between 13 and 15 points high.
    QVERIFY2(height > 13 && height < 15, qPrintable(QString::number(height)));
}

void tst_ContactWindows::printingWithoutPrinterSaysSo()
{
    // Only a machine with no printer installed can show the message.
    if (!QPrinterInfo::availablePrinters().isEmpty())
        QSKIP("this machine has a printer installed");
    GroupWindow w({{u"Jane"_s, "card"}});
    DialogScript script;
    script.then(DialogScript::with([](QWidget* contact) {
        DialogScript message;
        message.then(DialogScript::press(QMessageBox::Ok));
        // The print link finds no printer and says so; the window stays open.
        clickLink(contact, "lblPrint");
        QTRY_VERIFY(message.done());
        QCOMPARE(message.seen().at(0).text,
                 u"There is no printer to print on. Install a printer, then try again."_s);
        Child<QPushButton>(contact, "cmdClose")->click();
    }));
    w.doubleClick(u"Jane"_s);
    QCOMPARE(script.unexpected(), 0);
    // The card is unchanged.
    QCOMPARE(w.card(u"Jane"_s), QByteArray("card"));
}

// QTEST_MAIN needs only the class declared above; the slots defined after it are still members of
// that class.
QTEST_MAIN(tst_ContactWindows)
#include "tst_contactwindows.moc"

void tst_ContactWindows::printingWithAChoice_data()
{
    QTest::addColumn<bool>("byMenu");
    QTest::addColumn<bool>("print");
    QTest::newRow("Ctrl+Shift+P, printed") << false << true;
    // The text box's context menu, opened with Shift+F10, and Ctrl+Shift+P lead to the same
    // preview.
    QTest::newRow("the text box's menu, printed") << true << true;
    QTest::newRow("Ctrl+Shift+P, print dialog cancelled") << false << false;
}

void tst_ContactWindows::printingWithAChoice()
{
    QFETCH(bool, byMenu);
    QFETCH(bool, print);
    const QByteArray card = "12 Main Street\r\nSpringfield";
    GroupWindow w({{u"Jane Doe"_s, card}});
    const QString pdf = w.book.path(u"chosen.pdf"_s);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    PreviewSeen seen;
    MenuSeen menu;
    bool active = false;
    DialogScript script;
    script.then(DialogScript::with([&](QWidget* contact) {
        qobject_cast<frmContactBrowser*>(contact)->SetPrinter(&printer);
        // A window's keys act only in the active window, which the group window's click may
        // still be.
        contact->activateWindow();
        // Waits until the contact window is the active one; the result is checked after the window
        // has closed.
        active = QTest::qWaitFor([contact] { return QApplication::activeWindow() == contact; });
        DialogScript preview;
        // The menu keeps the contact window the modal one until the preview opens.
        preview.leave(u"frmContactBrowser"_s).then(answerPreview(seen, print));
        auto* text = Child<QPlainTextEdit>(contact, "txtContact");
        if (byMenu)
            menu = useMenu([&] { askForMenu(text, MenuBy::ShiftF10); }, u"Print..."_s);
        else
            QTest::keyClick(text, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        // Checked once the window is closed: a failure here would leave it open.
        (void)QTest::qWaitFor([&preview] { return preview.done(); });
        Child<QPushButton>(contact, "cmdClose")->click();
    }));
    w.doubleClick(u"Jane Doe"_s);
    QVERIFY(active);
    QCOMPARE(script.unexpected(), 0);
    // The preview's title is "Print" followed by the card's name.
    QCOMPARE(seen.title, u"Print Jane Doe"_s);
    // A single card's preview offers no layouts; the group's preview does.
    QVERIFY(!seen.layouts);
    QVERIFY(seen.printDialog);
    if (byMenu) {
        // The text box's own entries come first.
        QVERIFY2(menu.entries.filter(QRegularExpression(u"^Select All\\t"_s)).size() == 1,
                 qPrintable(menu.entries.join(u", "_s)));
        // Print... is the menu's last entry, and it is enabled.
        QCOMPARE(menu.entries.last(), u"Print..."_s);
        QVERIFY(menu.enabled.last());
    }
    // Printing does not touch the card.
    QCOMPARE(w.card(u"Jane Doe"_s), card);
    if (!print) {
        // After a cancelled print dialog the preview stays open and no PDF is written.
        QVERIFY(seen.stayedAfterCancel);
        QVERIFY(!QFileInfo::exists(pdf));
        return;
    }
    // One page: the name, a blank line, and the card's two lines.
    QCOMPARE(pdfPages(pdf), QStringList{u"Jane Doe\n\n12 Main Street\nSpringfield"_s});
    QCOMPARE(pdfTitle(pdf), u"Jane Doe"_s);
    QVERIFY(poppler(u"pdffonts"_s, {pdf}).contains(u"Tahoma"_s));
}

void tst_ContactWindows::printingAGroup_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QStringList>("pages");
    // In the list's order, which is natural: 2 before 10.
    QTest::newRow("a page per card")
        << 0
        << QStringList{u"Alice\n\na"_s, u"Contact 2\n\ntwo\nsecond line"_s, u"Contact 10\n\nten"_s};
    // Layout 1 puts every card on one page, each followed by a blank line.
    QTest::newRow("a compact list") << 1
                                    << QStringList{u"Alice\n\na\n\nContact 2\n\ntwo\nsecond "
                                                   u"line\n\nContact 10\n\nten"_s};
}

void tst_ContactWindows::printingAGroup()
{
    QFETCH(int, layout);
    QFETCH(QStringList, pages);
    // Written out of order; the list sorts them, and the print follows the list.
    GroupWindow w(
        {{u"Contact 10"_s, "ten"}, {u"Contact 2"_s, "two\r\nsecond line"}, {u"Alice"_s, "a"}});
    const QString pdf = w.book.path(u"group.pdf"_s);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // The group window prints to the PDF printer instead of asking.
    w.group->SetPrinter(&printer);
    PreviewSeen seen;
    DialogScript script;
    script.then(answerPreview(seen, true, layout));
    // Shift+F10 on the contacts list opens its menu, whose Print Group... entry opens the preview.
    const MenuSeen menu =
        useMenu([&] { askForMenu(w.contacts(), MenuBy::ShiftF10); }, u"Print Group..."_s);
    QVERIFY(script.done());
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(menu.entries.last(), u"Print Group..."_s);
    // The preview's title names the group.
    QCOMPARE(seen.title, u"Print Friends"_s);
    QVERIFY(seen.layouts);
    QVERIFY(seen.printDialog);
    // pdftotext keeps some empty lines and drops others; the lines themselves are exact.
    const auto lines = [](QStringList texts) {
        for (QString& text : texts)
            text.replace(QRegularExpression(u"\\n+"_s), u"\n"_s);
        return texts;
    };
    QCOMPARE(lines(pdfPages(pdf)), lines(pages));
    QCOMPARE(pdfTitle(pdf), u"Friends"_s);
}

void tst_ContactWindows::anEmptyGroupOffersNothingToPrint()
{
    GroupWindow w;
    DialogScript script;
    // The menu still lists Print Group..., disabled, and no window opens.
    const MenuSeen menu =
        useMenu([&] { askForMenu(w.contacts(), MenuBy::ShiftF10); }, u"Print Group..."_s);
    QCOMPARE(script.seen().size(), 0);
    QCOMPARE(menu.entries.last(), u"Print Group..."_s);
    QVERIFY(!menu.enabled.last());
}

void tst_ContactWindows::aGroupWithACardGoneIsNotPrinted()
{
    // Removed after the list was read: the group is reported, and no part of it printed.
    GroupWindow w({{u"Alice"_s, "a"}, {u"Jane"_s, "card"}});
    QVERIFY(QFile::remove(w.book.path(u"groups/Friends/Jane"_s)));
    DialogScript script;
    script.then(DialogScript::press(QMessageBox::Ok));
    // The one window seen is the report; no preview opened.
    useMenu([&] { askForMenu(w.contacts(), MenuBy::ShiftF10); }, u"Print Group..."_s);
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(script.seen().size(), 1);
    QCOMPARE(script.seen().at(0).title, u"Quillbox Error"_s);
    QCOMPARE(script.seen().at(0).text,
             reportText("The contact group \"Friends\" could not be printed.",
                        u"Error No. 53: File not found (%1/Friends/Jane: no such file or "
                        u"directory)"_s,
                        w.book));
}
