/*
 * Runs the --connect, --disconnect and --sync commands on groups of the book. Connect checks the
 * address, gets a password and discovers a single address book. It then records the link in the
 * group's entry, saves a typed or stored password back to the secret store and runs a first sync.
 * Disconnect removes the link and forgets the password when no other group signs in with it, and
 * Sync runs each connected or named group in turn. Failures go to standard error with the
 * program's prefix.
 */
#include "startup/SyncCommand.h"

#include "platform/FileName.h"
#include "platform/RunError.h"
#include "store/GroupStore.h"
#include "store/Transfer.h"
#include "sync/DavClient.h"
#include "sync/Discovery.h"
#include "sync/GroupSync.h"
#include "sync/Secrets.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace {

void print(std::FILE* stream, const QString& line)
{
    std::fputs(line.toUtf8().constData(), stream);
    std::fputc('\n', stream);
}

void complain(std::FILE* err, const QString& line)
{
    print(err, u"quillbox10: "_s + line);
}

// A sentence of the sync's, as a clause of a command's line: "No secret store answers." gives
// "no secret store answers".
QString clause(QString sentence)
{
    // Only a first letter followed by a lower-case one is lowered, so "HTTP failed" keeps its
    // capitals; a sentence of one letter is left as it is.
    if (sentence.endsWith(u'.'))
        sentence.chop(1);
    if (sentence.size() > 1 && sentence.at(0).isUpper() && !sentence.at(1).isUpper())
        sentence[0] = sentence.at(0).toLower();
    return sentence;
}

QByteArray entryOf(const QString& group)
{
    // A group's entry is its typed name bytes followed by GroupMarkerSuffix; the link and the sync
    // are found through it.
    return FileName::Typed(group) + GroupMarkerSuffix;
}

// The password for `user` at `server`: from the file named, else the secret store, else the
// terminal. Nothing, said on `err`, when none can be had. No user, no password.
std::optional<QString> passwordFor(const QString& server, const QString& user,
                                   const QByteArray& passwordFile, std::FILE* err)
{
    // An empty user means no sign-in: an empty password, never nothing.
    if (user.isEmpty())
        return QString();
    // A password file, once given, is the only source: neither the store nor the terminal is tried
    // when it cannot be read.
    if (!passwordFile.isEmpty()) {
        const SecretAnswer file = ReadPasswordFile(passwordFile);
        if (!file.ok()) {
            complain(err, clause(file.error));
            return std::nullopt;
        }
        return file.password;
    }
    const SecretAnswer kept = SecretStore().read(server, user);
    if (kept.ok())
        return kept.password;
    // A missing entry goes unsaid; any other failure of the store is told, and the terminal is
    // still asked.
    if (kept.failure != SecretFailure::NotFound)
        complain(err, clause(kept.error));
    const SecretAnswer typed =
        AskPasswordOnTerminal(u"Password for %1 at %2: "_s.arg(user, server));
    if (!typed.ok()) {
        complain(err, clause(typed.error) + u"; give the password with --password-file"_s);
        return std::nullopt;
    }
    return typed.password;
}

// Prints what the sync of `group` did; gives the command's status for it.
int report(const QString& group, const SyncSummary& summary, std::FILE* out, std::FILE* err)
{
    // Kept-both and brought-back cards are results and go to standard output; notDone lines are
    // problems and go to standard error.
    for (const QString& line : summary.keptBoth)
        print(out, u"%1: %2"_s.arg(group, line));
    for (const QString& name : summary.broughtBack)
        print(out,
              u"%1: %2 was deleted here but changed on the server: it is back."_s.arg(group, name));
    for (const QString& line : summary.notDone)
        complain(err, u"%1: %2"_s.arg(group, line));
    // The stopping cases are checked in this order and the first one found decides: a refused
    // sign-in, then too many deletes, then any other error, each giving kFailed.
    if (summary.authenticationFailed) {
        complain(err, u"%1: the server refused the user name or password; nothing was synced"_s.arg(
                          group));
        return SyncCommand::kFailed;
    }
    if (summary.manyDeletes) {
        complain(err, u"%1: %2 Nothing was synced; sync the group in the windows to confirm, "
                      "or check the address book."_s.arg(group, *summary.manyDeletes));
        return SyncCommand::kFailed;
    }
    if (summary.error) {
        complain(err, u"%1: %2 (%3 before it stopped)"_s.arg(group, clause(*summary.error),
                                                             SyncSummaryLine(summary)));
        return SyncCommand::kFailed;
    }
    print(out, u"%1: %2"_s.arg(group, SyncSummaryLine(summary)));
    // A sync that ran through but left some cards undone gives kSomeLeft.
    return summary.notDone.isEmpty() ? SyncCommand::kDone : SyncCommand::kSomeLeft;
}

// The address book `typed` leads to, or nothing, said on `err`.
std::optional<AddressBookInfo> addressBookAt(DavClient& client, const QUrl& typed, std::FILE* err)
{
    const Discovery found = DiscoverAddressBooks(client, typed);
    if (found.error) {
        complain(err, clause(*found.error));
        if (found.failure == DavFailure::UntrustedCertificate)
            complain(err, u"connect in the windows to look at the certificate and trust it"_s);
        return std::nullopt;
    }
    // Exactly one address book is taken without asking; zero or several are refused, and for
    // several each address and name is listed so that one can be given.
    if (found.addressBooks.size() == 1)
        return found.addressBooks.front();
    complain(err, u"the server has %1 address books; give the address of the one to connect:"_s.arg(
                      found.addressBooks.size()));
    for (const AddressBookInfo& book : found.addressBooks)
        print(err, u"  %1  %2"_s.arg(book.url.toString(), book.displayName));
    return std::nullopt;
}

} // namespace

