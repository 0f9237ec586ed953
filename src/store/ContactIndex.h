#pragma once

#include "platform/PosixFile.h"
#include "store/Book.h"
#include "store/ContactSearch.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Every card of every group, kept in its searchable form, to find contacts by their name, their
// group's name or what their card says. Built once, then brought up to date by the cards' stamps:
// only new and changed cards are read again. The groups are those the main window opens: the
// markers in the groups folder whose folders exist.
class ContactIndex
{
public:
    // Where a card holds what was looked for; a name is the best match.
    enum class Place { Name, Group, Text };

    struct Hit
    {
        std::uint32_t card;
        Place place;
        // Where the card's searchable text holds it; -1 when only the name or the group does.
        qsizetype textAt;
    };

    // Reads the book's groups folder again. A card that cannot be read (a pipe, no permission, gone
    // meanwhile) is left out and counted, and so is a group whose folder cannot be read; nothing
    // here ever fails.
    void Refresh(const Book& book);

    // The cards that hold the query, the names first, then the groups, then the texts, each in
    // the order of the cards' names.
    std::vector<Hit> Search(const ContactSearch::Query& query) const;

    std::size_t CardCount() const { return m_cards.size(); }
    int UnreadableCount() const { return m_unreadable; }
    int UnreadableGroupCount() const { return m_unreadableGroups; }

    // The hit's card: its group's folder and its file name, as the file system stores them.
    QByteArray FolderOf(const Hit& hit) const;
    QByteArray NameOf(const Hit& hit) const;
    QString ShownName(const Hit& hit) const;
    QString ShownGroup(const Hit& hit) const;
    // The card's line that holds what was found, read from the card as it is now; the first line
    // that is not blank when only the name or the group holds it. Long lines are cut. Empty when
    // the card cannot be read any more.
    QString ShownLine(const Hit& hit) const;

    static constexpr qsizetype kLongestShownLine = 300;

private:
    struct Group
    {
        QByteArray folder;
        QString shownName;
        QByteArray searchable;
    };
    struct Card
    {
        std::uint32_t group = 0;
        QByteArray name;
        QByteArray searchableName;
        QByteArray text; // searchable; most lie in m_textBlocks
        PosixFile::FileStamp stamp;
        std::uint32_t rank = 0; // in the order of the names, then of the groups
    };

    // One reading of the book, in steps: see ContactIndex.cpp.
    class Reading;

    void Rank();

    std::vector<Group> m_groups;
    std::vector<Card> m_cards;
    // The cards' searchable texts, many to a block, which the cards' texts refer to.
    std::vector<std::unique_ptr<char[], void (*)(char*)>> m_textBlocks;
    int m_unreadable = 0;
    int m_unreadableGroups = 0;
};
