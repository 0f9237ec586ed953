/*
 * Builds the one-time dialog that explains contact groups, with six labels and a default OK button
 * at fixed positions, centred on screen and kept out of the task bar. OK and reject both end in
 * cmdOK_Click, which clears the first-time flag and then accepts. If saving the flag fails, the
 * error is reported and the dialog still closes. m_closed makes that closing path run only once.
 */
#include "windows/frmNewGroupInfo.h"

#include "controls/ClickLabel.h"
#include "controls/CommandButton.h"
#include "controls/Fonts.h"
#include "controls/WindowSetup.h"
#include "platform/RunError.h"
#include "store/FirstTimeSetting.h"
#include "windows/ErrorReport.h"

#include <QPushButton>

using WindowSetup::Place;

// Every label comes from here so each one gets a filled background. Where the labels overlap, that
// background lets the label on top hide the one beneath.
static QLabel* infoLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = WindowSetup::Named(new ClickLabel(text, parent), name);
    label->setAutoFillBackground(true); // opaque, in the dialog's colours
    return label;
}

frmNewGroupInfo::frmNewGroupInfo(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmNewGroupInfo"));
    setWindowTitle(QStringLiteral("New Group Information"));
    setFont(Fonts::WindowFont());
    WindowSetup::SetClientSize(this, 5985, 3435);

    Label1 = infoLabel(this, "Label1", QStringLiteral("You have chosen to create a new group."));
    Label1->setFont(Fonts::Tahoma(8.25, true));
    Label2 = infoLabel(this, "Label2", QStringLiteral("(This is \"first-time\" information"));
    Label3 = infoLabel(this, "Label3",
                       QStringLiteral("and will not show when you create a group in the future.)"));
    Label4 = infoLabel(this, "Label4",
                       QStringLiteral("A contact group is a group of people (contacts) that you "
                                      "can create to help organize your list. Each contact group "
                                      "can hold as many people as you want. After you create a "
                                      "contact group, it will be empty until you add a person "
                                      "(contact) to it."));
    Label6 = infoLabel(this, "Label6",
                       QStringLiteral("You can open a contact group by double-clicking its name "
                                      "in the list on the main Quillbox screen."));
    Label5 = infoLabel(this, "Label5",
                       QStringLiteral("When you open a group, all the contacts in the group will "
                                      "be displayed on screen. Double-click the contact you want "
                                      "to open it, allowing you to view (and edit) the "
                                      "information."));
    cmdOK = WindowSetup::Named(new CommandButton(QStringLiteral("OK"), this), "cmdOK");
    cmdOK->setDefault(true);

    // Label1 spans y 120 to 375 and Label3 starts at 315, so the two overlap by 60. Label2
    // overlaps Label3 the same way.
    Place(Label1, 120, 120, 3495, 255);
    Place(Label2, 3600, 120, 2295, 255);
    Place(Label3, 120, 315, 4230, 255);
    Place(Label4, 120, 720, 5775, 855);
    Place(Label6, 120, 1680, 5775, 495);
    Place(Label5, 120, 2280, 5775, 615);
    Place(cmdOK, 2400, 3000, 1215, 375);

    // Label3 lies beneath Label1 and Label2, whose backgrounds cover its top.
    const QList<QWidget*> bottomToTop{Label3, Label1, Label2, Label4, Label5, Label6, cmdOK};
    // Each raise() puts its widget above all earlier ones, so the list's order becomes the
    // stacking order. Label3 goes first so it stays lowest, and cmdOK ends on top.
    for (QWidget* w : bottomToTop)
        w->raise();

    connect(cmdOK, &QPushButton::clicked, this, &frmNewGroupInfo::cmdOK_Click);
    cmdOK->setFocus();
    WindowSetup::CenterOnScreen(this);
    WindowSetup::KeepOutOfTaskBar(this);
}

void frmNewGroupInfo::cmdOK_Click()
{
    // A second call, such as a reject arriving after OK has already run, returns at once. This
    // keeps the flag from being cleared twice or an error being reported twice.
    if (m_closed)
        return;
    m_closed = true;
    try {
        FirstTimeFlagClear();
    } catch (const RunError& e) {
        // The dialog closes all the same; it may then show once more after the next group.
        ShowErrorReport(this, Reports::Report::SaveSetting, e);
    }
    accept();
}

void frmNewGroupInfo::reject()
{
    cmdOK_Click();
}
