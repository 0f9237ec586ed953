/*
 * Tests the dialogs and texts the user sees: error reports, yes/no confirmations, name prompts and
 * the import summary. DialogScript queues the answers a test wants given and records what each
 * dialog showed, so dialogs run without a user. The answers must be queued before the call that
 * opens the dialog. Text-only checks call ErrorReportText and ImportSummaryText directly and
 * compare exact strings, CRLF line breaks included. The application name is set once before every
 * test because several titles and texts include it.
 */
#include "DialogScript.h"

#include "platform/RunError.h"
#include "store/ContactImport.h"
#include "windows/ErrorReport.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

using namespace Qt::StringLiterals;

// Lets QFETCH carry MsgResult values in a data column.
Q_DECLARE_METATYPE(MsgResult)
using Reports::Report;

class tst_Reports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setApplicationName(u"Quillbox"_s); } // as start-up does
    void reportTextIsExact_data();
    void reportTextIsExact();
    void reportsShowTheirRow_data();
    void reportsShowTheirRow();
    void confirmationsAnswerYesAndNo_data();
    void confirmationsAnswerYesAndNo();
    void promptGivesTypedTextOrNothingWhenCancelled();
    void importSummarySaysWhatBecameOfEveryContact_data();
    void importSummarySaysWhatBecameOfEveryContact();
};

void tst_Reports::reportTextIsExact_data()
{
    QTest::addColumn<int>("report");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    // Only the DeleteGroup report for error 53 gets the line about selecting a group. ExtraTextOf
    // decides this from both the report and the error, as the DeleteGroup 76 and OpenContact 53
    // rows check.
    QTest::newRow("delete group, file not found: extra line")
        << int(Report::DeleteGroup) << 53
        << u"An error has occurued trying to delete the file that contains information for that "
           "group:\r\n\r\nError No. 53: File not found\r\nMake sure you have a contact group "
           "selected in the list."_s;
    QTest::newRow("delete group, other error: no extra line")
        << int(Report::DeleteGroup) << 76
        << u"An error has occurued trying to delete the file that contains information for that "
           "group:\r\n\r\nError No. 76: Path not found"_s;
    QTest::newRow("load list, 75")
        << int(Report::LoadGroups) << 75
        << u"An error has occured loading the Quillbox groups list:\r\n\r\nError No. 75: "
           "Path/File access error"_s;
    QTest::newRow("open contact, 53: no extra line")
        << int(Report::OpenContact) << 53
        << u"An error has occured trying to open the selected contact group.\r\n\r\nError No. 53: "
           "File not found"_s;
}

void tst_Reports::reportTextIsExact()
{
    QFETCH(int, report);
    QFETCH(int, number);
    QFETCH(QString, text);
    const auto which = Report(report);
    // fromNumber builds an error from its number alone, so the text after "Error No. 53:" is the
    // number's own description with no path.
    const RunError error = RunError::fromNumber(number);
    // The expected text is the context, a blank line, "Error No. N: description" and then any
    // extra text on a line of its own, all joined with CRLF.
    QCOMPARE(
        ErrorReportText(Reports::RowOf(which).context, error, Reports::ExtraTextOf(which, error)),
        text);
}

void tst_Reports::reportsShowTheirRow_data()
{
    QTest::addColumn<int>("report");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("context");
    // Most reports are titled with the application name plus " Error", but OpenContact and
    // AddContact use the bare name.
    QTest::newRow("load") << int(Report::LoadGroups) << u"Quillbox Error"_s
                          << u"An error has occured loading the Quillbox groups list:"_s;
    QTest::newRow("create") << int(Report::CreateGroup) << u"Quillbox Error"_s
                            << u"An error has occured when trying to create the new file for "
                               "the group."_s;
    QTest::newRow("open contact: application title")
        << int(Report::OpenContact) << u"Quillbox"_s
        << u"An error has occured trying to open the selected contact group."_s;
    QTest::newRow("add contact: application title")
        << int(Report::AddContact) << u"Quillbox"_s
        << u"An error has occured trying to create a new contact in this contact group."_s;
    QTest::newRow("rename") << int(Report::RenameContact) << u"Quillbox Error"_s
                            << u"An error has occured renaming the file that stores the "
                               "information for this contact."_s;
    QTest::newRow("delete contact") << int(Report::DeleteContact) << u"Quillbox Error"_s
                                    << u"An error has occured deleting this contact."_s;
}

