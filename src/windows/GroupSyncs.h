#pragma once

#include "store/Book.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class QThread;
class QWidget;
struct SyncSummary;

// The syncs of the book's connected groups while the windows run: one at a time, on a thread of
// their own, so that no window waits for a server. A group syncs when its window opens, when the
// user asks (F5, "Sync Now"), every 15 minutes, and, for one card, when its contact window
// closes. The password comes from the desktop's secret store; where it has none, or the server
// refuses it, the user is asked once, and a password that worked goes to the store. A sync that
// would delete many contacts asks first. The group list shows each group's last sync in its tool
// tip and accessible description.
class GroupSyncs : public QObject
{
    Q_OBJECT

public:
    // `window`, its parent, is where questions are asked when no other window of the program
    // is active.
    GroupSyncs(const Book& book, QWidget* window);
    // Stops a sync under way at its next step, and waits for it.
    ~GroupSyncs() override;

    static constexpr int kIntervalMinutes = 15;

    // Syncs the group when it is connected, after those asked for before it; one already waiting
    // is not asked twice. `userAsked`: the user asked for it, and hears what went wrong.
    void Sync(const QByteArray& entry, bool userAsked = false);
    // What F5 and "Sync Now" do in a window: syncs the group as the user asked, or, for a group
    // that is not connected, says over `parent` how to connect it.
    void SyncAsked(QWidget* parent, const QByteArray& entry);
    // The command's text in the windows' menus.
    static QString SyncNowText() { return QStringLiteral("Sync Now"); }
    // Only the card `card` of the group: its contact window closed.
    void SyncCard(const QByteArray& entry, const QByteArray& card);
    // Every connected group.
    void SyncAll();
    // A group just connected, with the password the user typed (empty for none): kept in the
    // secret store once a sync signs in with it.
    void Connected(const QByteArray& entry, const QString& password);
    // Takes the group's link away; the password goes from the store unless another group of the
    // book signs in with it.
    void Disconnect(const QByteArray& entry);

    // Whether the group has a link to an address book.
    bool IsConnected(const QByteArray& entry) const;
    // The line the group list shows for the group: "Synced with HOST at 14:32", the last error,
    // or nothing for a group that is not connected or has not synced yet.
    QString Note(const QByteArray& entry) const;

    // A contact window holds the card open, or no longer does.
    void SetCardOpen(const QByteArray& entry, const QByteArray& card, bool open);

    // Whether a sync runs or waits; for tests.
    bool Busy() const { return m_running || !m_queue.isEmpty(); }

signals:
    // A sync of the group ended: its cards and its note may have changed.
    void Synced(const QByteArray& entry);

private:
    struct Job
    {
        QByteArray entry;
        std::optional<QByteArray> card; // only this card
        bool userAsked = false;
        bool allowManyDeletes = false;
        std::optional<QString> password; // typed by the user; else the secret store's
        // Passwords the user typed for this sync: one where the store has none, and one more
        // where the server refuses one.
        int passwordsAsked = 0;
    };
    struct Outcome;

    void queue(Job job);
    void startNext();
    // On the sync's thread.
    static Outcome run(const Book& book, const Job& job,
                       const std::shared_ptr<std::atomic<bool>>& stop,
                       const std::function<bool(const QByteArray&)>& isOpen);
    void finished(const Job& job, const Outcome& outcome);
    QWidget* questionParent() const;

    Book m_book;
    QWidget* m_window;
    QThread* m_thread;
    QObject* m_worker; // lives on m_thread
    QTimer m_timer;
    QList<Job> m_queue;
    bool m_running = false;
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    QHash<QByteArray, QString> m_notes;

    mutable std::mutex m_openMutex;
    QHash<QByteArray, QSet<QByteArray>> m_open; // by group entry
};
