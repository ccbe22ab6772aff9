#pragma once

#include <QObject>

#include "foundation/QBBaseManager.h"

// Implemented by observers of network reachability; status is 1 reachable, 0 not reachable.
class QBReachabilityObserver {
public:
    virtual ~QBReachabilityObserver() = default;
    virtual void reachabilityNetworkStatusChangedWithStatus(int status) = 0;
};

// Watches the network. Raw statuses: -1 unknown (before the first report), 0 not reachable,
// 1 reachable over a wide-area network, 2 over Wi-Fi. Observers hear only changes after the
// first report. Where the platform cannot tell, the network counts as reachable.
class QBReachabilityManager : public QObject, public QBBaseManager {
    Q_OBJECT

public:
    static constexpr int kUnknown = -1;
    static constexpr int kNotReachable = 0;
    static constexpr int kWideArea = 1;
    static constexpr int kWiFi = 2;

    static QBReachabilityManager& sharedManager();

    // startMonitor false leaves the platform monitor off (tests feed statuses by hand).
    explicit QBReachabilityManager(bool startMonitor = true, QObject* parent = nullptr);

    int reachabilityStatus() const { return statusFromPlatformStatus(m_currentStatus); }
    static int statusFromPlatformStatus(int rawStatus);
    int currentReachabilityStatus() const { return m_currentStatus; }
    void setCurrentReachabilityStatus(int rawStatus) { m_currentStatus = rawStatus; }

    // Handles one report of the platform monitor (main thread).
    void handlePlatformStatus(int rawStatus);

private:
    void startPlatformMonitor();
    int m_currentStatus = kUnknown;
};
