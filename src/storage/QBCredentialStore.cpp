/*
 * Keeps secrets in the system keyring and, for device secrets only, in a private file when there
 * is no keyring. The password calls end in runJob, which posts a QtKeychain job to one worker
 * thread and blocks the caller until the job answers or the deadline passes. The device calls
 * build on them and on QBCredentialFile: the error code kNoSecretService, and no other failure,
 * sends a write to the file. A later read moves such a secret into the keyring once one is
 * running.
 */
#include "storage/QBCredentialStore.h"

#include "foundation/QBProfile.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBPathHelper.h"
#include "foundation/QBString.h"
#include "foundation/QBWorkerThread.h"
#include "storage/QBCredentialFile.h"

namespace {

const QString kWorkerName = QStringLiteral("quillbox.credentials");

// The one thread on which QtKeychain jobs run.
QBWorkerThread& worker() {
    // Created on the first call and shared by all stores, so their jobs start on the same thread.
    static QBWorkerThread thread(kWorkerName);
    return thread;
}

// What the caller waits for; shared with the job so a late answer has somewhere to go.
struct Pending {
    std::mutex mutex;
    std::condition_variable condition;
    // error, errorString and data mean something only once finished is true; mutex guards all
    // four.
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QByteArray data;
};

enum class Operation { Read, Write, Delete };

const char* operationName(Operation operation) {
    switch (operation) {
        case Operation::Read:
            return "read";
        case Operation::Write:
            return "write";
        case Operation::Delete:
            return "delete";
    }
    return "use";
}

// The caller uses the result without a null check, so a new Operation needs its own case here. The
// secret matters to Write alone.
QKeychain::Job* makeJob(Operation operation, const QString& service, const QByteArray& secret) {
    switch (operation) {
        case Operation::Read:
            return new QKeychain::ReadPasswordJob(service);
        case Operation::Write: {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setTextData(QString::fromUtf8(secret));
            return job;
        }
        case Operation::Delete:
            return new QKeychain::DeletePasswordJob(service);
    }
    return nullptr;
}

// Runs one job on the worker and waits for it; false with an error on any failure.
bool runJob(Operation operation, const QString& service, const QString& key,
            const QByteArray& secret, std::chrono::milliseconds deadline, QByteArray* data,
            QBError* error) {
    // The job would need this very thread to run, so waiting here could only end at the deadline.
    if (worker().isCurrentThread()) {
        QBCredentialStore::setError(
            error, QBCredentialStore::kUnavailable,
            QStringLiteral("The credential store cannot wait on its own thread"));
        return false;
    }
    if (!QBCredentialStore::isSecretServiceAvailable()) {
        static std::atomic<bool> logged{false};
        // exchange returns the old value, so the first caller sees false and logs, and later ones
        // see true, even when several threads arrive together.
        if (!logged.exchange(true)) {
            QB_LOG_WARN("app",
                        "No Secret Service on the session bus: mail passwords are not remembered");
        }
        QBCredentialStore::setError(
            error, QBCredentialStore::kNoSecretService,
            QStringLiteral("No system keyring is running (no Secret Service on the session "
                           "bus), so the password cannot be kept"));
        return false;
    }
    auto pending = std::make_shared<Pending>();
    // Everything is captured by value: after a timeout the caller has returned and its references
    // are gone, while the job may still run.
    const bool posted = worker().post([operation, service, key, secret, pending] {
        QKeychain::Job* job = makeJob(operation, service, secret);
        job->setAutoDelete(true);
        // Secrets never go to a plain-text settings file instead.
        job->setInsecureFallback(false);
        job->setKey(key);
        // Connecting before start means an answer cannot be missed; with job as context, the slot
        // runs on the worker and the connection goes away with the job.
        QObject::connect(job, &QKeychain::Job::finished, job, [pending](QKeychain::Job* done) {
            std::lock_guard lock(pending->mutex);
            pending->error = done->error();
            pending->errorString = done->errorString();
            // The cast is null for write and delete jobs, which leaves data empty.
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) {
                pending->data = read->binaryData();
            }
            pending->finished = true;
            pending->condition.notify_all();
        });
        job->start();
    });
    if (!posted) {
        QBCredentialStore::setError(error, QBCredentialStore::kUnavailable,
                                    QStringLiteral("The credential store is not available"));
        return false;
    }
    std::unique_lock lock(pending->mutex);
    // The predicate covers an answer that came before the wait began, as well as spurious
    // wake-ups. Giving up does not cancel the job: a write reported as timed out may still reach
    // the keyring.
    if (!pending->condition.wait_for(lock, deadline, [&] { return pending->finished; })) {
        QB_LOG_WARN("app", "The system keyring did not answer a {} in time",
                    operationName(operation));
        QBCredentialStore::setError(error, QBCredentialStore::kTimedOut,
                                    QStringLiteral("The system keyring did not answer in time"));
        return false;
    }
    switch (pending->error) {
        case QKeychain::NoError:
            if (data) {
                *data = pending->data;
            }
            return true;
        case QKeychain::EntryNotFound:
            // The goal of a delete is already met when there is no entry; QBCredentialFile::remove
            // treats a missing key the same way.
            if (operation == Operation::Delete) {
                return true;
            }
            QBCredentialStore::setError(error, QBCredentialStore::kEntryNotFound,
                                        QStringLiteral("No password is stored for this account"));
            return false;
        case QKeychain::AccessDenied:
        case QKeychain::AccessDeniedByUser:
            QBCredentialStore::setError(
                error, QBCredentialStore::kAccessDenied,
                QStringLiteral("The system keyring refused access: %1").arg(pending->errorString));
            break;
        // Gives the same code as the missing service above, so the device calls fall back to the
        // file in this case too.
        case QKeychain::NoBackendAvailable:
            QBCredentialStore::setError(
                error, QBCredentialStore::kNoSecretService,
                QStringLiteral("No system keyring is available: %1").arg(pending->errorString));
            break;
        default:
            QBCredentialStore::setError(
                error, QBCredentialStore::kFailed,
                QStringLiteral("The system keyring failed: %1").arg(pending->errorString));
            break;
    }
    QB_LOG_WARN("app", "Keyring {} failed: {}", operationName(operation), pending->errorString);
    return false;
}
}  // namespace

