#pragma once

#include <QHash>
#include <QPair>
#include <QString>

#include <mutex>

#include "storage/QBCredentialStore.h"

// A credential store kept in memory, for tests that must not touch the user's keyring. It can
// be told to fail like a machine without a Secret Service (with a fallback folder, device
// secrets then go to the fallback file as they would on such a machine), or like a keyring that
// runs but refuses (locked, its unlock prompt cancelled).
class MemoryCredentialStore : public QBCredentialStore {
public:
    explicit MemoryCredentialStore(QString fallbackFolder = {})
        : QBCredentialStore(std::move(fallbackFolder)) {}

    bool writePassword(const QString& service, const QString& key, const QString& secret,
                       QBError* error = nullptr) override {
        std::lock_guard lock(m_mutex);
        ++m_writes;
        if (failing(error)) {
            return false;
        }
        m_secrets.insert({service, key}, secret);
        return true;
    }

    std::optional<QString> readPassword(const QString& service, const QString& key,
                                        QBError* error = nullptr) override {
        std::lock_guard lock(m_mutex);
        ++m_reads;
        if (failing(error)) {
            return std::nullopt;
        }
        const auto it = m_secrets.constFind({service, key});
        if (it == m_secrets.constEnd()) {
            if (error) {
                *error = QBError(kErrorDomain, kEntryNotFound, QStringLiteral("not found"));
            }
            return std::nullopt;
        }
        return *it;
    }

    bool deletePassword(const QString& service, const QString& key,
                        QBError* error = nullptr) override {
        std::lock_guard lock(m_mutex);
        if (failing(error)) {
            return false;
        }
        m_secrets.remove({service, key});
        return true;
    }

    bool canRememberPasswords() override {
        std::lock_guard lock(m_mutex);
        return !m_unavailable;
    }

    void setUnavailable(bool unavailable) {
        std::lock_guard lock(m_mutex);
        m_unavailable = unavailable;
    }
    void setRefusing(bool refusing) {
        std::lock_guard lock(m_mutex);
        m_refusing = refusing;
    }
    std::optional<QString> peek(const QString& key) const {
        std::lock_guard lock(m_mutex);
        const auto it = m_secrets.constFind({kServiceName, key});
        return it == m_secrets.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    int writes() const {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }
    int reads() const {
        std::lock_guard lock(m_mutex);
        return m_reads;
    }

private:
    bool failing(QBError* error) const {
        if (m_unavailable && error) {
            *error = QBError(kErrorDomain, kNoSecretService, QStringLiteral("no keyring"));
        } else if (m_refusing && error) {
            *error = QBError(kErrorDomain, kAccessDenied, QStringLiteral("the keyring refused"));
        }
        return m_unavailable || m_refusing;
    }

    mutable std::mutex m_mutex;
    QHash<QPair<QString, QString>, QString> m_secrets;
    bool m_unavailable = false;
    bool m_refusing = false;
    int m_writes = 0;
    int m_reads = 0;
};
