#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

#include "model/accounts/QBAccount.h"
#include "foundation/QBError.h"
#include "mail/QBMailProviderProtocol.h"

namespace QBMailTest {

inline const QString kUser = QStringLiteral("alice@example.test");
inline const QString kPassword = QStringLiteral("open sesame");

// An account of the test user with the given servers.
std::shared_ptr<QBAccount> makeAccount(const QString& host, int imapPort, quint64 imapSsl,
                                       int smtpPort = 0, quint64 smtpSsl = 0,
                                       const QString& password = kPassword);

// The one outcome of an operation: records every call of its blocks.
class Outcome {
public:
    QBMailProviderProtocol::Success success();
    QBMailProviderProtocol::Failure failure();
    QBMailProviderProtocol::UidsSuccess uidsSuccess();
    // Waits (with a deadline) for the first call.
    bool wait();
    int calls() const;
    bool succeeded() const;
    // The failure's error (the null error after a success).
    QBError error() const;
    QSet<quint64> uids() const;

private:
    void record(const QBError& error);

    mutable std::mutex m_mutex;
    int m_calls = 0;
    QBError m_error;
    QSet<quint64> m_uids;
};

// A small message from the test user.
QByteArray message(const QString& subject, const QString& to = QStringLiteral("bob@example.test"),
                   const QByteArray& extraHeader = {}, const QByteArray& body = "Hello there.\r\n");

}  // namespace QBMailTest
