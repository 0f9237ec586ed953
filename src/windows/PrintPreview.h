#pragma once

#include "controls/Printer.h"
#include "reports/Reports.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class QComboBox;
class QPrintPreviewWidget;
class QPrinter;
class QPushButton;

// The pages of a contact or a group as they will print, with the system's print dialog behind
// Print...: there the user picks a printer, or a PDF file. A group's cards can go each on pages
// of their own or in a compact list; the preview follows the choice. Built of plain controls so
// that every one of them is reached with Tab, which a print preview's tool bar is not.
class PrintPreview : public QDialog
{
    Q_OBJECT

public:
    // `texts` printed in `family` at `points` as the document `title`. `layouts` offers the
    // choice of layout. `printer` is used in place of the default printer when given; a failed
    // print is reported as `failure`, naming `title`.
    PrintPreview(QWidget* parent, const QString& title, const QStringList& texts,
                 const QString& family, qreal points, bool layouts, Reports::Report failure,
                 QPrinter* printer = nullptr);
    ~PrintPreview() override;

private slots:
    void cmdPrint_Click();

private:
    Printer::Layout ChosenLayout() const;
    void Render(QPrinter* printer);

    QPrintPreviewWidget* m_preview;
    QComboBox* m_layout = nullptr;
    QPushButton* m_print;
    std::unique_ptr<QPrinter> m_ownPrinter;
    QPrinter* m_printer;
    QString m_title;
    QStringList m_texts;
    QString m_family;
    qreal m_points;
    Reports::Report m_failure;
};
