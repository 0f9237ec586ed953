#pragma once

#include <QString>

#include <memory>

class QPrinter;

// The default printer, and printing one text on it.
namespace Printer {

// The system's default printer, or, when it has none, the first printer it knows; null when
// no printer is installed.
std::unique_ptr<QPrinter> DefaultPrinter();

// Prints `text` in the font `family` at `points`, as one document: lines wrap at the page's
// width and the text continues on further pages. Raises a RunError when the printer fails.
void PrintText(QPrinter& printer, const QString& family, qreal points, const QString& text);

} // namespace Printer
