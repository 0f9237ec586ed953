#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGHUP and SIGINT (what a desktop sends when the session ends, a closed terminal,
// Ctrl+C) as a Qt signal on the event loop, nested loops of modal windows included. The handler
// itself only writes the signal's number to a socket pair, the self-pipe pattern: nothing else
// is safe inside a signal handler. One instance at a time.
class EndSignals : public QObject
{
    Q_OBJECT

public:
    explicit EndSignals(QObject* parent = nullptr);
    ~EndSignals() override;

signals:
    void Received(int signal);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};