QBCredentialStore::QBCredentialStore(QString fallbackFolder)
    : m_fallbackFolder(std::move(fallbackFolder)) {}
QBCredentialStore::~QBCredentialStore() = default;

std::shared_ptr<QBCredentialStore> QBCredentialStore::shared() {
    static const auto instance = std::make_shared<QBCredentialStore>(QBPathHelper::documentDir());
    return instance;
}

bool QBCredentialStore::isSecretServiceAvailable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        return false;
    }
    QDBusConnectionInterface* interface = bus.interface();
    // A registered service is running now; an activatable one is started by the bus on first use,
    // so either will do. An invalid reply counts as no.
    const QDBusReply<bool> registered = interface->isServiceRegistered(kSecretServiceName);
    if (registered.isValid() && registered.value()) {
        return true;
    }
    const QDBusReply<QStringList> activatable = interface->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kSecretServiceName);
}

bool QBCredentialStore::writePassword(const QString& service, const QString& key,
                                      const QString& secret, QBError* error) {
    return runJob(Operation::Write, service, key, secret.toUtf8(), m_deadline, nullptr, error);
}

std::optional<QString> QBCredentialStore::readPassword(const QString& service, const QString& key,
                                                       QBError* error) {
    QByteArray data;
    if (!runJob(Operation::Read, service, key, {}, m_deadline, &data, error)) {
        return std::nullopt;
    }
    // An empty secret is still a secret, not "none".
    return QBString::orEmpty(QString::fromUtf8(data));
}

bool QBCredentialStore::deletePassword(const QString& service, const QString& key, QBError* error) {
    return runJob(Operation::Delete, service, key, {}, m_deadline, nullptr, error);
}

QString QBCredentialStore::fallbackFilePath() const {
    // With no folder the path is empty, which the device calls take as having no fallback, and
    // they skip the file.
    return m_fallbackFolder.isEmpty() ? QString()
                                      : QDir(m_fallbackFolder).filePath(kFallbackFileName);
}

void QBCredentialStore::logFallbackOnce() {
    if (!m_loggedFallback.exchange(true)) {
        QB_LOG_WARN("app",
                    "No Secret Service: the device user's credentials are kept in {}, readable by "
                    "this user only",
                    fallbackFilePath());
    }
}

