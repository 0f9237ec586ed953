/*
 * Finds a printer and prints plain text on it through Qt. DefaultPrinter falls back to the first
 * installed printer when there is no default. PrintText lays out each paragraph between newlines
 * with QTextLayout, wrapped to the page width, and draws its lines one lineHeight apart, starting
 * a new page when the next line would pass the bottom. Any refusal by the painter or printer
 * becomes a RunError numbered 57.
 */
#include "platform/Printer.h"

#include "platform/RunError.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextLayout>

std::unique_ptr<QPrinter> Printer::DefaultPrinter()
{
    QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
        if (printers.isEmpty())
            return nullptr;
        info = printers.first();
    }
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

static RunError printerFailure(const char* what)
{
    return RunError::withReason(RunErrorNo::DeviceIO, QString::fromLatin1(what));
}

void Printer::PrintText(QPrinter& printer, const QString& family, qreal points, const QString& text)
{
    QPainter painter;
    if (!painter.begin(&printer))
        throw printerFailure("the printer could not start the document");

    QFont font(family);
    font.setPointSizeF(points);
    // One glyph per character: ligatures lose their text on the way through PostScript to the
    // spooler's PDF, and the printout should read back as typed.
    font.setStyleStrategy(QFont::PreferNoShaping);
    // Rebuilt for the printer's device, so that metrics and layout are in printer pixels, the same
    // units as the page rectangle below.
    const QFont deviceFont(font, &printer);
    painter.setFont(deviceFont);
    const QFontMetricsF metrics(deviceFont, &printer);
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const qreal width = page.width();
    const qreal lineHeight = metrics.lineSpacing();

    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal y = 0;
    const QStringList paragraphs = text.split(u'\n');
    for (const QString& paragraph : paragraphs) {
        QTextLayout layout(paragraph, deviceFont, &printer);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(width);
        layout.endLayout();
        // An empty paragraph lays out no line; counting it as one still moves y down, so blank
        // lines keep their height.
        const int lines = qMax(1, layout.lineCount());
        for (int i = 0; i < lines; ++i) {
            // The y > 0 test always draws a page's first line, so a line taller than the page
            // cannot start empty pages without end.
            if (y + lineHeight > page.height() && y > 0) {
                if (!printer.newPage())
                    throw printerFailure("the printer could not start a new page");
                y = 0;
            }
            if (i < layout.lineCount()) {
                const QTextLine line = layout.lineAt(i);
                // Drawing at minus the line's own layout position puts it at the page's left edge,
                // at height y.
                line.draw(&painter, QPointF(-line.x(), y - line.y()));
            }
            y += lineHeight;
        }
    }
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        throw printerFailure("the printer could not finish the document");
}
