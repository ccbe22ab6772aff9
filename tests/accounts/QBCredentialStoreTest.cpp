/*
 * Checks that the password calls of QBCredentialStore fail in the same recognisable way when no
 * Secret Service can be reached. The session bus is first pointed at nothing, then write, read and
 * delete run through one table of cases, and each must return failure with the same error domain,
 * code and a text that mentions the keyring.
 */
#include <gtest/gtest.h>

#include "accounts/CredentialTestSupport.h"
#include "storage/QBCredentialStore.h"

namespace {

TEST(QBCredentialStoreTest, WithoutASecretServiceEveryCallFailsClearly) {
    QBCredentialTest::useABusThatIsNotThere();
    ASSERT_FALSE(QBCredentialStore::isSecretServiceAvailable());
    QBCredentialStore store;
    struct Case {
        const char* name;
        // Gives the three calls one shape, where true means success; the read case turns its
        // optional result into a bool with has_value().
        std::function<bool(QBError*)> call;
    };
    const Case cases[] = {
        {"write",
         [&](QBError* e) {
             return store.writePassword(QBCredentialStore::kServiceName, QStringLiteral("a@x.com"),
                                        QStringLiteral("secret"), e);
         }},
        {"read",
         [&](QBError* e) {
             return store
                 .readPassword(QBCredentialStore::kServiceName, QStringLiteral("a@x.com"), e)
                 .has_value();
         }},
        {"delete",
         [&](QBError* e) {
             return store.deletePassword(QBCredentialStore::kServiceName, QStringLiteral("a@x.com"),
                                         e);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new error for each case, so a code left by an earlier call cannot satisfy the checks.
        QBError error;
        EXPECT_FALSE(c.call(&error));
        EXPECT_EQ(error.domain(), QBCredentialStore::kErrorDomain);
        EXPECT_EQ(error.code(), QBCredentialStore::kNoSecretService);
        EXPECT_TRUE(error.text().contains(QStringLiteral("keyring")));
    }
}

}  // namespace
