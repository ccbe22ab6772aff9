#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "foundation/QBError.h"

class QBAccount;

// The one IMAP login that proves a mailbox at sign-in. The mail provider pool supplies it: it
// logs in over the account's settings and, on success, keeps the provider for the account.
class QBMailLoginCheck {
public:
    // The mail provider's errors; code 1 means the server could not be reached.
    static inline const QString kErrorDomain = QBError::kMailDomain;
    static constexpr int kConnectionErrorCode = 1;

    using Done = std::function<void()>;
    using Failure = std::function<void(const QBError&)>;

    virtual ~QBMailLoginCheck() = default;

    // Logs in with the account's address and password on the IMAP server of its settings.
    // Reports exactly once, on any thread; a failure gets the mail library's error unchanged.
    virtual void checkLogin(const std::shared_ptr<QBAccount>& account, Done success,
                            Failure failure) = 0;

    // Whether the error says the server could not be reached (a retry elsewhere may help).
    virtual bool isConnectionError(const QBError& error) const {
        return error.domain() == kErrorDomain && error.code() == kConnectionErrorCode;
    }
};
