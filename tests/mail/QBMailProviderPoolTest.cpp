// The pool keeps one provider per account, also when several threads ask at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "model/accounts/QBAccount.h"
#include "mail/QBGmailProvider.h"
#include "mail/QBIMAPProvider.h"
#include "mail/QBMailProviderPool.h"

namespace {

// With the default id 0, accounts are told apart by address: carol and ann both have id 0 and must
// not match.
std::shared_ptr<QBAccount> account(const char* email, qint64 id = 0, quint64 type = 0,
                                   quint64 authType = 0) {
    auto result = std::make_shared<QBAccount>();
    result->setEmail(QString::fromUtf8(email));
    result->setAccountId(id);
    result->setType(type);
    result->setAuthType(authType);
    return result;
}

TEST(QBMailProviderPoolTest, OneProviderPerAccount) {
    QBMailProviderPool pool;
    const auto ann = pool.providerForAccount(account("ann@example.com"));
    ASSERT_NE(ann, nullptr);
    // The same address in another account object, and the same row id under another address.
    EXPECT_EQ(pool.providerForAccount(account("ann@example.com")), ann);
    const auto stored = pool.providerForAccount(account("bob@example.com", 7));
    EXPECT_EQ(pool.providerForAccount(account("robert@example.com", 7)), stored);
    EXPECT_NE(stored, ann);
    // Four requests came from two accounts, ann and the one with id 7, so the pool holds two
    // providers.
    EXPECT_EQ(pool.proviers().size(), 2);

    EXPECT_EQ(pool.findProvierWithAccount(*account("ann@example.com")), ann);
    // The find method only searches and gives null for an unknown account, where
    // providerForAccount would create a provider.
    EXPECT_EQ(pool.findProvierWithAccount(*account("carol@example.com")), nullptr);
    EXPECT_EQ(pool.providerForAccount(nullptr), nullptr);
}

TEST(QBMailProviderPoolTest, ThreadsAskingAtOnceGetTheSameProvider) {
    QBMailProviderPool pool;
    constexpr int kThreads = 8;
    // Sized in advance, so each thread writes to a slot of its own and the vector itself needs no
    // lock.
    std::vector<QBMailProviderPool::Provider> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop changes it while threads run. Each
        // thread builds its own account object, so the match has to be by address.
        threads.emplace_back(
            [&pool, &seen, i] { seen[i] = pool.providerForAccount(account("ann@example.com")); });
    }
    // Joining makes the slots readable here, and destroying a thread that was not joined would end
    // the program.
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& provider : seen) {
        EXPECT_EQ(provider, seen.front());
    }
    // Equal pointers would not reveal a second provider left in the list, so the size is checked
    // too.
    EXPECT_EQ(pool.proviers().size(), 1);
}

TEST(QBMailProviderPoolTest, UpdateReplacesInPlaceOrAppends) {
    QBMailProviderPool pool;
    const auto ann = pool.providerForAccount(account("ann@example.com"));
    const auto bob = pool.providerForAccount(account("bob@example.com"));

    // The new provider starts outside the pool. updateProvider then puts it at ann's index 0, and
    // bob has to stay at 1.
    const auto newAnn = QBMailProviderPool::createProviderWithAccount(account("ann@example.com"));
    pool.updateProvider(newAnn, *newAnn->account());
    ASSERT_EQ(pool.proviers().size(), 2);
    EXPECT_EQ(pool.proviers().at(0), newAnn);
    EXPECT_EQ(pool.proviers().at(1), bob);
    EXPECT_NE(newAnn, ann);

    // A null provider must neither replace nor remove the entry of the account it is passed with.
    pool.updateProvider(nullptr, *account("bob@example.com"));
    EXPECT_EQ(pool.proviers().at(1), bob);

    const auto carol = QBMailProviderPool::createProviderWithAccount(account("carol@example.com"));
    pool.updateProvider(carol, *carol->account());
    ASSERT_EQ(pool.proviers().size(), 3);
    EXPECT_EQ(pool.proviers().at(2), carol);
}

TEST(QBMailProviderPoolTest, NewProvidersServeTheirAccountAndAreNotPooled) {
    QBMailProviderPool pool;
    struct Case {
        quint64 type;
        quint64 authType;
        bool oauth;
    };
    // Only Google accounts that sign in with OAuth get the token-refreshing provider.
    for (const Case c : {Case{0, 0, false}, Case{11, 0, false}, Case{11, 1, true},
                         Case{0, 1, false}, Case{3, 0, false}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " auth " << c.authType);
        const auto owner = account("ann@example.com", 0, c.type, c.authType);
        const auto provider = QBMailProviderPool::createProviderWithAccount(owner);
        ASSERT_NE(provider, nullptr);
        // This covers the OAuth case as well, so QBGmailProvider has to remain a QBIMAPProvider.
        EXPECT_NE(std::dynamic_pointer_cast<QBIMAPProvider>(provider), nullptr);
        // Only type 11 with auth 1 expects true; 11 with 0 and 0 with 1 each lack one half of the
        // condition.
        EXPECT_EQ(std::dynamic_pointer_cast<QBGmailProvider>(provider) != nullptr, c.oauth);
        EXPECT_EQ(provider->account(), owner);
    }
    EXPECT_TRUE(pool.proviers().isEmpty());
}

}  // namespace
