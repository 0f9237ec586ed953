#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The one-time explanation of contact groups, shown after a group is created while the
// first-time flag is set. Its OK clears the flag.
class frmNewGroupInfo : public QDialog
{
    Q_OBJECT

public:
    explicit frmNewGroupInfo(QWidget* parent);

private slots:
    void cmdOK_Click();

public slots:
    // Any other way of closing it (Esc, the window manager) is its one button.
    void reject() override;

private:
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label6;
    QLabel* Label5;
    QPushButton* cmdOK;
    bool m_closed = false;
};