void tst_Reports::reportsShowTheirRow()
{
    QFETCH(int, report);
    QFETCH(QString, title);
    QFETCH(QString, context);
    DialogScript script;
    // One OK press is queued for the single dialog this report opens.
    script.then(DialogScript::press(QMessageBox::Ok));
    ShowErrorReport(nullptr, Report(report), RunError::fromNumber(52));
    QCOMPARE(script.seen().size(), 1);
    const DialogScript::Seen seen = script.seen().at(0);
    QCOMPARE(seen.title, title);
    // The dialog shown joins context and error with a plain "\n\n", not the CRLF of
    // ErrorReportText.
    QCOMPARE(seen.text, context + u"\n\nError No. 52: Bad file name or number"_s);
    QCOMPARE(seen.icon, QMessageBox::Warning);
    // Every error report here is a warning with a single OK button.
    QCOMPARE(seen.buttons, QStringList{u"OK"_s});
}

void tst_Reports::confirmationsAnswerYesAndNo_data()
{
    QTest::addColumn<int>("message");
    QTest::addColumn<int>("button");
    QTest::addColumn<MsgResult>("answer");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    const QString group = u"Are you sure you want to delete the selected contact group? Deleting "
                          "it will delete all contacts inside it."_s;
    const QString contact =
        u"Are you sure you want to remove the selected contact from this contact group?"_s;
    using M = Reports::Message;
    QTest::newRow("group, yes") << int(M::ConfirmDeleteGroup) << int(QMessageBox::Yes)
                                << MsgResult::Yes << u"Quillbox: Delete Contact Group?"_s << group;
    QTest::newRow("group, no") << int(M::ConfirmDeleteGroup) << int(QMessageBox::No)
                               << MsgResult::No << u"Quillbox: Delete Contact Group?"_s << group;
    QTest::newRow("contact, yes") << int(M::ConfirmDeleteContact) << int(QMessageBox::Yes)
                                  << MsgResult::Yes << u"Remove Contact"_s << contact;
    QTest::newRow("contact, no") << int(M::ConfirmDeleteContact) << int(QMessageBox::No)
                                 << MsgResult::No << u"Remove Contact"_s << contact;
}

void tst_Reports::confirmationsAnswerYesAndNo()
{
    QFETCH(int, message);
    QFETCH(int, button);
    QFETCH(MsgResult, answer);
    QFETCH(QString, title);
    QFETCH(QString, text);
    DialogScript script;
    script.then(DialogScript::press(QMessageBox::StandardButton(button)));
    // ShowMessage returns the pressed button as MsgResult: Yes for Yes, No for No.
    QCOMPARE(ShowMessage(nullptr, Reports::Message(message)), answer);
    QCOMPARE(script.seen().size(), 1);
    const DialogScript::Seen seen = script.seen().at(0);
    QCOMPARE(seen.title, title);
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.icon, QMessageBox::Question);
    // The extra parentheses let the QCOMPARE macro take a braced list that contains a comma.
    QCOMPARE(seen.buttons, (QStringList{u"Yes"_s, u"No"_s}));
}

