/*
 * Builds the menu entry's text from a template resource and keeps a portable folder's copy of it
 * current. ForProgram checks the path, escapes it twice as Exec needs and fills the template's
 * placeholder. KeepInProgramFolder derives the share paths from the folder, calls ForProgram, and
 * writes only when the file on disk differs; the file functions' RunError becomes false.
 */
#include "platform/DesktopEntry.h"

#include "platform/FileKinds.h"
#include "platform/FileName.h"
#include "platform/FileRead.h"
#include "platform/FileWrite.h"
#include "platform/Folders.h"
#include "platform/RunError.h"

#include <QFile>
#include <QStringDecoder>

namespace {

QByteArray withoutTrailingSlashes(QByteArray path)
{
    // Keeps a lone "/", so the root stays a path; "/opt/q//" becomes "/opt/q".
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

} // namespace

namespace DesktopEntry {

QByteArray ForProgram(const QByteArray& program)
{
    // Stateless, so a sequence cut off at the end of the path counts as an error too.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(program);
    if (utf8.hasError() || !program.startsWith('/'))
        return {};
    // Any control byte, tab and newline included, and DEL reject the path, since an entry's value
    // is one line.
    for (const char c : program) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return {};
    }
    // Within the quotes a backslash, a double quote, a backquote and a dollar sign take a
    // backslash; the value's own escaping then doubles every backslash again, and a percent
    // sign is doubled for the field codes.
    QByteArray quoted;
    // For example, /opt/q$1 becomes /opt/q\$1 in this loop and /opt/q\\$1 after the doubling
    // below. The doubling has to come after the loop, because it also doubles the backslashes the
    // loop adds.
    for (const char c : program) {
        if (c == '\\' || c == '"' || c == '`' || c == '$')
            quoted += '\\';
        quoted += c;
    }
    quoted.replace("\\", "\\\\");
    quoted.replace("%", "%%");
    QFile entryTemplate(QStringLiteral(":/desktop/org.example.quillbox.desktop.in"));
    if (!entryTemplate.open(QIODevice::ReadOnly))
        return {};
    // Every occurrence of the placeholder gets the path, wrapped in double quotes.
    return entryTemplate.readAll().replace("@QUILLBOX_EXEC@", '"' + quoted + '"');
}

bool KeepInProgramFolder(const QByteArray& programFolder, const QByteArray& programName)
{
    const QByteArray folder = withoutTrailingSlashes(programFolder);
    const QByteArray share = FileName::Join(folder, "share");
    const QByteArray metainfo = FileName::Join(share, "metainfo/org.example.quillbox.metainfo.xml");
    // Both the entry's own kind and what it leads to are checked, so a metainfo file reached
    // through a link also marks the folder as portable.
    const PosixFile::Entry layout = PosixFile::LookAt(metainfo);
    if (layout.kind != PosixFile::Entry::Kind::Regular &&
        layout.leadsTo != PosixFile::Entry::Kind::Regular)
        return false; // a build tree, or a system's layout, whose entry the package provides
    const QByteArray entry = ForProgram(FileName::Join(folder, programName));
    if (entry.isEmpty())
        return false;
    const QByteArray applications = FileName::Join(share, "applications");
    const QByteArray path = FileName::Join(applications, EntryName);
    // An entry that already holds exactly these bytes is left untouched, so a start from an
    // unmoved folder writes nothing.
    try {
        if (PosixFile::LookAt(path).kind == PosixFile::Entry::Kind::Regular &&
            PosixFile::ReadWholeFile(path) == entry)
            return true;
        if (!PosixFile::IsFolder(applications))
            PosixFile::MakeFolder(applications);
        // A missing entry is created new; anything else at the path, such as a stale entry, goes
        // through ReplaceFile.
        if (PosixFile::LookAt(path).kind == PosixFile::Entry::Kind::Missing)
            PosixFile::CreateNewFile(path, entry);
        else
            PosixFile::ReplaceFile(applications, EntryName, entry);
        return true;
    } catch (const RunError&) {
        return false;
    }
}

} // namespace DesktopEntry
