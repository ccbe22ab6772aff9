/*
 * Brings the IM engine up for the current account and reconnects it when the network returns. A
 * launch wires the process-wide hooks, configures the engine and sets its broker; only with a
 * current account does it go on to add that account, run the engine and report online.
 * Collaborators come from accessors that prefer an injected pointer and otherwise use the shared
 * instance.
 */
#include "im/QBIMManager.h"

#include "accounts/QBAccountDeployment.h"
#include "accounts/QBUserManager.h"
#include "contacts/QBContactDataManager.h"
#include "contacts/QBContactsSetup.h"
#include "foundation/QBDeployment.h"
#include "foundation/QBLog.h"
#include "foundation/QBUDID.h"
#include "im/QBIMClient.h"
#include "im/QBIMFileTransfer.h"
#include "im/QBOnlineStatusManager.h"
#include "im/QuillboxIMSDK.h"
#include "model/accounts/QBAccount.h"
#include "model/im/QBIMModelEnvironment.h"
#include "server/QBAppSetting.h"
#include "server/QBObjectStoreSettings.h"

// The instance is created on first use and never deleted, so its destructor does not run at
// process exit.
QBIMManager& QBIMManager::sharedManager() {
    static QBIMManager* const instance = new QBIMManager();
    return *instance;
}

QBIMManager::QBIMManager(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {
    QBReachabilityManager& reachability =
        m_deps.reachability ? *m_deps.reachability : QBReachabilityManager::sharedManager();
    reachability.addObserver(this);
}

QBIMManager::~QBIMManager() = default;

QuillboxIMSDK& QBIMManager::sdk() const {
    return m_deps.sdk ? *m_deps.sdk : QuillboxIMSDK::shared();
}

QBAppSetting& QBIMManager::settings() const {
    return m_deps.settings ? *m_deps.settings : QBAppSetting::shared();
}

QBUserManager& QBIMManager::users() const {
    return m_deps.users ? *m_deps.users : QBUserManager::sharedManager();
}

QBOnlineStatusManager& QBIMManager::onlineStatus() const {
    return m_deps.onlineStatus ? *m_deps.onlineStatus : QBOnlineStatusManager::sharedManager();
}

const QBDeployment& QBIMManager::deployment() const {
    return m_deps.deployment ? *m_deps.deployment : QBDeployment::shared();
}

// The flag belongs to this manager, so a second launch skips the wiring while another manager
// would do it again.
void QBIMManager::wireProcessOnce() {
    if (m_wired) {
        return;
    }
    m_wired = true;
    QBContactsSetup::setup(deployment());
    QBIMFileTransfer::installModelSigner(QBObjectStoreSettings::fromDeployment(deployment()));
    // The manager lives as long as the process (or, in tests, longer than the models it wires).
    QBUserManager* users = &this->users();
    // The lambda captures the user manager, not this object, and asks for the account at each
    // call, so a later change of account is followed without wiring again.
    QBIMModelEnvironment::setCurrentAccountEmailProvider([users] {
        const std::shared_ptr<QBAccount> account = users->currentAccount();
        return account ? account->email() : QString();
    });
}

// Each call makes a new client id. Without a readable user, the name and password keep the values
// QBIMSDKConfig gives them, and the configuration is still returned.
QBIMSDKConfig QBIMManager::generateIMConfig() {
    QBIMSDKConfig config;
    config.clientId = QBUDID::newUUID();
    QBError error;
    const std::optional<QBUserInfo> user = settings().user(&error);
    if (user) {
        config.userName = user->serverId();
        // The password is looked up by the user name, so the name has to be set first.
        config.password = QBContactDataManager::fetchPasswordWithUserName(
            config.userName,
            QBAccountDeployment::fromDeployment(deployment()).brokerPasswordSecret);
    } else if (!error.isNull()) {
        // Only a failed read is logged; having no user stored, with no error, passes silently.
        QB_LOG_WARN("im", "no broker user: the device user cannot be read: {}", error.text());
    }
    return config;
}

void QBIMManager::launchIM() {
    wireProcessOnce();
    QuillboxIMSDK& engine = sdk();
    // Configuration and broker address come before the account check, so a signed-out launch still
    // leaves both set.
    engine.configure(generateIMConfig());
    // The broker of the servers chosen now (production or test), trusting the deployment's CA.
    engine.client().setServer(settings().mqttHost(), settings().mqttPort(), deployment().caFile());
    const std::shared_ptr<QBAccount> current = users().currentAccount();
    if (!current) {
        QB_LOG_INFO("im", "IM engine not started: nobody is signed in");
        return;
    }
    engine.addAccounts({current});
    engine.run();
    // The report at start-up came before anyone had signed in: the account joining the engine
    // is when the user's other clients learn of this one (queued until the connection is up).
    onlineStatus().sendAllAccountOnline();
}

void QBIMManager::reconnect() {
    sdk().reconnect();
}

void QBIMManager::reachabilityNetworkStatusChangedWithStatus(int status) {
    if (status == 1) {
        reconnect();
    }
}
