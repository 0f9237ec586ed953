/*
 * Decides whether a run is a command that needs no display or the windowed program, and starts it.
 * The program's folder and each argument are taken as raw bytes before Qt sees them, then parsed
 * once by CommandLine. A mistake or any command goes to runCommand under a plain QCoreApplication.
 * runCommand refuses options that do not belong together before it opens the book, then hands the
 * book to the export, sync or import command. Otherwise the display is checked, the Application
 * and main window are made, and the event loop runs.
 */
#include "controls/XDisplay.h"
#include "platform/FileName.h"
#include "platform/SessionEnd.h"
#include "startup/Application.h"
#include "startup/CommandLine.h"
#include "startup/ExportCommand.h"
#include "startup/ImportCommand.h"
#include "startup/Startup.h"
#include "startup/SyncCommand.h"
#include "store/AppPath.h"
#include "store/BookFolder.h"
#include "windows/frmMain.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Encodes to UTF-8 first, so the text reaches the stream as bytes.
void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toUtf8().constData(), stream);
}

// Lets a sync command through only when it stands alone with its own options, then passes it to
// SyncCommand. Each refusal goes through `mistake`, which prints the reason and gives back 2.
template <typename Mistake>
int runSyncCommand(const CommandLine& line, const Book& book, const Mistake& mistake)
{
    using Option = CommandLine::Option;
    // Each bool counts as 0 or 1, so --connect together with --sync makes 2 and is refused.
    const int commands =
        line.IsSet(Option::Connect) + line.IsSet(Option::Disconnect) + line.IsSet(Option::Sync);
    if (commands > 1 || line.IsSet(Option::Import) || line.IsSet(Option::Group))
        return mistake("--connect, --disconnect and --sync go alone, or with --data-dir");
    if (line.IsSet(Option::User) && !line.IsSet(Option::Connect))
        return mistake("--user goes with --connect; --sync signs in as the group was connected");
    const QByteArray passwordFile = FileName::Typed(line.Value(Option::PasswordFile));
    if (line.IsSet(Option::Connect)) {
        // Files() must hold exactly the URL: "--connect work" alone, or with two addresses, is
        // refused.
        if (line.Files().size() != 1)
            return mistake("--connect GROUP needs the server's address after it, and nothing more");
        return SyncCommand::Connect(book, line.Value(Option::Connect), line.Files().front(),
                                    line.Value(Option::User), passwordFile);
    }
    if (line.IsSet(Option::Disconnect)) {
        if (!line.Files().isEmpty() || line.IsSet(Option::PasswordFile))
            return mistake("--disconnect takes the group's name alone");
        return SyncCommand::Disconnect(book, line.Value(Option::Disconnect));
    }
    // The leftover words are group names; none means every connected group.
    return SyncCommand::Sync(book, line.Files(), passwordFile);
}

// The commands of the command line, which need no display.
int runCommand(int argc, char* argv[], const CommandLine& line, const QByteArray& folder,
               const QByteArray& dataDir)
{
    using Option = CommandLine::Option;
    // A core application only, with no display, so commands also run without one.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillbox10"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLBOX_VERSION));
    // A line the program cannot read is answered with what it can, never with the windows.
    if (!line.Mistake().isEmpty()) {
        print(stderr, QStringLiteral("quillbox10: %1\n\n%2").arg(line.Mistake(), line.HelpText()));
        return 2;
    }
    if (line.HelpAsked()) {
        print(stdout, line.HelpText());
        return 0;
    }
    if (line.VersionAsked()) {
        print(stdout,
              QStringLiteral("quillbox10 %1\n").arg(QCoreApplication::applicationVersion()));
        return 0;
    }
    // Every usage refusal below prints its reason with a pointer to --help and exits 2.
    const auto mistake = [](const char* what) {
        std::fprintf(stderr, "quillbox10: %s; see --help\n", what);
        return 2;
    };
    if (line.IsSet(Option::Where)) {
        if (line.IsSet(Option::Import) || line.IsSet(Option::Export) || !line.Files().isEmpty())
            return mistake("--where goes alone, or with --data-dir");
        // Says where the book is without making it: a look never leaves a folder behind.
        std::printf(
            "%s\n",
            ChooseBookFolder(folder, dataDir, BookFolderMaking::LookOnly).groups.constData());
        return 0;
    }
    if (line.IsSet(Option::Export)) {
        if (line.IsSet(Option::Import) || line.IsSet(Option::Group))
            return mistake("--export cannot go with --import or --group");
        if (!line.Files().isEmpty())
            return mistake("--export takes no files; name the output file with --output");
        return ExportCommand::Run(OpenBook(folder, dataDir), line.Value(Option::Export),
                                  line.Values(Option::Contact), line.Value(Option::Format),
                                  line.Value(Option::Output));
    }
    // The sync commands check their own option mixes in runSyncCommand.
    if (line.IsSet(Option::Connect) || line.IsSet(Option::Disconnect) || line.IsSet(Option::Sync))
        return runSyncCommand(line, OpenBook(folder, dataDir), mistake);
    if (line.IsSet(Option::User) || line.IsSet(Option::PasswordFile))
        return mistake("--user and --password-file go with --connect or --sync");
    if (line.IsSet(Option::Contact) || line.IsSet(Option::Format) || line.IsSet(Option::Output))
        return mistake("--contact, --format and --output go with --export");
    // By here the only command left is import. Without --import, or with --import and no files,
    // nothing can run.
    if (!line.IsSet(Option::Import) || line.Files().isEmpty())
        return mistake("--import needs the files to import");
    return ImportCommand::Run(OpenBook(folder, dataDir), line.Files(), line.Value(Option::Group));
}

} // namespace

int main(int argc, char* argv[])
{
    // The name used in messages: the part after the last slash of argv[0], all of argv[0] when it
    // has no slash, or the fixed name when argc is 0.
    const char* slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
    const char* name = slash ? slash + 1 : argc > 0 ? argv[0] : "quillbox10";
    // Taken before Qt sees the arguments, and never through text.
    const QByteArray folder = ExecutableFolder(argc > 0 ? argv[0] : nullptr);
    if (folder.isEmpty()) {
        std::fprintf(stderr, "%s: the folder of the program cannot be found\n", name);
        return 1;
    }
    // Every value is taken as the bytes given, which FileName::Typed gives back: Qt's own
    // decoding would turn a name that is no UTF-8 into another name.
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(FileName::Escaped(argv[i]));
    const CommandLine line(arguments);
    // Read once here and passed both to the commands and to StartUp.
    const QByteArray dataDir = FileName::Typed(line.Value(CommandLine::Option::DataDir));
    // Any command or parse mistake ends in runCommand, and the windowed start is never reached.
    if (!line.Mistake().isEmpty() || line.AsksForCommand()) {
        // The last word on memory, where a command's own steps did not say it: a message and 2,
        // never a signal.
        try {
            return runCommand(argc, argv, line, folder, dataDir);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "%s: out of memory (error 7); the command stopped there\n", name);
            return 2;
        }
    }
    // A display problem is reported with exit 1 before any Application is made.
    if (const std::string problem = XDisplay::ConnectProblem(argc, argv); !problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", name, problem.c_str());
        return 1;
    }
    Application app(argc, argv);
    const std::unique_ptr<frmMain> main = StartUp(folder, dataDir);
    // No window means start-up ended early; SessionEnd supplies the exit status.
    if (!main)
        return SessionEnd::ExitStatus();
    return QApplication::exec();
}
