/*
 * Runs CardDAV syncs of a book's groups one at a time on a worker thread, while the queue, the
 * notes and the running flag stay on the window's thread. A job is queued by the user, by a card's
 * change, by a new connection or by the timer, merged with any job already waiting for the same
 * group, and sent to the worker; run() reads the group's link and a password, calls SyncGroup and
 * posts an Outcome back to finished(). finished() may ask for a password or for leave to delete
 * many contacts and put a retry at the head of the queue, otherwise records a note and shows
 * details; then it emits Synced and starts the next job. The set of cards open in the windows is
 * shared with the worker under a mutex.
 */
#include "windows/GroupSyncs.h"

#include "controls/Dialogs.h"
#include "platform/RunError.h"
#include "store/GroupStore.h"
#include "sync/DavClient.h"
#include "sync/GroupSync.h"
#include "sync/Secrets.h"

#include <QApplication>
#include <QThread>
#include <QTime>
#include <QUrl>
#include <QWidget>

using namespace Qt::StringLiterals;

// Built by run() on the worker thread and copied back to the window's thread; connected is false
// only when the group has no link.
struct GroupSyncs::Outcome
{
    bool connected = true;
    QString server;
    QString user;
    QString host;
    // No password could be had for a user that needs one: why.
    std::optional<QString> noPassword;
    std::optional<QString> storeProblem; // the typed password could not be kept
    SyncSummary summary;
};

// The worker has no parent so that it can move to the sync thread, where it is deleted once that
// thread finishes; the timer queues every connected group each kIntervalMinutes.
GroupSyncs::GroupSyncs(const Book& book, QWidget* window)
    : QObject(window), m_book(book), m_window(window), m_thread(new QThread(this)),
      m_worker(new QObject)
{
    setObjectName(u"syncs"_s);
    m_thread->setObjectName(u"sync"_s);
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
    m_timer.setInterval(std::chrono::minutes(kIntervalMinutes));
    connect(&m_timer, &QTimer::timeout, this, &GroupSyncs::SyncAll);
    m_timer.start();
}

// Raising the shared stop flag lets a sync in progress end early; waiting for the thread means no
// run is still at work when the object goes.
GroupSyncs::~GroupSyncs()
{
    m_stop->store(true);
    m_thread->quit();
    m_thread->wait();
}

void GroupSyncs::Sync(const QByteArray& entry, bool userAsked)
{
    Job job;
    job.entry = entry;
    job.userAsked = userAsked;
    queue(std::move(job));
}

// A group with no link gets an explanation instead of a job.
void GroupSyncs::SyncAsked(QWidget* parent, const QByteArray& entry)
{
    if (IsConnected(entry)) {
        Sync(entry, true);
        return;
    }
    Dialogs::MsgBox(
        parent,
        u"The group %1 is not connected to an address book. Connect it with "
        "\"Connect to Server...\" in the main window's list menu."_s.arg(GroupShownName(entry)),
        {MsgButtons::Ok, MsgIcon::Information});
}

void GroupSyncs::SyncCard(const QByteArray& entry, const QByteArray& card)
{
    Job job;
    job.entry = entry;
    job.card = card;
    queue(std::move(job));
}

// A groups folder that cannot be listed queues nothing.
void GroupSyncs::SyncAll()
{
    QList<QByteArray> groups;
    try {
        groups = SyncConnectedGroups(m_book);
    } catch (const RunError&) {
        // A groups folder that cannot be listed: the main window says why.
        return;
    }
    for (const QByteArray& entry : std::as_const(groups)) {
        Job job;
        job.entry = entry;
        queue(std::move(job));
    }
}

// passwordsAsked starts at 1 for a password just typed when connecting: a refused one is asked for
// once more (1 < 2), and a missing one is not asked for again.
void GroupSyncs::Connected(const QByteArray& entry, const QString& password)
{
    Job job;
    job.entry = entry;
    job.userAsked = true;
    job.password = password;
    job.passwordsAsked = 1;
    queue(std::move(job));
}

// The link is read before SyncDisconnect, which removes it. Only waiting jobs are dropped; one
// already running still ends in finished(). The kept password is forgotten only when the link had
// a user and SyncPasswordInUse returns false for it.
void GroupSyncs::Disconnect(const QByteArray& entry)
{
    const std::optional<SyncState> link = SyncLink(m_book, entry);
    SyncDisconnect(m_book, entry);
    m_notes.remove(entry);
    m_queue.removeIf([&](const Job& job) { return job.entry == entry; });
    if (!link || link->user.isEmpty() || SyncPasswordInUse(m_book, *link))
        return;
    // The store may take its time; the window does not wait for it.
    const QString server = link->server;
    const QString user = link->user;
    QMetaObject::invokeMethod(m_worker, [server, user] { SecretStore().forget(server, user); });
}

