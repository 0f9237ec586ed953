#include "platform/SessionEnd.h"
#include "platform/XDisplay.h"
#include "startup/AppPath.h"
#include "startup/Startup.h"
#include "windows/frmMain.h"

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    const char* slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
    const char* name = slash ? slash + 1 : argc > 0 ? argv[0] : "quillbox10";
    if (const std::string problem = XDisplay::ConnectProblem(argc, argv); !problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", name, problem.c_str());
        return 1;
    }
    // Taken before Qt sees the arguments, and never through text.
    const QByteArray folder = ExecutableFolder(argc > 0 ? argv[0] : nullptr);
    QApplication app(argc, argv);
    if (folder.isEmpty()) {
        std::fprintf(stderr, "%s: the folder of the program cannot be found\n", name);
        return 1;
    }
    const std::unique_ptr<frmMain> main = StartUp(folder);
    if (!main)
        return SessionEnd::ExitStatus();
    return QApplication::exec();
}
