/*
 * Publishes client-state reports and remembers which address was last reported online, so that
 * repeats can be held back. The start-up request either goes out at once or sets a flag that the
 * engine's ready handler picks up; this and the direct requests all end in sendStatusWithIsOnline,
 * which finds the account's sender, updates the remembered address and hands over the model. The
 * broker's answer arrives later in callbacks that may outlive the manager, so they hold m_self
 * weakly instead of capturing this.
 */
#include "im/QBOnlineStatusManager.h"

#include "accounts/QBAccountManager.h"
#include "accounts/QBUserManager.h"
#include "foundation/QBDate.h"
#include "foundation/QBLog.h"
#include "foundation/QBString.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMMessageSender.h"
#include "im/QBIMService.h"
#include "im/QuillboxIMSDK.h"
#include "model/accounts/QBAccount.h"
#include "model/im/QBIMClientStateModel.h"
#include "server/QBAppSetting.h"
#include "server/QBUserEndpoints.h"

QBOnlineStatusManager& QBOnlineStatusManager::sharedManager() {
    // Built on first use and never deleted, so the order of static destruction at exit does not
    // matter.
    static QBOnlineStatusManager* const instance = [] {
        Dependencies deps;
        deps.sdk = &QuillboxIMSDK::shared();
        deps.settings = &QBAppSetting::shared();
        deps.allAccounts = [] { return QBAccountManager::shared().getAllAccounts(); };
        deps.accountWithEmail = [](const QString& email) {
            return QBAccountManager::shared().accountWithEmail(email);
        };
        deps.currentAccount = [] { return QBUserManager::sharedManager().currentAccount(); };
        return new QBOnlineStatusManager(std::move(deps));
    }();
    return *instance;
}

QBOnlineStatusManager::QBOnlineStatusManager(Dependencies dependencies)
    : m_deps(std::move(dependencies)), m_self(std::make_shared<QBOnlineStatusManager*>(this)) {
    if (m_deps.sdk) {
        std::weak_ptr<QBOnlineStatusManager*> weak = m_self;
        m_deps.sdk->addReadyHandler([weak] {
            const auto self = weak.lock();
            // The engine calls its handlers again on later runs, reconnects and added accounts.
            // The flag, cleared before sending, lets through only the call that was waited for.
            if (self && (*self)->m_waitingForAccount) {
                (*self)->m_waitingForAccount = false;
                (*self)->sendAllNow();
            }
        });
    }
}

QBOnlineStatusManager::~QBOnlineStatusManager() = default;

void QBOnlineStatusManager::sendAllAccountOnline() {
    // These are the conditions under which the engine calls its ready handlers, so a report put
    // off here goes out with the next such call.
    if (!m_deps.sdk || m_deps.sdk->accounts().isEmpty() || !m_deps.sdk->service().isRunning()) {
        // Nothing could go out yet: report once the engine runs with an account.
        m_waitingForAccount = true;
        return;
    }
    sendAllNow();
}

void QBOnlineStatusManager::sendAllNow() {
    const QList<AccountPtr> stored =
        m_deps.allAccounts ? m_deps.allAccounts() : QList<AccountPtr>{};
    const AccountPtr current = m_deps.currentAccount ? m_deps.currentAccount() : nullptr;
    // The stored list serves only as a check that there is an account at all; the report itself is
    // for the signed-in one.
    if (stored.isEmpty() || !current || current->deleted()) {
        return;
    }
    // Other stored accounts are signed out (or were never signed in on this client): their
    // other clients must not hear that this one is online for them.
    std::weak_ptr<QBOnlineStatusManager*> weak = m_self;
    sendStatusWithIsOnline(true, current->email(), [weak](bool published) {
        const auto self = weak.lock();
        if (self && published && (*self)->m_deps.settings) {
            (*self)->m_deps.settings->setLastSendOnlineStatusDate(QBDate::now());
        }
    });
}

void QBOnlineStatusManager::sendOnlineWithAccount(const QString& email) {
    sendStatusWithIsOnline(true, email);
}

void QBOnlineStatusManager::sendOfflineWithAccount(const QString& email) {
    sendStatusWithIsOnline(false, email);
}

// On a false return done is never called. The lookups all come before the first change of state,
// so a failed one leaves the remembered address alone.
bool QBOnlineStatusManager::sendStatusWithIsOnline(bool online, const QString& email,
                                                   std::function<void(bool)> done) {
    const AccountPtr account = m_deps.accountWithEmail ? m_deps.accountWithEmail(email) : nullptr;
    const std::shared_ptr<QBIMAccountData> data =
        account && m_deps.sdk ? m_deps.sdk->dataForAccount(account) : nullptr;
    if (!data) {
        QB_LOG_INFO("im", "no online report: the IM engine does not know the account");
        return false;
    }
    const std::shared_ptr<QBIMMessageSender> sender = data->imMessageSender();
    if (!sender) {
        return false;
    }
    if (online && QBString::qb_isSameAddress(m_onlineAddress, account->email())) {
        QB_LOG_INFO("im", "no online report: this sign-in reported it already");
        return false;
    }
    // The address is remembered when the report is handed over, not when it is acknowledged, so a
    // second request made in between is dropped too. An offline report clears it only for the same
    // address.
    if (online) {
        m_onlineAddress = account->email();
    } else if (QBString::qb_isSameAddress(m_onlineAddress, account->email())) {
        m_onlineAddress.clear();
    }
    // Tells a late failure from a current one: after online (1), offline (2) and online again (3),
    // a failure of report 1 no longer matches the counter and must not clear the address that
    // report 3 set.
    const quint64 report = ++m_lastReport;
    auto model = QBIMDataModel::create<QBIMClientStateModel>();
    model->setEmail(account->email());
    // One installation id fills both the client id and the device id; without settings both are
    // empty.
    const QString installation = m_deps.settings ? m_deps.settings->clientId() : QString();
    model->setClientId(installation);
    model->setDeviceId(installation);
    model->setClientType(kClientType);
    model->setStatus(online ? kStatusOnline : kStatusOffline);
    model->setVersion(fetchVerion());
    const std::weak_ptr<QBOnlineStatusManager*> weak = m_self;
    sender->sendSysCommand(
        model,
        [done] {
            if (done) done(true);
        },
        [weak, done, online, report](const QBError& error) {
            const auto self = weak.lock();
            if (self && online && (*self)->m_lastReport == report) {
                // Not sent: a later ask of this sign-in reports it.
                QB_LOG_INFO("im", "online report not sent: {}", error.text());
                (*self)->m_onlineAddress.clear();
            }
            // Outside the check above, so the caller hears of the failure even when the manager is
            // gone.
            if (done) {
                done(false);
            }
        });
    return true;
}

QString QBOnlineStatusManager::fetchVerion() {
    return QBUserEndpoints::shortVersion();
}
