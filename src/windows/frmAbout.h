/*
 * The About box: named labels, a picture and an OK button that closes it.
 */
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About box.
class frmAbout : public QDialog
{
    Q_OBJECT

public:
    explicit frmAbout(QWidget* parent);

private slots:
    void Command1_Click();

private:
    QLabel* lblName;
    QLabel* Label1;
    QLabel* Image1;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label2;
    QPushButton* Command1;
};
