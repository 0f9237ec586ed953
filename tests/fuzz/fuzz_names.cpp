// For any byte string typed as a group or contact name: either the name is refused with
// RunError 52 before anything is made, or everything that creating and deleting it makes stays
// directly inside its own folder.

#include "platform/FileName.h"
#include "platform/RunError.h"
#include "store/Book.h"
#include "store/ContactStore.h"
#include "store/GroupStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>

namespace {

QString g_root;

[[noreturn]] void fail(const char* what, const QString& name)
{
    std::fprintf(stderr, "fuzz_names: %s for the name \"%s\"\n", what, qPrintable(name));
    std::abort();
}

// Every entry of `folder`, hidden ones included, as the bytes the file system stores, sorted.
QList<QByteArray> entriesOf(const QString& folder)
{
    QList<QByteArray> names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `step`; true when it went through, false when the name was refused. Any other failure
// is a fault.
template <typename Step> bool accepted(const QString& name, Step step)
{
    try {
        step();
        return true;
    } catch (const RunError& e) {
        if (e.number() != RunErrorNo::BadFileName)
            fail("a failure other than 52", name);
        return false;
    }
}

void tryName(const QString& name)
{
    const Book book = Book::In(QFile::encodeName(g_root + QStringLiteral("/app")));
    const QString groups = QFile::decodeName(book.GroupsFolder());
    const QString friends = g_root + QStringLiteral("/app/cards");
    const QByteArray friendsPath = QFile::encodeName(friends);
    const QList<QByteArray> before = entriesOf(groups);
    // The bytes a name is stored under: UTF-8, but for the bytes a command line escaped.
    const QByteArray stored = FileName::Typed(name);

    if (accepted(name, [&] { GroupCreate(book, name); })) {
        const QList<QByteArray> made = entriesOf(groups);
        if (made.size() != before.size() + 2 || !made.contains(stored) ||
            !made.contains(stored + " Group"))
            fail("the group is not exactly a marker and a folder in the groups folder", name);
        GroupDelete(book.GroupsFolder(), stored + " Group");
    }
    if (entriesOf(groups) != before)
        fail("the groups folder changed", name);

    if (accepted(name, [&] { ContactAdd(friendsPath, name); })) {
        if (entriesOf(friends) != QList<QByteArray>{stored})
            fail("the card is not exactly one file in its group", name);
        ContactSave(friendsPath, stored, QStringLiteral("card"));
        ContactDelete(friendsPath, stored);
    }
    if (!entriesOf(friends).isEmpty())
        fail("the group's folder changed", name);
    if (entriesOf(g_root) != QList<QByteArray>{"app"})
        fail("something appeared outside the program folder", name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir* dir = [] {
        auto* d = new QTemporaryDir;
        g_root = d->path();
        QDir(g_root).mkpath(QStringLiteral("app/groups"));
        QDir(g_root).mkpath(QStringLiteral("app/cards"));
        return d;
    }();
    Q_UNUSED(dir);
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    tryName(QString::fromUtf8(bytes));
    // The same bytes as UTF-16, which may hold lone surrogates.
    tryName(QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2));
    return 0;
}
