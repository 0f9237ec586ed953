#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QPrinter;

// The default printer, and printing texts on a printer.
namespace Printer {

// How a document of several texts goes onto paper: each text on pages of its own, or one after
// the other with an empty line between them.
enum class Layout { PagePerText, Continuous };

// The system's default printer, or, when it has none, the first printer it knows; null when
// no printer is installed.
std::unique_ptr<QPrinter> DefaultPrinter();

// Prints `texts` in the font `family` at `points`, as one document named `title` (the
// spooler's job name, a PDF's title): lines wrap at the page's width and a text continues on
// further pages. Raises a RunError when the printer fails.
void PrintTexts(QPrinter& printer, const QString& title, const QString& family, qreal points,
                const QStringList& texts, Layout layout);

inline void PrintText(QPrinter& printer, const QString& title, const QString& family, qreal points,
                      const QString& text)
{
    PrintTexts(printer, title, family, points, {text}, Layout::PagePerText);
}

} // namespace Printer
