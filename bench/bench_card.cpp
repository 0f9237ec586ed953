// Opens or saves one card as the program does, for script/bench to measure as a whole process.
//
// usage: bench_card load|save|window FOLDER NAME
//   load    reads the card as a contact window does before it shows it
//   save    reads it and saves it back with a line added, as closing a window after typing does
//   window  opens it in a contact window (offscreen), text box and all
#include "store/ContactStore.h"
#include "windows/frmContactBrowser.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fputs("usage: bench_card load|save|window FOLDER NAME\n", stderr);
        return 2;
    }
    const QByteArray folder(argv[2]);
    const QByteArray name(argv[3]);
    try {
        if (std::strcmp(argv[1], "window") == 0) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            QApplication app(argc, argv);
            frmContactBrowser window(nullptr, folder, name);
            return window.Form_Load() ? 0 : 1;
        }
        const ContactCard card = ContactLoad(folder, name);
        if (std::strcmp(argv[1], "save") == 0)
            ContactSave(folder, name, card.text + QStringLiteral("\ntyped"), card.encoding,
                        &card.version);
    } catch (const RunError& e) {
        std::fprintf(stderr, "bench_card: %s\n", qPrintable(e.description()));
        return 1;
    }
    return 0;
}
