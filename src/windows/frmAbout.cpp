/*
 * Builds the fixed About dialog: labels in set fonts and colours on a dark grey background, the
 * blue book picture and an OK button, each put at fixed coordinates through WindowSetup.
 * aboutLabel gathers what every label shares. OK accepts the dialog, and the window stays out of
 * the task bar.
 */
#include "windows/frmAbout.h"

#include "controls/ClickLabel.h"
#include "controls/CommandButton.h"
#include "controls/Fonts.h"
#include "controls/WindowSetup.h"
#include "windows/Resources.h"

#include <QPushButton>

using WindowSetup::Place;

// Makes a named ClickLabel with the given font and text colour; `alignment` defaults to left, and
// the right-aligned labels line up their right edges.
static QLabel* aboutLabel(QWidget* parent, const char* name, const QString& text,
                          const QColor& color, const QFont& font,
                          Qt::Alignment alignment = Qt::AlignLeft)
{
    auto* label = WindowSetup::Named(new ClickLabel(text, parent, alignment), name);
    label->setFont(font);
    WindowSetup::SetTextColor(label, color);
    return label;
}

// CustomizeWindowHint with only WindowTitleHint gives a title bar without the usual buttons, so
// OK, Enter or Escape closes the box.
frmAbout::frmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Quillbox"));
    setFont(Fonts::WindowFont());
    WindowSetup::SetBackground(this, QColor(64, 64, 64));
    // In the same units as the Place calls below, which fill this area.
    WindowSetup::SetClientSize(this, 4155, 3420);

    const QColor white(255, 255, 255);
    const QColor pink(255, 192, 255);
    lblName =
        aboutLabel(this, "lblName", QStringLiteral("Quillbox"), white, Fonts::Tahoma(18, true));
    // The version is joined to "Version " at compile time, so QUILLBOX_SHORT_VERSION has to expand
    // to a string literal.
    Label1 = aboutLabel(this, "Label1", QStringLiteral("Version " QUILLBOX_SHORT_VERSION),
                        QColor(224, 224, 224), Fonts::Tahoma(8.25, true));
    Image1 = WindowSetup::Named(new QLabel(this), "Image1");
    Image1->setPixmap(Resources::BlueBookPicture());
    // The 32 by 32 picture is stretched to fill the box Place gives it.
    Image1->setScaledContents(true);
    Label3 = aboutLabel(this, "Label3", QStringLiteral("Quillbox Team"), white,
                        Fonts::Arial(11.25, true), Qt::AlignRight);
    Label4 = aboutLabel(this, "Label4", QStringLiteral("www.example.org"), pink,
                        Fonts::WindowFont(), Qt::AlignRight);
    Label5 = aboutLabel(this, "Label5", QStringLiteral("quillbox@example.org"), pink,
                        Fonts::WindowFont(), Qt::AlignRight);
    Label2 = aboutLabel(this, "Label2", QStringLiteral("Copyright 2026"), QColor(255, 255, 192),
                        Fonts::WindowFont(), Qt::AlignRight);
    Command1 = WindowSetup::Named(new CommandButton(QStringLiteral("&OK"), this), "Command1");
    // As the default button, OK is what Enter presses.
    Command1->setDefault(true);

    Place(lblName, 120, 120, 1695, 495);
    Place(Label1, 120, 600, 1095, 255);
    Place(Image1, 3240, 240, 720, 720);
    Place(Label3, 2160, 1320, 1935, 255);
    Place(Label4, 2400, 1680, 1695, 255);
    Place(Label5, 2040, 1920, 2055, 255);
    // At the top edge, row 0, above the contact lines.
    Place(Label2, 2400, 0, 1680, 195);
    Place(Command1, 1440, 3000, 1095, 375);

    connect(Command1, &QPushButton::clicked, this, &frmAbout::Command1_Click);
    Command1->setFocus();
    // Places the window itself, not its controls; the task bar setting then keeps it out of the
    // list of open windows.
    WindowSetup::MoveClientTo(this, 2430, 2550);
    WindowSetup::KeepOutOfTaskBar(this);
}

// accept() makes exec() return Accepted.
void frmAbout::Command1_Click()
{
    accept();
}
