#pragma once

#include <QString>
#include <QStringView>

// Finding a contact by what is typed: a name, a group or a card holds the typed text when the
// two agree once case and accents are set aside ("é" and "É" find "e"), and, for typed text made
// of digits, once the spaces, dots, dashes and brackets between digits are too: "5551234" finds
// "555-12 34" and "+1 (555) 123-4".
namespace ContactSearch {

// The text as the finder compares it: accents dropped, case folded.
QString Folded(QStringView text);

// The folded text with the separators between digits dropped.
QString DigitsJoined(QStringView folded);

class Query
{
public:
    explicit Query(QStringView typed);
    // Nothing typed finds nothing.
    bool IsEmpty() const { return m_folded.isEmpty(); }
    // Whether `text` holds the typed text.
    bool FoundIn(QStringView text) const;

private:
    QString m_folded;
    bool m_digits = false; // made of digits and separators, at least one digit
};

} // namespace ContactSearch
