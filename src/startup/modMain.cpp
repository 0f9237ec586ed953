#include "platform/Fonts.h"
#include "startup/AppPath.h"
#include "startup/Reports.h"
#include "windows/frmMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(Reports::ApplicationTitle));
    QApplication::setApplicationVersion(QStringLiteral(QUILLBOX_VERSION));
    Fonts::EnsureTahoma();
    SetAppPath(QCoreApplication::applicationDirPath());

    frmMain main;
    main.Form_Load();
    main.show();
    return QApplication::exec();
}
