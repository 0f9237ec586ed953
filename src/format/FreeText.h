#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What can be found in a line of free text, as a person writes a card without any layout: e-mail
// addresses, telephone numbers, web addresses, dates. The words just before a value (or in
// brackets just after it) that say what it is, "Mobile", "Work", "Home", "Fax", give its types.
namespace Format::FreeText {

enum class Kind { Email, Phone, Web };

struct Found
{
    Kind kind = Kind::Email;
    QString value;     // as written, without "mailto:"
    QStringList types; // lower case, vCard's: "cell", "work", "home", "fax", "pager"
};

struct LineFindings
{
    std::vector<Found> found; // in the order they stand in the line
    // Nothing is left of the line but the values and the words that label them ("Mobile:",
    // "E-mail", "Tel.") and punctuation: the values say all the line said.
    bool onlyValues = false;
};

// A telephone number is a run of digits and the separators people write in them (spaces, "-",
// ".", "/", brackets), with a leading "+" allowed. Labelled by a telephone word it needs three
// digits; unlabelled it needs seven to fifteen, and must start with "+", "(" or "0" or be written
// in groups, and must not read as a date, a ZIP+4 code or a number with thousands separators. A
// number after "IBAN", "ISBN", "Account" and the like is no telephone.
LineFindings FindInLine(const QString& line);

// Which number comes first in a date written "4/3/1985": the month in America (and Outlook's
// English layout), the day elsewhere. Unknown when nothing settles it.
enum class DateOrder { Unknown, MonthFirst, DayFirst };

// A date as vCard writes it, from the forms people write: "1985-03-04", "19850304", "--03-04"
// and "--0304" stay as they are; "4.3.1985", "1985/03/04", "4 March 1985", "March 4, 1985"
// become "1985-03-04". "3/4/1985" is read in the order given; with none, only when it reads
// one way ("13/4/1985", "4/13/1985", "4/4/1985"). Nothing for anything else, a day that does
// not exist included.
std::optional<QString> DateOf(const QString& text, DateOrder order = DateOrder::Unknown);

// Whether the text is a date that reads as two different days, "4/12/1975", with nothing to say
// which.
bool IsAmbiguousDate(const QString& text);

} // namespace Format::FreeText
