/*
 * Declares every command-line option in one table and strips out the options that Qt and the X
 * platform take. It then parses the rest with QCommandLineParser and keeps one mistake to report.
 * The constructor builds the parser from kOptions, filters the arguments through WithoutQtOptions,
 * parses them, and fills m_mistake. A missing value comes first, then the parser's own error, then
 * files given without a command that takes them. The accessors look each option up by the name in
 * its table row.
 */
#include "startup/CommandLine.h"

#include <array>
#include <iterator>

namespace {

using Option = CommandLine::Option;

// One row per option: its enumerator, its long name without dashes, the placeholder for its value,
// and its help text.
struct OptionRow
{
    Option option;
    const char* name;
    const char* valueName; // null for an option that takes no value
    const char* help;
};

// Every option of the program, in the order --help lists them.
constexpr std::array kOptions{
    OptionRow{Option::Where, "where", nullptr, "Prints the groups folder that the book is in."},
    OptionRow{Option::DataDir, "data-dir", "folder",
              "Keeps the book in this groups folder, made when missing, for the windows and for "
              "every command."},
    OptionRow{Option::Import, "import", nullptr,
              "Imports the contacts of the vCard (.vcf) and CSV files given into a group, and "
              "prints how many. Exit status 0: every contact imported; 1: some skipped, or "
              "deleted meanwhile by another program; 2: nothing could be read, nothing changed."},
    OptionRow{Option::Group, "group", "name",
              "The group to import into; made when missing. Without it, the group is named after "
              "the first file."},
    OptionRow{Option::Export, "export", "group",
              "Exports the contacts of the group named, each card as one contact, to standard "
              "output or to the file of --output. Exit status 0: every contact exported; 2: "
              "nothing written (no such group or contact, an unknown format, a missing output "
              "folder, a file that could not be written)."},
    OptionRow{Option::Contact, "contact", "name",
              "With --export: only this contact of the group; may be given more than once."},
    OptionRow{Option::Format, "format", "format",
              "With --export: vcard (vCard 3.0, the default), vcard4 (vCard 4.0) or csv (Google "
              "Contacts' CSV)."},
    OptionRow{Option::Output, "output", "file",
              "With --export: the file to write, written whole or not at all; an existing file "
              "is replaced. Never a file in the book's groups folder; a pipe (/dev/stdout into "
              "\"| ...\") is written as it goes."},
    OptionRow{Option::Connect, "connect", "group",
              "Connects the group named (made when missing) to a CardDAV address book, then syncs "
              "it: give the server's address, a user's principal or the address book's own URL "
              "after it. The password goes to the desktop's secret store. Exit status 0: "
              "connected and synced; 1: some contacts left for the next sync; 2: not connected."},
    OptionRow{Option::User, "user", "name",
              "With --connect: the user name on the server; none for a server without login."},
    OptionRow{Option::PasswordFile, "password-file", "file",
              "With --connect or --sync: the password, on the first line of a file that only "
              "you may read. Without it, the secret store is asked, then the terminal."},
    OptionRow{Option::Disconnect, "disconnect", "group",
              "Takes the group's link to its address book away; every card stays."},
    OptionRow{Option::Sync, "sync", nullptr,
              "Syncs the groups named after it, or every connected group, with their address "
              "books. Exit status 0: all synced; 1: some contacts left for the next sync; 2: a "
              "group could not be synced (no server, a refused password, a sync that would "
              "delete more than half of a group's contacts: sync it in the windows to confirm)."},
};

// A linear search of the table; an option with no row reaches Q_UNREACHABLE, so every enumerator
// passed to the accessors needs a row.
const OptionRow& rowOf(Option option)
{
    for (const OptionRow& row : kOptions) {
        if (row.option == option)
            return row;
    }
    Q_UNREACHABLE();
}

QString nameOf(Option option)
{
    return QString::fromLatin1(rowOf(option).name);
}

// The options QGuiApplication, QApplication and the X platform take out of the arguments: whether
// each takes the next argument as its value, and whether it may hold it after "=" instead. Qt
// takes them with one dash or two.
struct QtOption
{
    const char* name;
    // True when the option takes a value, either as the next argument or after "=".
    bool value;
    // True when the value may also follow "=" inside the same argument, as in -style=fusion.
    bool joined;
    bool oneDashOnly = false; // with two dashes it is one of ours
};
// The order of the rows does not decide a match: each name must equal the whole bare argument, or
// for a joined option its part before "=".
constexpr QtOption kQtOptions[] = {
    {"platform", true, false},
    {"platformpluginpath", true, false},
    {"platformtheme", true, false},
    {"plugin", true, false},
    {"qwindowgeometry", true, false},
    {"geometry", true, false},
    {"qwindowtitle", true, false},
    {"title", true, false},
    {"qwindowicon", true, false},
    {"icon", true, false},
    {"session", true, false},
    {"display", true, false},
    {"name", true, false},
    {"style", true, true},
    {"stylesheet", true, true},
    {"reverse", false, false},
    {"widgetcount", false, false},
    {"nograb", false, false},
    {"dograb", false, false},
    {"sync", false, false, true}, // X's synchronous mode; --sync syncs the address books
    {"testability", false, false},
    {"qmljsdebugger", false, true},
};

} // namespace

