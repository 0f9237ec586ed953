#pragma once

#include "format/Contact.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <vector>

// Contacts from another program become new cards of a group, in the card layout (see
// format/CardLayout.h): each card named after its contact, written as New Contact writes cards
// (UTF-8, CR LF), whole or not at all, never over an existing file. A name already used in the
// group, or twice in one import, gets " (2)", " (3)"...; a contact whose card is already in the
// group under one of those names, with exactly that text, is not written again, so importing the
// same file twice adds nothing.
//
// The cards of one import are written where no list sees them and synced a few hundred at a time,
// before they take their names (PosixFile::StagedFiles): an import that is killed leaves no card
// torn, and what it left unseen goes at the group's next tidying (ContactsTidy).

// Something the import could not take: a contact a reader could not read, or a file as a whole
// (line 0). A warning is a contact that was read all the same, from a guess.
struct ImportProblem
{
    QString file; // as it was given
    int line = 0;
    QString what;
    bool warning = false;
};

struct ImportSummary
{
    int imported = 0;
    int alreadyThere = 0;
    int leftOut = 0; // photos, logos, sounds and keys: what a card cannot hold
    int photos = 0;  // of those left out, by kind
    int logos = 0;
    int sounds = 0;
    int keys = 0;
    // Cards that took their names but were gone by the end (deleted by another program or
    // another copy meanwhile); not counted as imported.
    int vanished = 0;
    int failed = 0;       // cards that could not be written
    QString firstFailure; // why the first of them could not be
    std::vector<ImportProblem> problems;
    bool cancelled = false; // stopped before every file was read

    // What the user reads as skipped: every problem but the warnings, and every card that could
    // not be written.
    int skipped() const
    {
        return int(std::count_if(problems.begin(), problems.end(),
                                 [](const ImportProblem& p) { return !p.warning; })) +
               failed;
    }
    bool warned() const
    {
        return std::any_of(problems.begin(), problems.end(),
                           [](const ImportProblem& p) { return p.warning; });
    }
};

// One import of files into a group, done a step at a time so that a window stays live and can
// stop it. Files are read a piece at a time (a vCard file at card boundaries, a CSV file at
// record boundaries), so that a large file is never held whole with all its contacts; photos are
// counted, never kept.
//
//   ContactImporter importer(files);
//   if (!importer.FindContact()) ... // nothing to import: the problems say why
//   importer.Into(folder);
//   while (importer.Step()) ...      // progress; stop at any time
//   ImportSummary summary = importer.Finish();
class ContactImporter
{
public:
    // `files`: paths, each opened as FileName::Typed encodes it.
    explicit ContactImporter(const QStringList& files);
    ~ContactImporter();
    ContactImporter(const ContactImporter&) = delete;
    ContactImporter& operator=(const ContactImporter&) = delete;

    // Reads on until a contact is found, or every file has been read; whether one was. Nothing is
    // written yet, so that a caller can refuse to make a group for nothing.
    bool FindContact();
    // Whether a contact has been read that is not yet written.
    bool HoldsContact() const { return m_written < m_contacts.size(); }
    // The group folder the cards go to.
    void Into(const QByteArray& folder);
    // After Into: reads a piece of a file or writes one card; false once every file is read and
    // every contact written. Before Into: reads a piece on toward the first contact; false once
    // one is found or every file is read (FindContact a step at a time). Never throws: what fails
    // is in the summary.
    bool Step();

    // The first of the files that could be opened and read, as it was given; null while none
    // has been. A new group is named after it, not after a file that is not there.
    QString FirstFileRead() const { return m_firstRead; }

    qint64 BytesDone() const;
    qint64 BytesTotal() const { return m_bytesTotal; }
    // Cards written so far, not yet in place until Finish.
    int CardsWritten() const;

    // Ends the import, done or not: every card written so far is synced and takes its name, and
    // the summary says what became of every contact read. Call once.
    ImportSummary Finish();

private:
    class FileReader;
    class CardWriter;
    friend void ImportContacts(const QByteArray& folder,
                               const std::vector<Format::Contact>& contacts,
                               ImportSummary& summary);

    bool readMore();

    QStringList m_files;
    qint64 m_bytesTotal = 0;
    qint64 m_bytesBefore = 0; // of the files read to their end
    int m_next = 0;           // the next file to open
    QString m_firstRead;
    std::unique_ptr<FileReader> m_reader;
    std::unique_ptr<CardWriter> m_writer;
    std::vector<Format::Contact> m_contacts; // read, not yet written
    std::size_t m_written = 0;               // of m_contacts
    ImportSummary m_summary;
};

// Writes `contacts` as cards into the group folder `folder`, adding to `summary`. Never throws:
// a card that cannot be written is counted, and the import goes on with the next one.
void ImportContacts(const QByteArray& folder, const std::vector<Format::Contact>& contacts,
                    ImportSummary& summary);
