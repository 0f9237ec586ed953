#include "startup/Startup.h"

#include "platform/EndSignals.h"
#include "platform/Fonts.h"
#include "startup/AppPath.h"
#include "startup/Reports.h"
#include "windows/frmContactBrowser.h"
#include "windows/frmMain.h"

#include <QApplication>
#include <QThread>

#include <cstdlib>

std::unique_ptr<frmMain> StartUp(const QString& programFolder)
{
    QApplication::setApplicationName(QString::fromLatin1(Reports::ApplicationTitle));
    QApplication::setApplicationVersion(QStringLiteral(QUILLBOX_VERSION));
    Fonts::EnsureTahoma();
    SetAppPath(programFolder);

    // The end of the session loses nothing: a card open with changed text is saved first.
    const auto endSession = [] {
        frmContactBrowser::SaveOpenContactsForSessionEnd();
        QCoreApplication::exit(0);
    };
    auto* endSignals = new EndSignals(qApp);
    QObject::connect(endSignals, &EndSignals::Received, qApp, endSession);
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp, endSession);
    // When the X connection is lost, Qt ends the program with exit() from the event loop; the
    // windows still exist then, and a card's text can be saved from what they hold.
    std::atexit([] {
        if (qApp && QThread::currentThread() == qApp->thread())
            frmContactBrowser::SaveOpenContactsForSessionEnd();
    });

    auto main = std::make_unique<frmMain>();
    main->Form_Load();
    main->show();
    return main;
}
