#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QBAccount;
class QBAppSetting;
class QuillboxIMSDK;

// Tells the user's other clients that this one came online or went offline: a client-state
// system message on the account's own system topic, published through the account's sender.
// An account that was never added to the IM engine has no sender, so nothing goes out for it;
// an account removed at logout keeps its sender, so its offline report still goes out.
//
// Online goes out once per sign-in, for the signed-in account only: the sign-in, the
// conversation list and the start-up sequence all ask for it, and a second ask for the address
// already reported online is dropped until an offline report for it went out (sign-out, sleep).
// A report the broker did not take counts as not sent: the next ask sends one.
//
// The report at start (sendAllAccountOnline) may be asked for before the engine has an account
// (the shell asks once the device user is known, the login adds the account later): it then
// waits until the engine runs with an account. Its date is stored only once a report was
// acknowledged by the broker, so the date never claims a report that did not go out.
//
// Main thread only.
class QBOnlineStatusManager {
public:
    using AccountPtr = std::shared_ptr<QBAccount>;

    static constexpr quint64 kClientType = 3;
    static constexpr quint64 kStatusOnline = 0;
    static constexpr quint64 kStatusOffline = 1;

    // Where the manager finds accounts, the engine and the installation's settings.
    struct Dependencies {
        QuillboxIMSDK* sdk = nullptr;
        // Not owned; must outlive the manager.
        QBAppSetting* settings = nullptr;
        // Every stored account; the stored account of an address; the signed-in account.
        std::function<QList<AccountPtr>()> allAccounts;
        std::function<AccountPtr(const QString& email)> accountWithEmail;
        std::function<AccountPtr()> currentAccount;
    };

    // Over the shared engine, settings, account manager and user manager.
    static QBOnlineStatusManager& sharedManager();

    explicit QBOnlineStatusManager(Dependencies dependencies);
    ~QBOnlineStatusManager();

    QBOnlineStatusManager(const QBOnlineStatusManager&) = delete;
    QBOnlineStatusManager& operator=(const QBOnlineStatusManager&) = delete;

    // Online for the signed-in account (never for another stored one, which may have signed
    // out); waits until the engine runs with an account when it does not yet.
    void sendAllAccountOnline();
    void sendOnlineWithAccount(const QString& email);
    void sendOfflineWithAccount(const QString& email);
    // Returns whether the report was handed to a sender (not when this address was reported
    // online already in this sign-in); done (optional) hears whether the broker acknowledged
    // it.
    bool sendStatusWithIsOnline(bool online, const QString& email,
                                std::function<void(bool published)> done = {});
    // The application's short version string.
    static QString fetchVerion();

    bool isWaitingForAccount() const { return m_waitingForAccount; }

private:
    void sendAllNow();

    Dependencies m_deps;
    bool m_waitingForAccount = false;
    // The address reported online since its last offline report; empty: none.
    QString m_onlineAddress;
    // Counts reports: a failed online report forgets the address only while it is the last.
    quint64 m_lastReport = 0;
    // Handed weakly to the engine's and the broker's callbacks.
    const std::shared_ptr<QBOnlineStatusManager*> m_self;
};
