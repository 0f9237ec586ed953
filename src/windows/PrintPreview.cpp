/*
 * Shows the texts as they will print and prints them through one printer, given or owned. The
 * preview widget calls Render whenever it needs pages, and Render draws through
 * Printer::PrintTexts with the layout ChosenLayout reads, so preview and print share one drawing
 * path. When a layout box is offered, changing it makes the widget ask for pages again. Print
 * opens the system print dialog on the same printer, prints, and closes the preview only after a
 * print that raised no RunError.
 */
#include "windows/PrintPreview.h"

#include "controls/WindowSetup.h"
#include "platform/RunError.h"
#include "windows/ErrorReport.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

using Reports::Printing;
using Reports::TextOf;
using WindowSetup::Named;

PrintPreview::PrintPreview(QWidget* parent, const QString& title, const QStringList& texts,
                           const QString& family, qreal points, bool layouts,
                           Reports::Report failure, QPrinter* printer)
    : QDialog(parent), m_printer(printer), m_title(title), m_texts(texts), m_family(family),
      m_points(points), m_failure(failure)
{
    setObjectName(QStringLiteral("PrintPreview"));
    setWindowTitle(TextOf(Printing::PreviewTitle).arg(title));
    // With no printer given, the dialog makes its own and keeps it in m_ownPrinter; from here on
    // every use goes through m_printer alone, whichever printer it is.
    if (!m_printer) {
        m_ownPrinter = Printer::DefaultPrinter();
        // Without a printer the print dialog still offers a PDF file.
        if (!m_ownPrinter)
            m_ownPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        m_printer = m_ownPrinter.get();
    }

    // The widget lays out its pages on m_printer, so the preview takes that printer's page size
    // and resolution.
    m_preview = Named(new QPrintPreviewWidget(m_printer, this), "preview");
    m_preview->setAccessibleName(TextOf(Printing::PreviewTitle).arg(title));
    m_print = Named(new QPushButton(TextOf(Printing::PrintButton), this), "cmdPrint");
    m_print->setDefault(true);
    auto* close = Named(new QPushButton(TextOf(Printing::CloseButton), this), "cmdClose");

    auto* buttons = new QHBoxLayout;
    // Only here is m_layout made; without `layouts` it stays null and ChosenLayout falls back to a
    // page per text.
    if (layouts) {
        m_layout = Named(new QComboBox(this), "cboLayout");
        m_layout->addItem(TextOf(Printing::LayoutPagePerCard));
        m_layout->addItem(TextOf(Printing::LayoutList));
        auto* label = new QLabel(TextOf(Printing::LayoutLabel), this);
        label->setBuddy(m_layout);
        buttons->addWidget(label);
        buttons->addWidget(m_layout);
        // A new choice makes the widget emit paintRequested again, so Render redraws with the
        // layout now chosen.
        connect(m_layout, &QComboBox::currentIndexChanged, m_preview,
                &QPrintPreviewWidget::updatePreview);
    }
    buttons->addStretch();
    buttons->addWidget(m_print);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_preview, 1);
    layout->addLayout(buttons);
    // A page's shape, within the screen with room to spare for the buttons.
    QSize size(600, 680);
    // Example: a screen with 1280 by 720 free gives 1152 by 648 at 90%, so the dialog opens 600 by
    // 648. With no parent the dialog's own screen is used; with no screen at all the size stays
    // 600 by 680.
    if (const QScreen* shown = (parent ? parent->screen() : screen()))
        size = size.boundedTo(shown->availableSize() * 0.9);
    resize(size);

    connect(m_preview, &QPrintPreviewWidget::paintRequested, this, &PrintPreview::Render);
    connect(m_print, &QPushButton::clicked, this, &PrintPreview::cmdPrint_Click);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    m_print->setFocus();
}

PrintPreview::~PrintPreview() = default;

Printer::Layout PrintPreview::ChosenLayout() const
{
    // Index 1 is the second entry added, the list; index 0, or no box at all, gives a page per
    // text.
    return m_layout && m_layout->currentIndex() == 1 ? Printer::Layout::Continuous
                                                     : Printer::Layout::PagePerText;
}

void PrintPreview::Render(QPrinter* printer)
{
    try {
        Printer::PrintTexts(*printer, m_title, m_family, m_points, m_texts, ChosenLayout());
    } catch (const RunError&) {
        // Drawing the preview has no device to fail; what is left blank, Print reports.
    }
}

void PrintPreview::cmdPrint_Click()
{
    // The dialog changes m_printer itself, so the printer or PDF file picked there is what the
    // print below uses.
    QPrintDialog dialog(m_printer, this);
    // Every page is printed: the document has no numbered pages to choose from.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    // Cancelling prints nothing and leaves the preview open.
    if (dialog.exec() != QDialog::Accepted)
        return;
    try {
        // The same texts and the layout still chosen, so the print matches what the preview
        // showed.
        Printer::PrintTexts(*m_printer, m_title, m_family, m_points, m_texts, ChosenLayout());
        accept();
    } catch (const RunError& e) {
        // The preview stays, so that another printer can be tried.
        ShowErrorReport(this, m_failure, e, m_title);
    }
}
