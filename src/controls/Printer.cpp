/*
 * Finds a printer and puts texts on its pages. DefaultPrinter picks a printer, and PrintTexts
 * opens a painter on it. It then wraps each paragraph of each text with QTextLayout and moves down
 * the page one line height at a time, starting a new page when the next line would not fit. Any
 * step the printer refuses raises a RunError.
 */
#include "controls/Printer.h"

#include "platform/RunError.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextLayout>

std::unique_ptr<QPrinter> Printer::DefaultPrinter()
{
    QPrinterInfo info = QPrinterInfo::defaultPrinter();
    // With no default printer, the first of the available printers is taken; an empty list gives
    // null.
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

void Printer::PrintTexts(QPrinter& printer, const QString& title, const QString& family,
                         qreal points, const QStringList& texts, Layout layout)
{
    // Read when the document starts, so before the painter begins.
    printer.setDocName(title);
    QPainter painter;
    if (!painter.begin(&printer))
        throw printerFailure("the printer could not start the document");

    QFont font(family);
    font.setPointSizeF(points);
    // One glyph per character: ligatures lose their text on the way through PostScript to the
    // spooler's PDF, and the printout should read back as typed.
    font.setStyleStrategy(QFont::PreferNoShaping);
    const QFont deviceFont(font, &printer);
    painter.setFont(deviceFont);
    const QFontMetricsF metrics(deviceFont, &printer);
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const qreal width = page.width();
    // Every line takes the same height, so a page holds as many lines as whole line heights fit in
    // its height.
    const qreal lineHeight = metrics.lineSpacing();
    const auto newPage = [&printer] {
        if (!printer.newPage())
            throw printerFailure("the printer could not start a new page");
    };

    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal y = 0;
    for (qsizetype t = 0; t < texts.size(); ++t) {
        if (t > 0 && layout == Layout::PagePerText) {
            newPage();
            y = 0;
        } else if (t > 0 && y > 0) {
            y += lineHeight;
        }
        const QStringList paragraphs = texts.at(t).split(u'\n');
        for (const QString& paragraph : paragraphs) {
            QTextLayout lines(paragraph, deviceFont, &printer);
            lines.setTextOption(option);
            lines.beginLayout();
            for (QTextLine line = lines.createLine(); line.isValid(); line = lines.createLine())
                line.setLineWidth(width);
            lines.endLayout();
            // An empty paragraph lays out no lines but still takes one empty line: the count is at
            // least 1, and nothing is drawn for it.
            const int count = qMax(1, lines.lineCount());
            for (int i = 0; i < count; ++i) {
                if (y + lineHeight > page.height() && y > 0) {
                    newPage();
                    y = 0;
                }
                if (i < lines.lineCount()) {
                    const QTextLine line = lines.lineAt(i);
                    // Subtracting the line's own position draws it at the page's left edge and at
                    // y, whatever offset the layout gave it.
                    line.draw(&painter, QPointF(-line.x(), y - line.y()));
                }
                y += lineHeight;
            }
        }
    }
    // A painter that ended well may still leave the printer in its error state, so both are
    // checked.
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        throw printerFailure("the printer could not finish the document");
}
