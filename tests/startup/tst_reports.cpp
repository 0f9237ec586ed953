/*
 * Checks the wording and answers of the start-up dialogs: the text built for each error report,
 * the title and body each report shows, the Yes or No result of each confirmation, and what the
 * name prompt returns when typed into or cancelled. A DialogScript is set up before each call with
 * the presses or typed text to give. It then records each dialog it sees, with its title, text,
 * icon, buttons and proposed text, and the tests compare these exactly. Report and message enums
 * travel through the data tables as ints and are cast back in the test functions.
 */
#include "DialogScript.h"

#include "platform/RunError.h"
#include "startup/ErrorReport.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

using namespace Qt::StringLiterals;

// MsgResult is registered as a metatype so that QTest::addColumn and QFETCH can carry it in
// confirmationsAnswerYesAndNo_data.
Q_DECLARE_METATYPE(MsgResult)
using Reports::Report;

class tst_Reports : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every test function, so each dialog below is shown under the same
    // application name that start-up sets.
    void initTestCase() { QApplication::setApplicationName(u"Quillbox"_s); } // as start-up does
    void reportTextIsExact_data();
    void reportTextIsExact();
    void reportsShowTheirRow_data();
    void reportsShowTheirRow();
    void confirmationsAnswerYesAndNo_data();
    void confirmationsAnswerYesAndNo();
    void promptGivesTypedTextOrEmptyWhenCancelled();
};

void tst_Reports::reportTextIsExact_data()
{
    QTest::addColumn<int>("report");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    // For DeleteGroup with error 53, a third line follows the error. The 76 row shows that this
    // extra line depends on the number, and the OpenContact row with 53 shows that it also depends
    // on the report.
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
    // The int from the table is cast back to Report. The text is built from that report's context,
    // the RunError made from the number, and the extra text chosen for that pair, and it must
    // match character for character, CRLF pairs included.
    const auto which = Report(report);
    const RunError error = RunError::fromNumber(number);
    QCOMPARE(
        ErrorReportText(Reports::RowOf(which).context, error, Reports::ExtraTextOf(which, error)),
        text);
}

void tst_Reports::reportsShowTheirRow_data()
{
    QTest::addColumn<int>("report");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("context");
    QTest::newRow("load") << int(Report::LoadGroups) << u"Quillbox Error"_s
                          << u"An error has occured loading the Quillbox groups list:"_s;
    QTest::newRow("create") << int(Report::CreateGroup) << u"Quillbox Error"_s
                            << u"An error has occured when trying to create the new file for "
                               "the group."_s;
    // OpenContact and AddContact use the plain application title, while the other reports use
    // "Quillbox Error".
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
    // One OK press is queued, so exactly one dialog must appear: a warning with a single OK
    // button.
    script.then(DialogScript::press(QMessageBox::Ok));
    ShowErrorReport(nullptr, Report(report), RunError::fromNumber(52));
    QCOMPARE(script.seen().size(), 1);
    const DialogScript::Seen seen = script.seen().at(0);
    QCOMPARE(seen.title, title);
    // The shown body joins the context and error 52's line with "\n\n", unlike the "\r\n\r\n" that
    // reportTextIsExact expects from ErrorReportText.
    QCOMPARE(seen.text, context + u"\n\nError No. 52: Bad file name or number"_s);
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QCOMPARE(seen.buttons, QStringList{u"OK"_s});
}

void tst_Reports::confirmationsAnswerYesAndNo_data()
{
    QTest::addColumn<int>("message");
    QTest::addColumn<int>("button");
    QTest::addColumn<MsgResult>("answer");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // Each message has one shared body, so its Yes and No rows differ only in the button pressed
    // and the expected MsgResult.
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
    // The pressed button is cast back from its int. ShowMessage must return Yes for Yes and No for
    // No, from a question dialog whose buttons appear in the order Yes, No.
    script.then(DialogScript::press(QMessageBox::StandardButton(button)));
    QCOMPARE(ShowMessage(nullptr, Reports::Message(message)), answer);
    QCOMPARE(script.seen().size(), 1);
    const DialogScript::Seen seen = script.seen().at(0);
    QCOMPARE(seen.title, title);
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.icon, QMessageBox::Question);
    QCOMPARE(seen.buttons, (QStringList{u"Yes"_s, u"No"_s}));
}

void tst_Reports::promptGivesTypedTextOrEmptyWhenCancelled()
{
    DialogScript script;
    // The two steps are used in order: "Jane Doe" is typed into the first prompt and the second is
    // cancelled. The cancelled rename therefore returns an empty QString rather than the proposed
    // "Jane".
    script.then(DialogScript::type(u"Jane Doe"_s)).then(DialogScript::cancel());
    QCOMPARE(AskName(nullptr, Reports::Prompt::NewContact), u"Jane Doe"_s);
    QCOMPARE(AskName(nullptr, Reports::Prompt::RenameContact, u"Jane"_s), QString());
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(script.seen().size(), 2);
    // The new-contact prompt proposes "New Contact", while the rename prompt proposes the name
    // passed as AskName's third argument.
    QCOMPARE(script.seen().at(0).title, u"New Contact in Quillbox Contact Group"_s);
    QCOMPARE(script.seen().at(0).proposed, u"New Contact"_s);
    QCOMPARE(script.seen().at(1).title, u"Rename Contact"_s);
    QCOMPARE(script.seen().at(1).proposed, u"Jane"_s);
}

QTEST_MAIN(tst_Reports)
#include "tst_reports.moc"
