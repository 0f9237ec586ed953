#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Finding a contact by what is typed: a name, a group or a card holds the typed text when the
// two agree once case and accents are set aside ("é" and "É" find "e"), and once the spaces,
// dots, dashes and brackets between digits are too: "5551234" finds "555-12 34" and
// "+1 (555) 123-4". Both sides are turned into one searchable form, and the search is for the
// typed text's form in the other's.
namespace ContactSearch {

// The searchable form of a text, in UTF-8: accents dropped, case folded, and every run of
// spaces, dots, dashes and brackets between two digits dropped. The form keeps the text's lines:
// its n-th "\n" stands where the text's n-th "\n" stands.
QByteArray Searchable(QStringView text);

// The searchable form of a card's text, from its bytes as stored (see CardCodec); made in the
// bytes' own room where it can be, so that a card read for its form alone is moved in.
QByteArray SearchableCard(QByteArray bytes);
// The same, written over the `size` card bytes at `bytes` while it fits there: then it refers to
// them (as QByteArray::fromRawData does); else, and for a card not in UTF-8, it is a copy of its
// own. What the bytes hold afterwards is not to be read.
QByteArray SearchableCardOver(char* bytes, qsizetype size);

// The searchable form of a file name as FileName::Shown shows it.
QByteArray SearchableName(QByteArrayView name);

// Where `needle` first occurs in `haystack`; -1 when nowhere. An empty needle occurs at 0.
qsizetype Find(QByteArrayView haystack, QByteArrayView needle);

class Query
{
public:
    explicit Query(QStringView typed);
    // Nothing typed finds nothing.
    bool IsEmpty() const { return m_needle.isEmpty(); }
    // What is looked for in searchable forms.
    QByteArrayView Needle() const { return m_needle; }
    // Where the typed text is in a searchable form; -1 when nowhere or nothing was typed.
    qsizetype FoundAt(QByteArrayView searchable) const
    {
        return IsEmpty() ? -1 : Find(searchable, m_needle);
    }
    // Whether `text` holds the typed text.
    bool FoundIn(QStringView text) const { return FoundAt(Searchable(text)) >= 0; }

private:
    QByteArray m_needle;
};

} // namespace ContactSearch
