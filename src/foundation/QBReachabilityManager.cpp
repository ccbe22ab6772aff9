/*
 * Turns Qt's network reports into one raw status and tells observers when it changes. Both Qt
 * signals and the initial query go through handlePlatformStatus, which stores the status before
 * notifying, so an observer that asks the manager sees the new value. That path checks for the
 * main thread, so a manager with its monitor on must be created there.
 */
#include "foundation/QBReachabilityManager.h"

#include <QNetworkInformation>

#include "foundation/QBLog.h"
#include "foundation/QBMainThread.h"

namespace {
int rawStatus(QNetworkInformation* info) {
    // Only a definite Disconnected counts as unreachable; an unknown or local-only state does not.
    // Any medium other than Wi-Fi, wired included, is reported as wide-area.
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected) {
        return QBReachabilityManager::kNotReachable;
    }
    return info->transportMedium() == QNetworkInformation::TransportMedium::WiFi
               ? QBReachabilityManager::kWiFi
               : QBReachabilityManager::kWideArea;
}
}  // namespace

QBReachabilityManager& QBReachabilityManager::sharedManager() {
    static QBReachabilityManager* instance = new QBReachabilityManager();  // lives for the process
    return *instance;
}

QBReachabilityManager::QBReachabilityManager(bool startMonitor, QObject* parent)
    : QObject(parent) {
    if (startMonitor) {
        startPlatformMonitor();
    }
}

int QBReachabilityManager::statusFromPlatformStatus(int rawStatus) {
    return (rawStatus == kWideArea || rawStatus == kWiFi) ? 1 : 0;
}

void QBReachabilityManager::startPlatformMonitor() {
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        QB_LOG_INFO("net", "no network status backend; treating the network as reachable");
        handlePlatformStatus(kWideArea);
        return;
    }
    QNetworkInformation* info = QNetworkInformation::instance();
    // Passing this as context ends the connection when the manager is destroyed.
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this, info] { handlePlatformStatus(rawStatus(info)); });
    connect(info, &QNetworkInformation::transportMediumChanged, this,
            [this, info] { handlePlatformStatus(rawStatus(info)); });
    // The signals tell only of changes, so the starting status has to be fetched once.
    handlePlatformStatus(rawStatus(info));
}

void QBReachabilityManager::handlePlatformStatus(int rawStatus) {
    QBMainThread::assertMainThread("QBReachabilityManager::handlePlatformStatus");
    const int previous = m_currentStatus;
    m_currentStatus = rawStatus;
    // The first report only sets the baseline. A move from wide-area to Wi-Fi (1 to 2) does
    // notify, although observers receive 1 both times.
    if (previous == kUnknown || previous == rawStatus) {
        return;
    }
    const int status = statusFromPlatformStatus(rawStatus);
    notifyObservers<QBReachabilityObserver>(
        [status](QBReachabilityObserver* observer) {
            observer->reachabilityNetworkStatusChangedWithStatus(status);
        });
}
