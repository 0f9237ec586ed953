#include "startup/Startup.h"

#include "platform/Fonts.h"
#include "startup/AppPath.h"
#include "startup/Reports.h"
#include "windows/frmMain.h"

#include <QApplication>

std::unique_ptr<frmMain> StartUp(const QString& programFolder)
{
    QApplication::setApplicationName(QString::fromLatin1(Reports::ApplicationTitle));
    QApplication::setApplicationVersion(QStringLiteral(QUILLBOX_VERSION));
    Fonts::EnsureTahoma();
    SetAppPath(programFolder);

    auto main = std::make_unique<frmMain>();
    main->Form_Load();
    main->show();
    return main;
}
