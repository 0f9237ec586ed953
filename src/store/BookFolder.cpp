#include "store/BookFolder.h"

#include "platform/FileKinds.h"
#include "platform/FileName.h"
#include "platform/Folders.h"
#include "platform/UserFolders.h"
#include "store/Book.h"

namespace {

QByteArray withoutTrailingSlashes(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// Makes `folder` with its parents; why not, when it could not be made.
std::optional<RunError> made(const QByteArray& folder)
{
    try {
        PosixFile::MakeFolders(folder);
        return std::nullopt;
    } catch (const RunError& e) {
        return e;
    }
}

// What `path` is, a link followed: Missing for nothing there and for a link to nothing.
PosixFile::Entry::Kind kindAt(const QByteArray& path)
{
    const PosixFile::Entry entry = PosixFile::LookAt(path);
    return entry.kind == PosixFile::Entry::Kind::Link ? entry.leadsTo : entry.kind;
}

} // namespace

QByteArray PerUserGroupsFolder()
{
    QByteArray data = UserFolders::DataHome();
    if (data.isEmpty())
        data = "/.local/share";
    return Book::In(FileName::Join(withoutTrailingSlashes(data), "Quillbox")).GroupsFolder();
}

BookFolder ChooseBookFolder(const QByteArray& programFolder, const QByteArray& given,
                            BookFolderMaking making)
{
    using Kind = PosixFile::Entry::Kind;
    const bool make = making == BookFolderMaking::Make;
    if (!given.isEmpty()) {
        BookFolder chosen{
            withoutTrailingSlashes(UserFolders::Absolute(given)), BookFolder::Place::Given, {}};
        if (make)
            chosen.notMade = made(chosen.groups);
        return chosen;
    }
    const QByteArray program = withoutTrailingSlashes(programFolder);
    const QByteArray beside = Book::In(program).GroupsFolder();
    // A folder there is the book, whatever may be written in it. Anything else by that name is
    // no book: beside /usr/bin/quillbox10 stands the system's own "groups" command.
    const Kind there = kindAt(beside);
    if (there == Kind::Folder)
        return {beside, BookFolder::Place::BesideProgram, {}};
    if (there == Kind::Missing && !make) {
        // A file made and removed in the program folder tells what making the groups folder
        // and writing in it would, and leaves no folder that a start at the same moment could
        // take for the book.
        if (PosixFile::CanCreateIn(program))
            return {beside, BookFolder::Place::BesideProgram, {}};
    } else if (there == Kind::Missing) {
        bool madeBeside = true;
        try {
            PosixFile::MakeFolder(beside);
        } catch (const RunError&) {
            // Not made: the program folder keeps no book, and the user's own folder takes it.
            madeBeside = false;
        }
        if (madeBeside) {
            if (PosixFile::CanCreateIn(beside))
                return {beside, BookFolder::Place::BesideProgram, {}};
            try {
                PosixFile::RemoveFolder(beside);
            } catch (const RunError&) {
                // A folder that stays beside the program is the book from now on, as it would
                // be at the next start: the book is never split. What cannot be written in it
                // is reported when it is written.
                return {beside, BookFolder::Place::BesideProgram, {}};
            }
        }
    }
    BookFolder perUser{PerUserGroupsFolder(), BookFolder::Place::PerUser, {}};
    if (make)
        perUser.notMade = made(perUser.groups);
    return perUser;
}