bool GroupSyncs::IsConnected(const QByteArray& entry) const
{
    return SyncIsConnected(m_book, entry);
}

QString GroupSyncs::Note(const QByteArray& entry) const
{
    return m_notes.value(entry);
}

// The worker reads this set through the isOpen callback built in startNext, so every access holds
// m_openMutex.
void GroupSyncs::SetCardOpen(const QByteArray& entry, const QByteArray& card, bool open)
{
    const std::lock_guard lock(m_openMutex);
    if (open)
        m_open[entry].insert(card);
    else
        m_open[entry].remove(card);
}

// At most one job per group waits. With a card job waiting for group A, a whole sync of A clears
// its card and it becomes whole; a card job arriving for a waiting whole sync leaves it whole.
// userAsked is combined by OR and a new password replaces the old. The running job is not in
// m_queue, so a job for a group being synced waits behind it.
void GroupSyncs::queue(Job job)
{
    for (Job& waiting : m_queue) {
        if (waiting.entry != job.entry)
            continue;
        // A whole sync waiting takes in a card's; a card's becomes a whole one.
        if (!job.card)
            waiting.card.reset();
        waiting.userAsked = waiting.userAsked || job.userAsked;
        if (job.password)
            waiting.password = job.password;
        return;
    }
    m_queue.append(std::move(job));
    startNext();
}

// m_running also stays true while finished() holds a question open, so jobs queued meanwhile only
// wait.
void GroupSyncs::startNext()
{
    if (m_running || m_queue.isEmpty())
        return;
    m_running = true;
    const Job job = m_queue.takeFirst();
    const std::function<bool(const QByteArray&)> isOpen =
        [this, entry = job.entry](const QByteArray& card) {
            const std::lock_guard lock(m_openMutex);
            return m_open.value(entry).contains(card);
        };
    // m_worker lives on the sync thread, so this call runs there; the job, the book and the stop
    // flag go by value, and the outcome comes back through a queued call onto this object's
    // thread.
    QMetaObject::invokeMethod(m_worker, [this, book = m_book, job, stop = m_stop, isOpen] {
        const Outcome outcome = run(book, job, stop, isOpen);
        QMetaObject::invokeMethod(
            this, [this, job, outcome] { finished(job, outcome); }, Qt::QueuedConnection);
    });
}

// Runs on the worker thread and touches no widget. A password typed for this job comes first;
// otherwise a user with a name needs one from the secret store, and a failed read ends the job
// with noPassword.
GroupSyncs::Outcome GroupSyncs::run(const Book& book, const Job& job,
                                    const std::shared_ptr<std::atomic<bool>>& stop,
                                    const std::function<bool(const QByteArray&)>& isOpen)
{
    Outcome outcome;
    std::optional<SyncState> link;
    try {
        link = SyncLink(book, job.entry);
    } catch (const RunError& e) {
        // A link that cannot be read ends the job with an error.
        outcome.summary.error = e.description() + u" Connect the group again to rebuild it."_s;
        return outcome;
    }
    if (!link) {
        outcome.connected = false;
        return outcome;
    }
    outcome.server = link->server;
    outcome.user = link->user;
    outcome.host = QUrl(link->addressBook).host();
    DavClientSettings settings = SyncClientSettings(*link, {});
    settings.stop = stop;
    if (job.password) {
        settings.password = *job.password;
    } else if (!link->user.isEmpty()) {
        const SecretAnswer kept = SecretStore().read(link->server, link->user);
        if (!kept.ok()) {
            outcome.noPassword = kept.error;
            return outcome;
        }
        settings.password = kept.password;
    }
    DavClient client(settings);
    SyncOptions options;
    options.allowManyDeletes = job.allowManyDeletes;
    options.isOpen = isOpen;
    options.stop = stop;
    if (job.card)
        options.onlyCards = QSet<QByteArray>{*job.card};
    options.patience = std::chrono::seconds(2);
    outcome.summary = SyncGroup(book, job.entry, client, options);
    // A typed password is kept only after a sync that neither was refused nor failed; failing to
    // keep it becomes storeProblem, not an error.
    if (job.password && !link->user.isEmpty() && !outcome.summary.authenticationFailed &&
        !outcome.summary.error) {
        const SecretAnswer kept = SecretStore().save(link->server, link->user, *job.password);
        if (!kept.ok())
            outcome.storeProblem = kept.error;
    }
    return outcome;
}

