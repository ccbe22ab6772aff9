#include "mail/QBMailProviderLoginCheck.h"

#include "model/accounts/QBAccount.h"
#include "foundation/QBMainThread.h"
#include "mail/QBMailProviderPool.h"
#include "mail/QBMailProviderProtocol.h"

QBMailProviderLoginCheck::QBMailProviderLoginCheck(QBMailProviderPool& pool) : m_pool(pool) {}

QBMailProviderLoginCheck::QBMailProviderLoginCheck()
    : QBMailProviderLoginCheck(QBMailProviderPool::shared()) {}

void QBMailProviderLoginCheck::checkLogin(const std::shared_ptr<QBAccount>& account, Done success,
                                          Failure failure) {
    auto provider = QBMailProviderPool::createProviderWithAccount(account);
    if (!provider) {
        failure(QBMailError::make(QBMailError::kInvalidArgument,
                                  QStringLiteral("No account to log in with")));
        return;
    }
    // The answer comes on a thread of the provider's own pool, where the provider must not be
    // let go (its destructor waits for that pool). The callbacks share one hold on it, and the
    // answer hands that hold to the main thread, which lets go of it there; by then a provider
    // that logged in is also held by the pool.
    auto hold = std::make_shared<QBMailProviderPool::Provider>(provider);
    const auto releaseOnMain = [](const std::shared_ptr<QBMailProviderPool::Provider>& held) {
        QBMainThread::runOnMain([provider = std::move(*held)] {});
    };
    provider->loginSuccess(
        [this, account, hold, releaseOnMain, success = std::move(success)] {
            m_pool.updateProvider(*hold, *account);
            releaseOnMain(hold);
            success();
        },
        [hold, releaseOnMain, failure = std::move(failure)](const QBError& error) {
            releaseOnMain(hold);
            failure(error);
        });
}