void tst_Reports::promptGivesTypedTextOrNothingWhenCancelled()
{
    DialogScript script;
    // Answers are used in order: the first dialog gets the typed text and the second is cancelled.
    script.then(DialogScript::type(u"Jane Doe"_s)).then(DialogScript::cancel());
    // An accepted prompt returns the typed text; a cancelled one returns nullopt, not an empty
    // string.
    QCOMPARE(AskName(nullptr, Reports::Prompt::NewContact), std::optional(u"Jane Doe"_s));
    QCOMPARE(AskName(nullptr, Reports::Prompt::RenameContact, u"Jane"_s), std::nullopt);
    // No dialog opened beyond the two scripted answers.
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(script.seen().size(), 2);
    QCOMPARE(script.seen().at(0).title, u"New Contact in Quillbox Contact Group"_s);
    // With no name given, the new-contact prompt proposes "New Contact"; the rename prompt
    // proposes the name passed in.
    QCOMPARE(script.seen().at(0).proposed, u"New Contact"_s);
    QCOMPARE(script.seen().at(1).title, u"Rename Contact"_s);
    QCOMPARE(script.seen().at(1).proposed, u"Jane"_s);
}

// Lets QFETCH carry ImportSummary values in a data column.
Q_DECLARE_METATYPE(ImportSummary)