// An open modal dialog comes first, so that a question stacks over it instead of under it.
QWidget* GroupSyncs::questionParent() const
{
    QWidget* active = QApplication::activeModalWidget();
    if (!active)
        active = QApplication::activeWindow();
    return active ? active : m_window;
}

namespace {

QString now()
{
    return QTime::currentTime().toString(u"HH:mm"_s);
}

// What the user reads after a sync, beyond its line: the contacts kept twice or brought back,
// and, when `all`, what was left for the next sync.
QStringList detailsOf(const SyncSummary& summary, bool all)
{
    // all is the job's userAsked, so the contacts left over are listed only for a sync the user
    // asked for.
    QStringList lines = summary.keptBoth;
    for (const QString& name : summary.broughtBack)
        lines.append(u"%1 was deleted here but changed on the server: it is back."_s.arg(name));
    if (all)
        lines += summary.notDone;
    return lines;
}

} // namespace

// Cases are taken in order. A refused password asks again while passwordsAsked < 2: a job from
// Connected (1) asks once, then a second refusal falls through to the note. A missing password
// asks only when none was asked yet. A retry is put at the head of the queue and started by the
// startNext below, ahead of jobs that were waiting.
void GroupSyncs::finished(const Job& job, const Outcome& outcome)
{
    m_running = false;
    const QString group = GroupShownName(job.entry);
    const SyncSummary& summary = outcome.summary;
    if (!outcome.connected) {
        m_notes.remove(job.entry);
    } else if ((outcome.noPassword && job.passwordsAsked == 0) ||
               (summary.authenticationFailed && job.passwordsAsked < 2)) {
        m_running = true; // nothing else starts under the question
        const QString prompt =
            (summary.authenticationFailed
                 ? u"The server refused the password for %1 at %2.\n\nPassword:"_s
                 : u"Password for %1 at %2:"_s)
                .arg(outcome.user, outcome.host);
        const std::optional<QString> typed =
            Dialogs::PasswordBox(questionParent(), prompt, u"Sync %1"_s.arg(group));
        m_running = false;
        if (typed) {
            Job again = job;
            again.password = *typed;
            ++again.passwordsAsked;
            m_queue.prepend(again);
        } else {
            m_notes[job.entry] = u"Not synced at %1: no password was given."_s.arg(now());
        }
    } else if (summary.manyDeletes) {
        m_running = true;
        const MsgResult answer = Dialogs::MsgBox(
            questionParent(),
            u"%1\n\nDelete them in the group %2?"_s.arg(*summary.manyDeletes, group),
            {MsgButtons::YesNo, MsgIcon::Exclamation, MsgDefault::Second});
        m_running = false;
        if (answer == MsgResult::Yes) {
            Job again = job;
            again.allowManyDeletes = true;
            m_queue.prepend(again);
        } else {
            m_notes[job.entry] = u"Not synced at %1: %2"_s.arg(now(), *summary.manyDeletes);
        }
    } else {
        QString note;
        if (summary.authenticationFailed)
            note = u"Not synced at %1: the server refused the user name or password."_s.arg(now());
        else if (outcome.noPassword)
            note = u"Not synced at %1: %2"_s.arg(now(), *outcome.noPassword);
        else if (summary.error)
            note = u"Not synced at %1: %2"_s.arg(now(), *summary.error);
        else
            note = u"Synced with %1 at %2"_s.arg(outcome.host, now()) +
                   (summary.notDone.isEmpty()
                        ? QString()
                        : u"; %1 left for the next sync"_s.arg(summary.notDone.size()));
        if (outcome.storeProblem)
            note += u"; the password is asked again next time: "_s + *outcome.storeProblem;
        m_notes[job.entry] = note;
        QStringList details = detailsOf(summary, job.userAsked);
        // The note goes at the top of the box only for a failed sync the user asked for; a success
        // shows only its details.
        if (job.userAsked && (summary.error || summary.authenticationFailed || outcome.noPassword))
            details.prepend(note);
        if (!details.isEmpty()) {
            m_running = true;
            Dialogs::MsgBox(
                questionParent(), details.join(u"\n\n"_s),
                {MsgButtons::Ok, summary.succeeded() ? MsgIcon::Information : MsgIcon::Exclamation},
                u"Sync %1"_s.arg(group));
            m_running = false;
        }
    }
    // Emitted for every finished job, a group found unconnected included.
    emit Synced(job.entry);
    startNext();
}
