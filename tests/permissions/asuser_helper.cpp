// Saves a card of a contact book that the permission tests prepared, run as an ordinary user,
// and prints how it ended: "ok" or "error NUMBER: DESCRIPTION".
//
// usage: asuser_helper PROGRAM_FOLDER save

#include "platform/RunError.h"
#include "store/ContactStore.h"
#include "store/GroupStore.h"

#include <QString>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    if (argc != 3 || std::strcmp(argv[2], "save") != 0) {
        std::fprintf(stderr, "usage: asuser_helper PROGRAM_FOLDER save\n");
        return 2;
    }
    try {
        ContactSave(GroupFolderOf(Book::In(argv[1]), "Friends Group"), "Jane",
                    QStringLiteral("new"));
        std::printf("ok\n");
    } catch (const RunError& e) {
        std::printf("error %s\n", e.what());
    }
    return 0;
}
