#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <csignal>

class QSocketNotifier;

// Turns the signals that ask a process to end (SIGTERM from a desktop at logout or shutdown,
// SIGINT from a terminal's Ctrl+C, SIGHUP when the terminal goes away) into the Qt signal
// received, emitted later by the event loop of the thread that made the object. The handler
// only writes the signal's number into a socket pair, so whatever ends the process runs as
// ordinary code. Fatal signals (SIGSEGV and the like) are left alone. One installed instance per
// process; destroying it restores the handlers that were there before.
class QBTerminationSignals : public QObject {
    Q_OBJECT

public:
    static constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

    explicit QBTerminationSignals(QObject* parent = nullptr);
    ~QBTerminationSignals() override;

    // False (error set) when the socket pair or a handler could not be set up, or when another
    // instance is installed already. A second call on an installed instance does nothing.
    bool install(QString* error = nullptr);
    bool isInstalled() const { return m_notifier != nullptr; }

Q_SIGNALS:
    // One of kSignals arrived (once per delivery; the same signal sent twice in quick
    // succession may arrive once).
    void received(int signalNumber);

private:
    void readPending();
    void uninstall();

    std::array<int, 2> m_sockets{-1, -1};
    QSocketNotifier* m_notifier = nullptr;
    std::array<struct sigaction, kSignals.size()> m_previous{};
    size_t m_handlersInstalled = 0;
};
