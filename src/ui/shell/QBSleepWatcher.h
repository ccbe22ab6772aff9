#pragma once

#include <QObject>

#include <chrono>
#include <memory>

class QDBusUnixFileDescriptor;

// System sleep and wake from logind: its PrepareForSleep signal on the system bus. A delay
// inhibitor is held while awake, so the offline report can go out before the machine sleeps;
// it is released a moment after willSleep and taken again at wake. Without logind there is no
// sleep handling (logged once).
class QBSleepWatcher : public QObject {
    Q_OBJECT

public:
    // How long sleep waits for the offline report after willSleep.
    static constexpr std::chrono::milliseconds kReportGrace{1000};

    explicit QBSleepWatcher(QObject* parent = nullptr);
    ~QBSleepWatcher() override;

    // Subscribes to logind and takes the delay lock; false when logind cannot be reached.
    bool start();
    bool holdsDelayLock() const;

public Q_SLOTS:
    // logind's signal: true just before sleep, false after wake.
    void prepareForSleep(bool sleeping);

Q_SIGNALS:
    void willSleep();
    void didWake();

private:
    void takeDelayLock();
    void releaseDelayLock();

    std::unique_ptr<QDBusUnixFileDescriptor> m_delayLock;
    bool m_started = false;
};
