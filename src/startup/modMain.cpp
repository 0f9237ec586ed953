#include "startup/Startup.h"
#include "windows/frmMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const std::unique_ptr<frmMain> main = StartUp(QCoreApplication::applicationDirPath());
    return QApplication::exec();
}
