#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "foundation/QBError.h"

// The system credential store (the freedesktop Secret Service, e.g. GNOME Keyring or KWallet,
// through QtKeychain). Without a Secret Service writePassword, readPassword and deletePassword
// fail with kNoSecretService: mail passwords are then not remembered (canRememberPasswords).
//
// The device user's secrets alone (writeDeviceSecret and its siblings) have a fallback: without
// a Secret Service they are kept in kFallbackFileName in the fallback folder, a file only the
// user can read (QBCredentialFile), so that the installation keeps its identity at the server.
// Once a Secret Service runs again they move back into it and the file goes away.
//
// Calls are synchronous for the caller: each runs as a QtKeychain job on the store's own worker
// thread (one per process, with its own event loop) while the caller waits up to the deadline.
// The caller's thread runs no events meanwhile, so nothing re-enters it. A job that outlives its
// deadline finishes on the worker and its result is dropped. Needs a QCoreApplication; must not
// be called while holding a database queue.
//
// Every QtKeychain job of the process should go through this class: QtKeychain runs its jobs one
// at a time through a queue that lives on the thread of the first job.
class QBCredentialStore {
public:
    static inline const QString kErrorDomain = QStringLiteral("com.quillbox.error.credentials");
    static inline const QString kServiceName = QStringLiteral("Quillbox");
    // The service the process's entries are kept under: kServiceName, with the profile's name
    // added for a named profile (QBProfile), so two profiles never share a secret.
    static QString serviceName();
    // The bus name of the freedesktop Secret Service.
    static inline const QString kSecretServiceName = QStringLiteral("org.freedesktop.secrets");
    enum ErrorCode {
        kNoSecretService = 1,
        kEntryNotFound = 2,
        kAccessDenied = 3,
        kTimedOut = 4,
        kFailed = 5,
        kUnavailable = 6,  // no application object, or the process is shutting down
    };
    // Writes an error of this domain into error, when the caller asked for one (not null).
    static void setError(QBError* error, ErrorCode code, const QString& text);
    // A locked keyring asks the user to unlock it; leave time for that.
    static constexpr std::chrono::milliseconds kDefaultDeadline = std::chrono::seconds(30);
    // Where the device user's secrets are kept without a Secret Service, in the fallback folder.
    static inline const QString kFallbackFileName = QStringLiteral("device-credentials.json");
    // The localized text telling why passwords are not remembered (no Secret Service).
    static inline const QString kCannotRememberPasswordsKey =
        QStringLiteral("PM_Login_NoKeyringToRememberPassword");

    // A store whose device secrets fall back to a file in fallbackFolder; none without a folder.
    explicit QBCredentialStore(QString fallbackFolder = {});
    virtual ~QBCredentialStore();
    QBCredentialStore(const QBCredentialStore&) = delete;
    QBCredentialStore& operator=(const QBCredentialStore&) = delete;

    // The process's store; its fallback folder is the application data folder.
    static std::shared_ptr<QBCredentialStore> shared();

    // Stores (or replaces) the secret of a key.
    virtual bool writePassword(const QString& service, const QString& key, const QString& secret,
                               QBError* error = nullptr);
    // The secret of a key; empty (no value) on failure, with kEntryNotFound when there is none.
    virtual std::optional<QString> readPassword(const QString& service, const QString& key,
                                                QBError* error = nullptr);
    // Removes the secret of a key; removing a key that has none succeeds.
    virtual bool deletePassword(const QString& service, const QString& key,
                                QBError* error = nullptr);

    // The device user's secrets: like the three calls above, but kept in the fallback file
    // when no Secret Service runs (one warning in the log says so, never the secret). A secret
    // found in the file is moved into the Secret Service as soon as one runs. Other keyring
    // failures (refused, timed out) never fall back.
    bool writeDeviceSecret(const QString& service, const QString& key, const QString& secret,
                           QBError* error = nullptr);
    std::optional<QString> readDeviceSecret(const QString& service, const QString& key,
                                            QBError* error = nullptr);
    // Removes the secret from the Secret Service and from the file.
    bool deleteDeviceSecret(const QString& service, const QString& key, QBError* error = nullptr);
    // The fallback file's path; empty when this store has no fallback folder.
    QString fallbackFilePath() const;

    // Whether passwords can be remembered: only in a Secret Service, never in a file. The login
    // page offers "remember password" only then, and otherwise shows
    // cannotRememberPasswordsReason().
    virtual bool canRememberPasswords();
    static QString cannotRememberPasswordsReason();

    // Whether a Secret Service runs (or can be started) on the session bus.
    static bool isSecretServiceAvailable();

    std::chrono::milliseconds deadline() const { return m_deadline; }
    void setDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }

private:
    void logFallbackOnce();

    std::chrono::milliseconds m_deadline = kDefaultDeadline;
    QString m_fallbackFolder;
    std::atomic<bool> m_loggedFallback{false};
};
