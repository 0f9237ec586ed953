// The floor for start-up: the least Qt Widgets program that does the main window's work. It
// reads the groups folder of the program folder given, keeps the names of the groups' markers,
// sorts them bytewise and shows them in a list view of uniform rows, in a window of the main
// window's size; then quits as the bare window does. With --stay it keeps running, for a measure
// taken from outside.
//
// usage: bench_floor_list [--stay] PROGRAM_FOLDER
#include "ResidentSize.h"

#include <QApplication>
#include <QListView>
#include <QStringListModel>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char* argv[])
{
    const bool stay = argc > 1 && std::strcmp(argv[1], "--stay") == 0;
    if (argc != (stay ? 3 : 2)) {
        std::fputs("usage: bench_floor_list [--stay] PROGRAM_FOLDER\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);

    constexpr std::string_view kMarker = " Group";
    const std::string groups = std::string(argv[stay ? 2 : 1]) + "/groups";
    std::vector<std::string> names;
    DIR* dir = ::opendir(groups.c_str());
    if (!dir) {
        std::perror(groups.c_str());
        return 1;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (entry->d_type == DT_REG && name.size() > kMarker.size() &&
            name.substr(name.size() - kMarker.size()) == kMarker)
            names.emplace_back(name.substr(0, name.size() - kMarker.size()));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    QStringList shown;
    shown.reserve(qsizetype(names.size()));
    for (const std::string& name : names)
        shown.append(QString::fromUtf8(name.data(), qsizetype(name.size())));

    QStringListModel model(shown);
    QListView list;
    list.setUniformItemSizes(true);
    list.setModel(&model);
    list.setFixedSize(393, 236);
    list.show();
    if (!stay) {
        QTimer::singleShot(0, [] {
            PrintResidentSize();
            QCoreApplication::quit();
        });
    }
    return QApplication::exec();
}
