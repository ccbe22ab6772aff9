#pragma once

#include "foundation/QBBaseManager.h"
#include "foundation/QBReachabilityManager.h"
#include "im/QBIMSDKConfig.h"

#include <QObject>

#include <functional>
#include <memory>

class QBAccount;
class QBAppSetting;
class QBDeployment;
class QBOnlineStatusManager;
class QBUserManager;
class QuillboxIMSDK;

// What the IM manager works with; empty fields mean the process's own. The pointers are not
// owned and must outlive the manager.
struct QBIMManagerDependencies {
    QuillboxIMSDK* sdk = nullptr;
    QBAppSetting* settings = nullptr;
    QBUserManager* users = nullptr;
    QBReachabilityManager* reachability = nullptr;
    // Reports the signed-in account online; the process's manager unless set.
    QBOnlineStatusManager* onlineStatus = nullptr;
    std::shared_ptr<const QBDeployment> deployment;
};

// Starts the IM engine for the signed-in user: a configuration for this launch (a new client
// id, the device user's server id as broker user and the password derived from it), the broker
// address from the settings, the current account added and the connection started, and the
// user's other clients told that this one is online. Reconnects when the network comes back.
//
// The first launch also wires what the engine's models need from the rest of the process: the
// current account (so an own recall reads "You recalled"), the contacts' deployment values and
// avatar provider, and the object store's signer of file addresses.
//
// Main thread only.
class QBIMManager : public QObject, public QBBaseManager, public QBReachabilityObserver {
    Q_OBJECT

public:
    using Dependencies = QBIMManagerDependencies;

    static QBIMManager& sharedManager();

    explicit QBIMManager(Dependencies dependencies = {}, QObject* parent = nullptr);
    ~QBIMManager() override;

    // Configures, adds the current account, reports the accounts online (once the engine runs)
    // and connects; without a current account it only configures. Called once per successful
    // login, after the current account was set.
    void launchIM();
    QBIMSDKConfig generateIMConfig();
    void reconnect();

    // Status 1 (reachable) reconnects; any other is ignored.
    void reachabilityNetworkStatusChangedWithStatus(int status) override;

private:
    QuillboxIMSDK& sdk() const;
    QBAppSetting& settings() const;
    QBUserManager& users() const;
    QBOnlineStatusManager& onlineStatus() const;
    const QBDeployment& deployment() const;
    void wireProcessOnce();

    Dependencies m_deps;
    bool m_wired = false;
};
