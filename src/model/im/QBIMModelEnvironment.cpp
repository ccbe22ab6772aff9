/*
 * Keeps process-wide settings for the payload models in one object behind one mutex. Setters
 * replace values under the lock and getters return copies, so no caller holds a reference into the
 * shared state. Installed functions are copied out first and run after the lock is released.
 */
#include "model/im/QBIMModelEnvironment.h"

#include <mutex>

namespace {
struct Environment {
    std::mutex mutex;
    std::function<QString()> currentAccountEmail;
    QString publicBaseUrl;
    QString endpoint;
    QString accessKeyId;
    QBIMModelEnvironment::UrlSigner signer;
};

Environment& environment() {
    // Built on first use, and C++ makes that thread-safe, so even a setter run during static
    // initialization finds it ready.
    static Environment instance;
    return instance;
}
}  // namespace

void QBIMModelEnvironment::setCurrentAccountEmailProvider(std::function<QString()> provider) {
    std::lock_guard lock(environment().mutex);
    environment().currentAccountEmail = std::move(provider);
}

QString QBIMModelEnvironment::currentAccountEmail() {
    std::function<QString()> provider;
    {
        // Only the copy is made under the lock. A provider that calls back into this class would
        // otherwise deadlock, as std::mutex is not recursive.
        std::lock_guard lock(environment().mutex);
        provider = environment().currentAccountEmail;
    }
    return provider ? provider() : QString();
}

void QBIMModelEnvironment::setObjectStoreAddresses(const QString& publicBaseUrl,
                                                   const QString& endpoint) {
    std::lock_guard lock(environment().mutex);
    environment().publicBaseUrl = publicBaseUrl;
    environment().endpoint = endpoint;
}

QString QBIMModelEnvironment::objectStorePublicBaseUrl() {
    std::lock_guard lock(environment().mutex);
    return environment().publicBaseUrl;
}

QString QBIMModelEnvironment::objectStoreEndpoint() {
    std::lock_guard lock(environment().mutex);
    return environment().endpoint;
}

void QBIMModelEnvironment::setUrlSigner(const QString& accessKeyId, UrlSigner signer) {
    std::lock_guard lock(environment().mutex);
    environment().accessKeyId = accessKeyId;
    environment().signer = std::move(signer);
}

QString QBIMModelEnvironment::accessKeyId() {
    std::lock_guard lock(environment().mutex);
    return environment().accessKeyId;
}

bool QBIMModelEnvironment::hasUrlSigner() {
    std::lock_guard lock(environment().mutex);
    return static_cast<bool>(environment().signer);
}

QString QBIMModelEnvironment::signature(const QString& objectKey, bool thumbnail, qint64 expires) {
    UrlSigner signer;
    {
        std::lock_guard lock(environment().mutex);
        signer = environment().signer;
    }
    // Calling an empty std::function throws std::bad_function_call, hence the test.
    return signer ? signer(objectKey, thumbnail, expires) : QString();
}
