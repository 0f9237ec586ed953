// Quillbox's own start-up over a program folder given on the command line; quits as soon as
// the main window is shown and the event loop is idle, printing its resident size.
#include "ResidentSize.h"

#include "startup/Startup.h"
#include "store/AppPath.h"
#include "windows/frmMain.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const std::unique_ptr<frmMain> main =
        StartUp(argc > 1 ? QByteArray(argv[1]) : ExecutableFolder(argc > 0 ? argv[0] : nullptr));
    QTimer::singleShot(0, [] {
        PrintResidentSize();
        QCoreApplication::quit();
    });
    return QApplication::exec();
}
