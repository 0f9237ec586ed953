#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

// What can be found in free text, as a person writes a card without any layout: e-mail
// addresses, telephone numbers, web addresses and dates in a line, postal addresses over several
// lines. The words just before a value (or in brackets just after it) that say what it is,
// "Mobile", "Work", "Home", "Fax", give its types; a telephone number listed right after another
// ("0171 1234567 / 0171 7654321") takes the other's.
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
// ".", "/", brackets, an area code set apart by " / " or " - "), with a leading "+" allowed.
// Labelled by a telephone word it needs three digits; unlabelled it needs seven to fifteen, and
// must start with "+", "(" or "0" or be written in groups, and must not read as a date, a ZIP+4
// code or a number with thousands separators. A number labelled as something else ("IBAN",
// "Customer no.", "Kundennr.", "Facture", "Pedido"...) is no telephone. Label words are English,
// German, French and Spanish.
LineFindings FindInLine(const QString& line);

// A postal address written over consecutive lines of a card, each line its own: a street (or
// post office box) line, a line of postal code and town, and maybe a line naming the country;
// before the street maybe a line "Address:" or "Work:", or such a label on the street line
// itself, and around it maybe one line of an apartment, suite or "c/o".
struct Address
{
    qsizetype begin = 0; // where its first line starts in the text
    qsizetype end = 0;   // where its last line ends, before its line break
    // ADR's seven: post office box, extended address, street, locality, region, postal code,
    // country; each a piece of the text as written, or empty.
    QStringList parts;
    QStringList types; // "work", "home" from its label
};

// The addresses in `text` (lines separated by "\n"), in their order, at most `most` of them. A
// line's whole text belongs to its address: the lines from `begin` to `end` say nothing else.
// An indented line is never part of one.
std::vector<Address> FindAddresses(QStringView text, std::size_t most);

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
