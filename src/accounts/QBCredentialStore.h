#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include "foundation/QBError.h"

// The system credential store (the freedesktop Secret Service, e.g. GNOME Keyring or KWallet,
// through QtKeychain). Secrets never fall back to a plain-text file: without a Secret Service
// every call fails with kNoSecretService.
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
    // A locked keyring asks the user to unlock it; leave time for that.
    static constexpr std::chrono::milliseconds kDefaultDeadline = std::chrono::seconds(30);

    QBCredentialStore();
    virtual ~QBCredentialStore();
    QBCredentialStore(const QBCredentialStore&) = delete;
    QBCredentialStore& operator=(const QBCredentialStore&) = delete;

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

    // Whether a Secret Service runs (or can be started) on the session bus.
    static bool isSecretServiceAvailable();

    std::chrono::milliseconds deadline() const { return m_deadline; }
    void setDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }

private:
    std::chrono::milliseconds m_deadline = kDefaultDeadline;
};
