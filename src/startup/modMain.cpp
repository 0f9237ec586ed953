#include "controls/XDisplay.h"
#include "platform/FileName.h"
#include "platform/SessionEnd.h"
#include "startup/Application.h"
#include "startup/ExportCommand.h"
#include "startup/ImportCommand.h"
#include "startup/Startup.h"
#include "store/AppPath.h"
#include "store/BookFolder.h"
#include "store/GroupStore.h"
#include "windows/frmMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Whether the arguments ask for a command rather than the windows.
bool isCommand(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"--import", "--where", "--help", "-h", "--version", "-v"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
        // The export's options, alone or with their value after "=", even without --export:
        // a mistake is said on the command line, not answered with the windows.
        for (const char* option : {"--export", "--contact", "--format", "--output"}) {
            const std::size_t length = std::strlen(option);
            if (std::strncmp(argv[i], option, length) == 0 &&
                (argv[i][length] == '\0' || argv[i][length] == '='))
                return true;
        }
    }
    return false;
}

// The folder given by --data-dir DIR or --data-dir=DIR, as the bytes the file system takes;
// `missing` when the option is there without a folder.
QByteArray dataDirArgument(int argc, char* argv[], bool& missing)
{
    QByteArray given;
    missing = false;
    for (int i = 1; i < argc; ++i) {
        constexpr const char option[] = "--data-dir";
        constexpr std::size_t length = sizeof option - 1;
        if (std::strncmp(argv[i], option, length) != 0)
            continue;
        if (argv[i][length] == '=')
            given = QByteArray(argv[i] + length + 1);
        else if (argv[i][length] == '\0' && i + 1 < argc)
            given = QByteArray(argv[++i]);
        else if (argv[i][length] == '\0')
            given.clear();
        else
            continue;
        missing = given.isEmpty();
    }
    return given;
}

// The commands of the command line, which need no display.
int runCommand(int argc, char* argv[], const QByteArray& folder, const QByteArray& dataDir)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillbox10"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLBOX_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Quillbox, an electronic phone/address book. Without options it opens its "
                       "window on the contact groups: the groups folder beside the program when "
                       "it is there or can be made, else ~/.local/share/Quillbox/groups."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption import(
        QStringLiteral("import"),
        QStringLiteral("Imports the contacts of the vCard (.vcf) and CSV files given into a "
                       "group, and prints how many. Exit status 0: every contact imported; 1: "
                       "some skipped, or deleted meanwhile by another program; 2: nothing could "
                       "be read, nothing changed."));
    const QCommandLineOption group(
        QStringLiteral("group"),
        QStringLiteral("The group to import into; made when missing. Without it, the group is "
                       "named after the first file."),
        QStringLiteral("name"));
    const QCommandLineOption exportGroup(
        QStringLiteral("export"),
        QStringLiteral("Exports the contacts of the group named, each card as one contact, to "
                       "standard output or to the file of --output. Exit status 0: every "
                       "contact exported; 2: nothing written (no such group or contact, an "
                       "unknown format, a missing output folder, a file that could not be "
                       "written)."),
        QStringLiteral("group"));
    const QCommandLineOption contact(
        QStringLiteral("contact"),
        QStringLiteral("With --export: only this contact of the group; may be given more than "
                       "once."),
        QStringLiteral("name"));
    const QCommandLineOption format(
        QStringLiteral("format"),
        QStringLiteral("With --export: vcard (vCard 3.0, the default), vcard4 (vCard 4.0) or "
                       "csv (Google Contacts' CSV)."),
        QStringLiteral("format"));
    const QCommandLineOption output(
        QStringLiteral("output"),
        QStringLiteral("With --export: the file to write, written whole or not at all; an "
                       "existing file is replaced. Never a file in the book's groups folder; a "
                       "pipe (/dev/stdout into \"| ...\") is written as it goes."),
        QStringLiteral("file"));
    const QCommandLineOption where(QStringLiteral("where"),
                                   QStringLiteral("Prints the groups folder that the book is in."));
    const QCommandLineOption dataDirOption(
        QStringLiteral("data-dir"),
        QStringLiteral("Keeps the book in this groups folder, made when missing, for the windows "
                       "and for every command."),
        QStringLiteral("folder"));
    parser.addOption(where);
    parser.addOption(dataDirOption);
    parser.addOption(import);
    parser.addOption(group);
    parser.addOption(exportGroup);
    parser.addOption(contact);
    parser.addOption(format);
    parser.addOption(output);
    parser.addPositionalArgument(QStringLiteral("files"),
                                 QStringLiteral("The files to import, with --import."),
                                 QStringLiteral("[files...]"));
    // Every value is taken as the bytes given, which FileName::Typed gives back: Qt's own
    // decoding would turn a name that is no UTF-8 into another name.
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(FileName::Escaped(argv[i]));
    parser.process(arguments); // --help, --version and mistakes end here
    const auto mistake = [](const char* what) {
        std::fprintf(stderr, "quillbox10: %s; see --help\n", what);
        return 2;
    };
    if (parser.isSet(where)) {
        if (parser.isSet(import) || parser.isSet(exportGroup) ||
            !parser.positionalArguments().isEmpty())
            return mistake("--where goes alone, or with --data-dir");
        // Says where the book is without making it: a look never leaves a folder behind.
        std::printf(
            "%s\n",
            ChooseBookFolder(folder, dataDir, BookFolderMaking::LookOnly).groups.constData());
        return 0;
    }
    if (parser.isSet(exportGroup)) {
        if (parser.isSet(import) || parser.isSet(group))
            return mistake("--export cannot go with --import or --group");
        if (!parser.positionalArguments().isEmpty())
            return mistake("--export takes no files; name the output file with --output");
        OpenBook(folder, dataDir);
        return ExportCommand::Run(parser.value(exportGroup), parser.values(contact),
                                  parser.value(format), parser.value(output));
    }
    if (parser.isSet(contact) || parser.isSet(format) || parser.isSet(output))
        return mistake("--contact, --format and --output go with --export");
    if (!parser.isSet(import) || parser.positionalArguments().isEmpty())
        return mistake("--import needs the files to import");
    OpenBook(folder, dataDir);
    return ImportCommand::Run(parser.positionalArguments(), parser.value(group));
}

} // namespace

int main(int argc, char* argv[])
{
    const char* slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
    const char* name = slash ? slash + 1 : argc > 0 ? argv[0] : "quillbox10";
    // Taken before Qt sees the arguments, and never through text.
    const QByteArray folder = ExecutableFolder(argc > 0 ? argv[0] : nullptr);
    if (folder.isEmpty()) {
        std::fprintf(stderr, "%s: the folder of the program cannot be found\n", name);
        return 1;
    }
    bool noDataDir = false;
    const QByteArray dataDir = dataDirArgument(argc, argv, noDataDir);
    if (noDataDir) {
        std::fprintf(stderr, "%s: --data-dir needs the folder to keep the book in\n", name);
        return 2;
    }
    if (isCommand(argc, argv)) {
        // The last word on memory, where a command's own steps did not say it: a message and 2,
        // never a signal.
        try {
            return runCommand(argc, argv, folder, dataDir);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "%s: out of memory (error 7); the command stopped there\n", name);
            return 2;
        }
    }
    if (const std::string problem = XDisplay::ConnectProblem(argc, argv); !problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", name, problem.c_str());
        return 1;
    }
    Application app(argc, argv);
    const std::unique_ptr<frmMain> main = StartUp(folder, dataDir);
    if (!main)
        return SessionEnd::ExitStatus();
    return QApplication::exec();
}