void tst_Reports::importSummarySaysWhatBecameOfEveryContact_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<ImportSummary>("summary");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    // Information is expected when nothing is listed and nothing vanished; Exclamation once any
    // problem is listed or any card vanished.
    const int fine = int(MsgIcon::Information), notFine = int(MsgIcon::Exclamation);
    const auto summary = [](int imported, int already) {
        ImportSummary s;
        s.imported = imported;
        s.alreadyThere = already;
        return s;
    };
    // A count of one takes the singular, "1 contact was"; every other count takes the plural, 0
    // included.
    QTest::newRow("one") << u"Friends"_s << summary(1, 0)
                         << u"1 contact was imported into the group \"Friends\"."_s << fine;
    QTest::newRow("all there already")
        << u"Friends"_s << summary(0, 12)
        << u"0 contacts were imported into the group \"Friends\".\r\n12 contacts were already "
           "there."_s
        << fine;
    // A cancelled import still reports what it imported and keeps the Information icon.
    ImportSummary cancelled = summary(40, 1);
    cancelled.cancelled = true;
    QTest::newRow("cancelled")
        << u"Friends"_s << cancelled
        << u"The import was cancelled. 40 contacts were imported into the group \"Friends\" "
           "before it stopped.\r\n1 contact was already there."_s
        << fine;
    // The count is what the group holds at the end; what went meanwhile is said apart.
    ImportSummary vanished = summary(5, 1);
    vanished.vanished = 2;
    QTest::newRow("cards deleted by another program meanwhile")
        << u"Friends"_s << vanished
        << u"5 contacts were imported into the group \"Friends\".\r\n1 contact was already "
           "there.\r\n2 contacts were imported but then deleted from the group by another "
           "program while the import ran."_s
        << notFine;
    ImportSummary skipped = summary(3, 0);
    // Problems show only the file's name without its folder, and a line of 0 drops the ", line"
    // part.
    skipped.problems = {
        {u"/home/jane/phone.vcf"_s, 14, u"a card without END:VCARD"_s},
        {u"/home/jane/photo.vcf"_s, 0, u"the file holds no vCard or CSV contacts"_s}};
    // The skipped count adds the listed problems to the cards not written: 2 + 2 gives "4
    // skipped". The unwritten cards share one line with the first failure's text.
    skipped.failed = 2;
    skipped.firstFailure = u"Disk full (/x/groups/Friends: no space left on device)"_s;
    QTest::newRow("skipped: file and line, and cards not written")
        << u"Friends"_s << skipped
        << u"3 contacts were imported into the group \"Friends\".\r\n\r\n4 skipped:\r\n"
           "phone.vcf, line 14: a card without END:VCARD\r\n"
           "photo.vcf: the file holds no vCard or CSV contacts\r\n"
           "2 cards could not be written: Disk full (/x/groups/Friends: no space left on device)"_s
        << notFine;
    ImportSummary guessed = summary(2, 0);
    // A problem whose fourth field is true is a guess, and its contact was imported. It is listed
    // under "Read with a guess" and left out of the skipped count, so 2 problems give "1 skipped".
    guessed.problems = {{u"old.vcf"_s, 3,
                         u"an unknown character set \"X-OLD\", read as UTF-8 or Windows-1252"_s,
                         true},
                        {u"old.vcf"_s, 9, u"a card without END:VCARD"_s}};
    QTest::newRow("a contact read from a guess is imported, not skipped")
        << u"Friends"_s << guessed
        << u"2 contacts were imported into the group \"Friends\".\r\n\r\n1 skipped:\r\n"
           "old.vcf, line 9: a card without END:VCARD\r\n\r\nRead with a guess; please check:\r\n"
           "old.vcf, line 3: an unknown character set \"X-OLD\", read as UTF-8 or Windows-1252"_s
        << notFine;
    ImportSummary many = summary(1, 0);
    for (int line = 1; line <= 12; ++line)
        many.problems.push_back({u"big.vcf"_s, line, u"a card without END:VCARD"_s});
    // With 12 problems only the first 9 are listed, followed by "and 3 more." for the rest.
    QString cut = u"1 contact was imported into the group \"Friends\".\r\n\r\n12 skipped:"_s;
    for (int line = 1; line <= 9; ++line)
        cut += u"\r\nbig.vcf, line %1: a card without END:VCARD"_s.arg(line);
    cut += u"\r\nand 3 more."_s;
    QTest::newRow("a long list is cut short") << u"Friends"_s << many << cut << notFine;
    ImportSummary ten = summary(1, 0);
    for (int line = 1; line <= 10; ++line)
        ten.problems.push_back({u"big.vcf"_s, line, u"a card without END:VCARD"_s});
    // At exactly 10 no cut is made and all ten lines show, so the cut only starts above ten.
    QString whole = u"1 contact was imported into the group \"Friends\".\r\n\r\n10 skipped:"_s;
    for (int line = 1; line <= 10; ++line)
        whole += u"\r\nbig.vcf, line %1: a card without END:VCARD"_s.arg(line);
    QTest::newRow("ten are all shown") << u"Friends"_s << ten << whole << notFine;
    ImportSummary photos = summary(5, 0);
    // Files left out on their own keep the Information icon, and kinds with a count of 0 are not
    // named.
    photos.leftOut = 3;
    photos.photos = 3;
    QTest::newRow("photos left out")
        << u"Friends"_s << photos
        << u"5 contacts were imported into the group \"Friends\".\r\n\r\n3 photos were not "
           "imported."_s
        << fine;
    ImportSummary kinds = summary(5, 0);
    // leftOut is the total. Whatever is not a photo, logo or key counts as other files: 6 - 1 - 2
    // - 1 gives "2 other files".
    kinds.leftOut = 6;
    kinds.photos = 1;
    kinds.logos = 2;
    kinds.keys = 1;
    QTest::newRow("every kind left out")
        << u"Friends"_s << kinds
        << u"5 contacts were imported into the group \"Friends\".\r\n\r\n1 photo, 2 logos, 1 "
           "key and 2 other files were not imported."_s
        << fine;
    ImportSummary nothing;
    nothing.problems = {{u"/tmp/a.vcf"_s, 0, u"the file holds no vCard or CSV contacts"_s}};
    // An empty group name means no group was made, and the first sentence says so in place of a
    // count.
    QTest::newRow("nothing to import, no group made")
        << QString() << nothing
        << u"No contacts could be imported; no group was made.\r\n\r\n1 skipped:\r\na.vcf: the "
           "file holds no vCard or CSV contacts"_s
        << notFine;
}

void tst_Reports::importSummarySaysWhatBecameOfEveryContact()
{
    QFETCH(QString, group);
    QFETCH(ImportSummary, summary);
    QFETCH(QString, text);
    QFETCH(int, icon);
    QCOMPARE(ImportSummaryText(group, summary), text);
    // ImportSummaryStyle derives the icon from the summary alone, and every summary gets just an
    // OK button.
    QCOMPARE(int(ImportSummaryStyle(summary).icon), icon);
    QCOMPARE(ImportSummaryStyle(summary).buttons, MsgButtons::Ok);
}

QTEST_MAIN(tst_Reports)
#include "tst_reports.moc"
