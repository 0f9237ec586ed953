#include "startup/Startup.h"

#include "controls/Accessibility.h"
#include "controls/Fonts.h"
#include "controls/XDisplay.h"
#include "platform/DesktopEntry.h"
#include "platform/EndSignals.h"
#include "platform/SessionEnd.h"
#include "reports/Reports.h"
#include "store/BookFolder.h"
#include "store/GroupStore.h"
#include "windows/frmContactBrowser.h"
#include "windows/frmMain.h"

#include <QApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

Book OpenBook(const QByteArray& programFolder, const QByteArray& dataDir)
{
    return Book(ChooseBookFolder(programFolder, dataDir).groups);
}

std::unique_ptr<frmMain> StartUp(const QByteArray& programFolder, const QByteArray& dataDir)
{
    // The end of the session loses nothing: a card open with changed text is saved first, and
    // the exit status says whether any typed text could not be kept anywhere. Every event loop,
    // those of open questions included, then returns; the questions answer nothing. It is heard
    // from the start, before the book's folder may be made, so that a signal never kills a
    // program that has begun to write.
    const auto endSession = [] {
        const bool kept = frmContactBrowser::SaveOpenContactsForSessionEnd();
        SessionEnd::Request(kept ? 0 : 1);
        QCoreApplication::exit(SessionEnd::ExitStatus());
    };
    auto* endSignals = new EndSignals(qApp);
    QObject::connect(endSignals, &EndSignals::Received, qApp, endSession);
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp, endSession);

    QApplication::setApplicationName(QString::fromLatin1(Reports::ApplicationTitle));
    QApplication::setApplicationVersion(QStringLiteral(QUILLBOX_VERSION));
    // Docks and task bars match the windows to the menu entry by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.quillbox"));
    Fonts::EnsureTahoma();
    Accessibility::Install();
    const Book book = OpenBook(programFolder, dataDir);
    // A portable folder unpacked or moved anywhere: its menu entry follows it.
    DesktopEntry::KeepInProgramFolder(programFolder, "quillbox10");

    // When the X connection is lost, Qt ends the program with exit(1) from the event loop; the
    // windows still exist then, and a card's text can be saved from what they hold. As at any
    // other end of the session, the status says only whether typed text was kept nowhere.
    std::atexit([] {
        if (!qApp || QThread::currentThread() != qApp->thread())
            return;
        if (!frmContactBrowser::SaveOpenContactsForSessionEnd())
            ::_exit(1);
        if (XDisplay::ConnectionLost()) {
            std::fflush(nullptr);
            ::_exit(SessionEnd::ExitStatus());
        }
    });

    auto main = std::make_unique<frmMain>(book);
    main->Form_Load();
    if (SessionEnd::Requested())
        return nullptr;
    main->show();
    return main;
}
