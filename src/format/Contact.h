#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <vector>

// A contact as the exchange formats carry it, between a reader or writer and the cards: a list of
// properties in the order the file gave them. The formats' readers and writers work on bytes in
// memory and never touch the file system; bad input is never an exception, it is a problem in the
// list that comes back with whatever could be read.
namespace Format {

struct Property
{
    QByteArray group;  // "item1" of "item1.EMAIL"; empty when none
    QString name;      // upper case: "FN", "N", "TEL", "EMAIL", "ADR", "X-ANYTHING"...
    QStringList types; // lower case, unquoted, one per value: "cell", "work", "pref"...
    // The value, unescaped and decoded. A structured value (N, ADR, ORG) has one entry per
    // component, in the format's order (N: family, given, additional, prefixes, suffixes; ADR:
    // post office box, extended, street, locality, region, postal code, country); any other
    // value has exactly one entry.
    QStringList values;
    bool binary = false; // a photo, logo, sound or key: its value is not text

    friend bool operator==(const Property&, const Property&) = default;
};

// Whether a property's name, or a type, is `word`. The formats compare every property with a few
// short words, quicker here than in a call into Qt for each pair of the same length.
inline bool Same(QStringView text, QStringView word) noexcept
{
    return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin());
}

struct Contact
{
    std::vector<Property> properties;
    int line = 0; // where it began in its file, from 1

    friend bool operator==(const Contact&, const Contact&) = default;
};

struct Problem
{
    int line = 0;         // 0 when the problem is the file's as a whole
    QString what;         // in the user's words: "a card without END:VCARD"
    bool warning = false; // the contact was read all the same, from a guess

    friend bool operator==(const Problem&, const Problem&) = default;
};

struct ReadResult
{
    std::vector<Contact> contacts;
    std::vector<Problem> problems;
};

} // namespace Format
