#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// The program's command line: one list of its options (name, the word for its value, its help),
// read by the parser and by --help alike. The options Qt takes for itself (-platform, -style,
// -display, -session...) are left to QApplication and never parsed here.
class CommandLine
{
public:
    enum class Option {
        DataDir,
        Where,
        Import,
        Group,
        Export,
        Contact,
        Format,
        Output,
        Connect,
        User,
        PasswordFile,
        Disconnect,
        Sync,
    };

    // `arguments`: the program's, its name first, each as FileName::Escaped gives it, so that a
    // value is given back as the bytes typed by FileName::Typed.
    explicit CommandLine(const QStringList& arguments);

    // What went wrong reading the line (an unknown option, an option without its value, a file
    // without --import, --connect or --sync), in one line; empty when nothing did.
    QString Mistake() const { return m_mistake; }
    // Whether the line asks for a command (--help and --version among them) rather than the
    // windows.
    bool AsksForCommand() const;

    bool IsSet(Option option) const;
    QString Value(Option option) const;
    QStringList Values(Option option) const;
    QStringList Files() const { return m_parser.positionalArguments(); }
    // --help-all among them: Qt's own options are Qt's to document.
    bool HelpAsked() const
    {
        return m_parser.isSet(m_help) || m_parser.isSet(QStringLiteral("help-all"));
    }
    bool VersionAsked() const { return m_parser.isSet(m_version); }

    // What --help prints; the usage that a mistake is followed by. Needs the application object.
    QString HelpText() const { return m_parser.helpText(); }

    // Qt's own options among `arguments`, as QApplication would take them, left out.
    static QStringList WithoutQtOptions(const QStringList& arguments);

private:
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_version;
    QString m_mistake;
};
