// The floor for start-up: a minimal Qt Widgets program showing a window of the main window's
// size with one label of text, quitting the same way.
#include "ResidentSize.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(393, 236);
    QLabel label(QStringLiteral("Welcome to Quillbox!"), &window);
    window.show();
    QTimer::singleShot(0, [] {
        PrintResidentSize();
        QCoreApplication::quit();
    });
    return QApplication::exec();
}
