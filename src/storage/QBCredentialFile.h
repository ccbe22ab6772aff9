#pragma once

#include <QString>

#include <optional>

#include "foundation/QBError.h"

// A file of secrets that only its owner can read: a JSON object {service: {key: secret}} kept
// with mode 0600. The credential store keeps the device user's secrets here when no Secret
// Service runs (see QBCredentialStore::writeDeviceSecret).
//
// Every change replaces the whole file: a new file is created with mode 0600 from the start
// (never readable by others, not even while it is written), synced, and renamed over the old
// one. The file goes away with its last secret. A file that is not a JSON object is never
// overwritten: the next change moves it aside (name + kUnreadableSuffix) and starts afresh.
// Safe from any thread; changes within the process are serialised.
//
// Errors are of QBCredentialStore::kErrorDomain: kEntryNotFound when a key has no secret,
// kFailed when the file cannot be read or written.
class QBCredentialFile {
public:
    static inline const QString kUnreadableSuffix = QStringLiteral(".unreadable");

    explicit QBCredentialFile(QString path);

    const QString& path() const { return m_path; }
    bool exists() const;

    // The secret of a key; no value when there is none or the file cannot be read.
    std::optional<QString> read(const QString& service, const QString& key,
                                QBError* error = nullptr) const;
    // Stores (or replaces) the secret of a key.
    bool write(const QString& service, const QString& key, const QString& secret,
               QBError* error = nullptr) const;
    // Removes the secret of a key; removing one that is not there succeeds.
    bool remove(const QString& service, const QString& key, QBError* error = nullptr) const;

private:
    QString m_path;
};