int SyncCommand::Connect(const Book& book, const QString& group, const QString& url,
                         const QString& user, const QByteArray& passwordFile, std::FILE* out,
                         std::FILE* err)
{
    const QUrl server = TypedServerUrl(url);
    // An empty address, or one that TypedServerUrl gives back empty, is refused before any
    // password is asked for.
    if (url.isEmpty() || server.isEmpty()) {
        complain(err, u"\"%1\" is no server's address; give an http or https address"_s.arg(url));
        return kFailed;
    }
    // The password comes before discovery, since the client signs in with it to look for address
    // books.
    const std::optional<QString> password = passwordFor(server.toString(), user, passwordFile, err);
    if (!password)
        return kFailed;
    DavClientSettings login;
    login.user = user;
    login.password = *password;
    DavClient client(login);
    const std::optional<AddressBookInfo> addressBook = addressBookAt(client, server, err);
    if (!addressBook)
        return kFailed;
    const QByteArray entry = entryOf(group);
    try {
        // Makes the group's folder when it is missing, as import does, before the link is written
        // to its entry.
        ImportGroupFolder(book, group);
        SyncState link;
        link.server = server.toString();
        link.user = user;
        link.addressBook = addressBook->url.toString();
        link.vcardVersion = VCardVersionFor(*addressBook);
        SyncConnect(book, entry, link);
    } catch (const RunError& e) {
        complain(err, u"the group \"%1\" could not be connected: %2"_s.arg(
                          FileName::ShownTyped(group), e.description()));
        return kFailed;
    }
    print(out,
          u"%1: connected to %2 (%3)"_s.arg(FileName::ShownTyped(group), addressBook->displayName,
                                            addressBook->url.toString()));
    // A password read from a file is not stored; one from the store or the terminal is saved, and
    // a failed save is told without failing the command.
    if (!user.isEmpty() && passwordFile.isEmpty()) {
        const SecretAnswer kept = SecretStore().save(server.toString(), user, *password);
        if (!kept.ok())
            complain(err, clause(kept.error) + u"; the password is not kept: give it with "
                                               "--password-file at each --sync"_s);
    }
    // The first sync runs with the same client, and its report gives the command's status.
    return report(FileName::ShownTyped(group), SyncGroup(book, entry, client), out, err);
}

int SyncCommand::Disconnect(const Book& book, const QString& group, std::FILE* out, std::FILE* err)
{
    const QByteArray entry = entryOf(group);
    try {
        const std::optional<SyncState> link = SyncLink(book, entry);
        if (!link) {
            complain(err, u"the group \"%1\" is not connected"_s.arg(FileName::ShownTyped(group)));
            return kFailed;
        }
        SyncDisconnect(book, entry);
        // The password stays while another group of the book signs in with it.
        if (!link->user.isEmpty() && !SyncPasswordInUse(book, *link))
            SecretStore().forget(link->server, link->user);
    } catch (const RunError& e) {
        complain(err, u"the group \"%1\" could not be disconnected: %2"_s.arg(
                          FileName::ShownTyped(group), e.description()));
        return kFailed;
    }
    print(out, u"%1: disconnected; every card stays"_s.arg(FileName::ShownTyped(group)));
    return kDone;
}

int SyncCommand::Sync(const Book& book, const QStringList& groups, const QByteArray& passwordFile,
                      std::FILE* out, std::FILE* err)
{
    QList<QByteArray> entries;
    try {
        // With no groups named, every connected group is synced; with names given, only those are,
        // each turned into its entry without a check here.
        if (groups.isEmpty())
            entries = SyncConnectedGroups(book);
    } catch (const RunError& e) {
        complain(err, e.description());
        return kFailed;
    }
    for (const QString& group : groups)
        entries.append(entryOf(group));
    // Empty only when no group was named and none is connected.
    if (entries.isEmpty()) {
        complain(err, u"no group is connected to an address book; connect one with --connect"_s);
        return kFailed;
    }
    int status = kDone;
    for (const QByteArray& entry : entries) {
        const QString group = GroupShownName(entry);
        std::optional<SyncState> link;
        try {
            // A link that cannot be read is told with a hint to connect again, and the loop goes
            // on to the next group.
            link = SyncLink(book, entry);
        } catch (const RunError& e) {
            complain(err, u"%1: %2; connect the group again to rebuild it"_s.arg(group,
                                                                                 e.description()));
            status = kFailed;
            continue;
        }
        if (!link) {
            complain(err,
                     u"%1: the group is not connected; connect it with --connect"_s.arg(group));
            status = kFailed;
            continue;
        }
        const std::optional<QString> password =
            passwordFor(link->server, link->user, passwordFile, err);
        if (!password) {
            status = kFailed;
            continue;
        }
        DavClient client(SyncClientSettings(*link, *password));
        // std::max keeps the largest status any group gave, and a failing group does not stop the
        // ones after it.
        status = std::max(status, report(group, SyncGroup(book, entry, client), out, err));
    }
    return status;
}