bool QBCredentialStore::writeDeviceSecret(const QString& service, const QString& key,
                                          const QString& secret, QBError* error) {
    const QString path = fallbackFilePath();
    QBError keyringError;
    if (writePassword(service, key, secret, &keyringError)) {
        // A copy left from a run without a keyring must not outlive the keyring's.
        QBError fileError;
        // The removal matters because readDeviceSecret looks at the file first: an old value left
        // there would be returned by the next read and written over the new one in the keyring.
        if (!path.isEmpty() && !QBCredentialFile(path).remove(service, key, &fileError)) {
            QB_LOG_WARN("app", "An older copy of a device secret could not be removed: {}",
                        fileError.text());
        }
        return true;
    }
    // A refusal or a timeout ends here with the keyring's error instead of putting the secret into
    // the file.
    if (keyringError.code() != kNoSecretService || path.isEmpty()) {
        if (error) {
            *error = keyringError;
        }
        return false;
    }
    logFallbackOnce();
    return QBCredentialFile(path).write(service, key, secret, error);
}

std::optional<QString> QBCredentialStore::readDeviceSecret(const QString& service,
                                                           const QString& key, QBError* error) {
    const QString path = fallbackFilePath();
    QBError fileError;
    if (!path.isEmpty()) {
        // Only a run without a keyring writes the file, so a secret there is the newest one.
        const QBCredentialFile file(path);
        const std::optional<QString> kept = file.read(service, key, &fileError);
        if (kept) {
            QBError keyringError;
            // The keyring write comes before the file removal, so an interruption between them
            // leaves two copies rather than none. If the removal fails, the next read finds the
            // secret again and repeats the move.
            if (writePassword(service, key, *kept, &keyringError)) {
                if (file.remove(service, key, &fileError)) {
                    QB_LOG_INFO("app", "Moved the device user's credentials into the keyring");
                } else {
                    QB_LOG_WARN("app", "A device secret moved into the keyring stays in {}: {}",
                                path, fileError.text());
                }
            } else if (keyringError.code() == kNoSecretService) {
                logFallbackOnce();
            }
            return kept;
        }
    }
    QBError keyringError;
    std::optional<QString> secret = readPassword(service, key, &keyringError);
    // With a malformed file and no keyring the caller gets the file's kFailed; with a key merely
    // absent from the file and no keyring it gets kNoSecretService. Other keyring errors win over
    // the file's.
    if (!secret && error) {
        // A broken file says more than a keyring that is not there.
        const bool fileBroken = fileError.code() == kFailed;
        *error = fileBroken && keyringError.code() == kNoSecretService ? fileError : keyringError;
    }
    return secret;
}

bool QBCredentialStore::deleteDeviceSecret(const QString& service, const QString& key,
                                           QBError* error) {
    QBError keyringError;
    // Without a keyring there is nothing in it to delete, so kNoSecretService counts as removed.
    bool removed =
        deletePassword(service, key, &keyringError) || keyringError.code() == kNoSecretService;
    if (!removed && error) {
        *error = keyringError;
    }
    const QString path = fallbackFilePath();
    QBError fileError;
    // The file copy is tried even when the keyring failed. The result is true only if both places
    // succeeded, and the keyring's error takes precedence over the file's.
    if (!path.isEmpty() && !QBCredentialFile(path).remove(service, key, &fileError)) {
        if (removed && error) {
            *error = fileError;
        }
        removed = false;
    }
    return removed;
}

// Asks about the keyring alone, because writePassword has no file fallback, unlike
// writeDeviceSecret.
bool QBCredentialStore::canRememberPasswords() {
    return isSecretServiceAvailable();
}

QString QBCredentialStore::cannotRememberPasswordsReason() {
    return QBLocalized(kCannotRememberPasswordsKey);
}

QString QBCredentialStore::serviceName() {
    return QBProfile::suffixed(kServiceName);
}

// Callers may pass null when they do not need the reason; otherwise an earlier error is
// overwritten.
void QBCredentialStore::setError(QBError* error, ErrorCode code, const QString& text) {
    if (error) {
        *error = QBError(kErrorDomain, code, text);
    }
}
