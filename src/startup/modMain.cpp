#include "platform/XDisplay.h"
#include "startup/Startup.h"
#include "windows/frmMain.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    if (const std::string problem = XDisplay::ConnectProblem(argc, argv); !problem.empty()) {
        const char* slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
        const char* name = slash ? slash + 1 : argc > 0 ? argv[0] : "quillbox10";
        std::fprintf(stderr, "%s: %s\n", name, problem.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    const std::unique_ptr<frmMain> main = StartUp(QCoreApplication::applicationDirPath());
    return QApplication::exec();
}
