#pragma once

#include "mail/QBMailLoginCheck.h"

class QBMailProviderPool;

// The sign-in's IMAP login over a new mail provider for the account; a provider that logged in
// is kept in the pool for that account, in place of any earlier one.
class QBMailProviderLoginCheck : public QBMailLoginCheck {
public:
    // The pool must outlive the check; by default the process's pool.
    explicit QBMailProviderLoginCheck(QBMailProviderPool& pool);
    QBMailProviderLoginCheck();

    void checkLogin(const std::shared_ptr<QBAccount>& account, Done success,
                    Failure failure) override;

private:
    QBMailProviderPool& m_pool;
};