// Drops the options of kQtOptions, with their values, so that the parser is not handed options it
// does not know. Every other argument, the program name at index 0 included, is kept in order.
QStringList CommandLine::WithoutQtOptions(const QStringList& arguments)
{
    QStringList kept;
    // The loop also steps i past a value-taking option's value; when such an option comes last,
    // that extra step just ends the loop.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // The program name and a bare "--" are never Qt options. An argument without a leading
        // dash is only dropped as the value of the option before it.
        const bool dashed = i > 0 && argument.startsWith(u'-') && argument != u"--";
        // The bare form drops one or two leading dashes, so -style and --style compare alike.
        const QStringView bare = QStringView(argument).mid(argument.startsWith(u"--") ? 2 : 1);
        const QtOption* qt = nullptr;
        for (const QtOption& option : kQtOptions) {
            const QLatin1StringView name(option.name);
            // -sync is dropped as Qt's, while --sync stays for us. A joined name matches only when
            // "=" follows it directly, so -stylesheet=x never matches style.
            if (dashed && !(option.oneDashOnly && argument.startsWith(u"--")) &&
                (bare == name || (option.joined && bare.startsWith(name) &&
                                  bare.size() > name.size() && bare.at(name.size()) == u'=')))
                qt = &option;
        }
        if (!qt) {
            kept << argument;
            continue;
        }
        // "-style fusion" takes the next argument; "-style=fusion" holds its own.
        if (qt->value && !bare.contains(u'='))
            ++i;
    }
    return kept;
}

CommandLine::CommandLine(const QStringList& arguments)
    : m_help(m_parser.addHelpOption()), m_version(m_parser.addVersionOption())
{
    m_parser.setApplicationDescription(
        QStringLiteral("Quillbox, an electronic phone/address book. Without options it opens its "
                       "window on the contact groups: the groups folder beside the program when "
                       "it is there or can be made, else ~/.local/share/Quillbox/groups."));
    // A row with a value name gets the three-argument constructor, so the parser expects a value
    // after that option.
    for (const OptionRow& row : kOptions) {
        m_parser.addOption(
            row.valueName
                ? QCommandLineOption(QString::fromLatin1(row.name), QString::fromUtf8(row.help),
                                     QString::fromLatin1(row.valueName))
                : QCommandLineOption(QString::fromLatin1(row.name), QString::fromUtf8(row.help)));
    }
    m_parser.addPositionalArgument(
        QStringLiteral("files"),
        QStringLiteral("The files to import, with --import; the address, with --connect; the "
                       "groups, with --sync."),
        QStringLiteral("[files...]"));

    const QStringList ours = WithoutQtOptions(arguments);
    // parse, unlike process, neither prints nor exits on a mistake, so the error can be kept for
    // the caller.
    const bool parsed = m_parser.parse(ours);
    // An option whose value is missing is named with what it needs: the parser would say only
    // that a value is missing. The last argument is the one place a value can be missing.
    for (const OptionRow& row : kOptions) {
        const QString name = QStringLiteral("--") + QString::fromLatin1(row.name);
        // The check ours.size() > 1 keeps the program name, standing alone, from being checked. A
        // --data-dir= with nothing after it is caught anywhere in the list; for example, "prog
        // --export" gives "--export needs the group".
        if (row.valueName && ours.size() > 1 &&
            (ours.constLast() == name ||
             (row.option == Option::DataDir && ours.contains(name + u'='))))
            m_mistake =
                QStringLiteral("%1 needs the %2").arg(name, QString::fromLatin1(row.valueName));
    }
    // A missing-value message wins over the parser's own error. Only when parsing worked are stray
    // files checked, and they are accepted with --import, --connect or --sync.
    if (m_mistake.isEmpty() && !parsed)
        m_mistake = m_parser.errorText();
    else if (m_mistake.isEmpty() && !Files().isEmpty() && !IsSet(Option::Import) &&
             !IsSet(Option::Connect) && !IsSet(Option::Sync))
        m_mistake = QStringLiteral("the files given are imported with --import");
}

// Help, version, a positional argument, or any option except --data-dir means a command;
// "--data-dir /x" alone still opens the windows.
bool CommandLine::AsksForCommand() const
{
    if (HelpAsked() || VersionAsked() || !Files().isEmpty())
        return true;
    for (const OptionRow& row : kOptions) {
        // The book's folder goes with the windows as with every command.
        if (row.option != Option::DataDir && m_parser.isSet(QString::fromLatin1(row.name)))
            return true;
    }
    return false;
}

bool CommandLine::IsSet(Option option) const
{
    return m_parser.isSet(nameOf(option));
}

QString CommandLine::Value(Option option) const
{
    return m_parser.value(nameOf(option));
}

QStringList CommandLine::Values(Option option) const
{
    // Returns every occurrence in order, for an option such as --contact that may be given more
    // than once.
    return m_parser.values(nameOf(option));
}
