// Runs one storage operation on a contact book that the fault tests prepared, for the fault
// injection library to fail a step of, and prints how it ended: "ok" or "error NUMBER".
//
// usage: fault_helper PROGRAM_FOLDER OPERATION
// Operations: create, delete-group, add, rename, delete, save, save-in-place (the same, on a card
//             that the test gave a second name), load, explain-missing-groups,
//             open-group (the group Friends, as the group window opens it), index (reads every
//             group as the find window does and prints how many cards it holds and how many
//             groups and cards could not be read),
//             save-loop (saves two texts in turn until killed, printing "ready" first),
//             disk-full (in an empty folder on a small file system: makes a card, saves one
//             larger than the free space, and prints "PASS" or what went wrong),
//             import (the vCard file PROGRAM_FOLDER/in.vcf into Friends; prints what became of
//             its contacts), tidy (as the group window does when it opens Friends),
//             which (reads Jane as the export does and prints "old", "new" or "torn SIZE"),
//             save-later (saves the text "later"), restore-group (Friends into the trash, not
//             counted, and back; prints the marker it came back as).

#include "platform/CardCodec.h"
#include "platform/PosixFile.h"
#include "platform/RunError.h"
#include "store/Book.h"
#include "store/ContactImport.h"
#include "store/ContactIndex.h"
#include "store/ContactStore.h"
#include "store/GroupStore.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <map>

namespace {

void callHook(const char* name)
{
    if (auto hook = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, name)))
        hook();
}

QByteArray folder(const Book& book)
{
    return GroupFolderOf(book, "Friends Group");
}

// The new text of "save": long enough to take several writes.
QString newText()
{
    return QString(300000, QLatin1Char('n')) + QStringLiteral("\nend");
}

// A card larger than the file system's free space must fail with 61 and leave the old card
// whole, with no temporary file.
void diskFull(const Book& book)
{
    if (const std::optional<RunError> notMade = GroupsFolderEnsure(book)) {
        std::printf("FAIL: %s\n", qPrintable(notMade->description()));
        return;
    }
    GroupCreate(book, QStringLiteral("Friends"));
    const QString old = QStringLiteral("old card\nline 2");
    ContactSave(folder(book), "Jane", old);
    try {
        ContactSave(folder(book), "Jane", QString(4 << 20, QLatin1Char('x')));
        std::printf("FAIL: saving more than the disk holds succeeded\n");
        return;
    } catch (const RunError& e) {
        if (e.number() != RunErrorNo::DiskFull) {
            std::printf("FAIL: error %d, not 61\n", e.number());
            return;
        }
    }
    if (ContactLoad(folder(book), "Jane").text != old) {
        std::printf("FAIL: the old card changed\n");
        return;
    }
    const QByteArray bytes = PosixFile::ReadWholeFile(folder(book) + "/Jane");
    if (bytes != QByteArray("old card\r\nline 2")) {
        std::printf("FAIL: the card's bytes changed\n");
        return;
    }
    std::printf("PASS\n");
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: fault_helper PROGRAM_FOLDER OPERATION\n");
        return 2;
    }
    const Book book = Book::In(argv[1]);
    const std::map<std::string, std::function<void()>> operations{
        {"create", [&book] { GroupCreate(book, QStringLiteral("Work")); }},
        {"delete-group", [&book] { GroupDelete(book.GroupsFolder(), "Friends Group"); }},
        {"trash-group",
         [&book] {
             std::printf("%s\n", GroupDeleteToTrash(book.GroupsFolder(), "Friends Group")
                                     ? "trashed"
                                     : "deleted");
         }},
        {"restore-group",
         [&book] {
             // Only the way back is counted.
             callHook("failcall_disarm");
             const std::optional<TrashedGroup> trashed =
                 GroupDeleteToTrash(book.GroupsFolder(), "Friends Group");
             if (!trashed) {
                 std::printf("not trashed\n");
                 return;
             }
             callHook("failcall_arm");
             std::printf("%s\n", GroupRestore(*trashed).constData());
         }},
        {"trash",
         [&book] {
             std::printf("%s\n",
                         ContactDeleteToTrash(folder(book), "Jane") ? "trashed" : "deleted");
         }},
        {"add", [&book] { ContactAdd(folder(book), QStringLiteral("New Contact")); }},
        {"rename", [&book] { ContactRename(folder(book), "Jane", QStringLiteral("Joan")); }},
        {"delete", [&book] { ContactDelete(folder(book), "Jane"); }},
        {"save", [&book] { ContactSave(folder(book), "Jane", newText()); }},
        {"save-in-place", [&book] { ContactSave(folder(book), "Jane", newText()); }},
        {"load",
         [&book] {
             const ContactCard card = ContactLoad(folder(book), "Jane");
             std::printf("text %lld\n", static_cast<long long>(card.text.size()));
         }},
        {"disk-full", [&book] { diskFull(book); }},
        {"open-group", [&book] { GroupOpen(book, "Friends Group"); }},
        {"import",
         [argv, &book] {
             ContactImporter importer(
                 {QString::fromLocal8Bit(argv[1]) + QStringLiteral("/in.vcf")});
             importer.FindContact();
             importer.Into(folder(book));
             while (importer.Step()) {
             }
             const ImportSummary summary = importer.Finish();
             std::printf("imported %d, already %d, failed %d, problems %zu\n", summary.imported,
                         summary.alreadyThere, summary.failed, summary.problems.size());
         }},
        {"tidy", [&book] { ContactsTidy(folder(book)); }},
        {"which",
         [&book] {
             // Read as the export reads a card.
             const QByteArray bytes = PosixFile::OpenFolder(folder(book)).ReadWholeFile("Jane");
             if (bytes == CardCodec::Encode(newText(), {}))
                 std::printf("new\n");
             else if (bytes == "Jane Doe\r\n555-1234")
                 std::printf("old\n");
             else
                 std::printf("torn %lld\n", static_cast<long long>(bytes.size()));
         }},
        {"save-later", [&book] { ContactSave(folder(book), "Jane", QStringLiteral("later")); }},
        {"index",
         [&book] {
             ContactIndex index;
             index.Refresh(book);
             std::printf("cards %zu, unreadable groups %d, unreadable cards %d\n",
                         index.CardCount(), index.UnreadableGroupCount(), index.UnreadableCount());
         }},
        {"explain-missing-groups",
         [&book] {
             // What the main window reports at start, then on New Group.
             if (const std::optional<RunError> notMade = GroupsFolderEnsure(book))
                 std::printf("%s\n", qPrintable(notMade->description()));
             try {
                 GroupCreate(book, QStringLiteral("Work"));
             } catch (const RunError& e) {
                 std::printf("%s\n", qPrintable(e.description()));
             }
         }},
        {"save-loop",
         [&book] {
             const QString texts[2] = {QString(4000000, QLatin1Char('a')),
                                       QString(3000000, QLatin1Char('b'))};
             std::printf("ready\n");
             std::fflush(stdout);
             for (unsigned i = 0;; ++i)
                 ContactSave(folder(book), "Jane", texts[i % 2]);
         }},
    };
    const auto op = operations.find(argv[2]);
    if (op == operations.end()) {
        std::fprintf(stderr, "unknown operation %s\n", argv[2]);
        return 2;
    }
    callHook("failcall_arm");
    try {
        op->second();
        callHook("failcall_disarm");
        std::printf("ok\n");
    } catch (const RunError& e) {
        callHook("failcall_disarm");
        std::printf("error %d\n", e.number());
    }
    return 0;
}
