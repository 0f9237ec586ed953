// For information beside start-up: a minimal Qt Widgets program showing a window of the main
// window's size with one label of text, quitting the same way. With --stay it keeps running, for a
// measure taken from outside.
#include "ResidentSize.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstring>

int main(int argc, char* argv[])
{
    const bool stay = argc > 1 && std::strcmp(argv[1], "--stay") == 0;
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(393, 236);
    QLabel label(QStringLiteral("Welcome to Quillbox!"), &window);
    window.show();
    if (!stay) {
        QTimer::singleShot(0, [] {
            PrintResidentSize();
            QCoreApplication::quit();
        });
    }
    return QApplication::exec();
}
