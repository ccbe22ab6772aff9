// The OAuth mail provider without servers: what it makes of the account's token state at start,
// and that every operation fails, once, when there is no usable state.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "mail/QBGmailProvider.h"
#include "mail/QBMailFixtures.h"
#include "mail/QBMailTestSupport.h"
#include "mail/QBOAuthState.h"
#include "model/accounts/QBAccount.h"
#include "model/mail/QBMailAttachment.h"
#include "model/mail/QBMailBox.h"
#include "model/mail/QBMailModel.h"

namespace {

// Builds a Google account around the given token archive. It starts with password sign-in, so the
// provider's switch to kAuthOAuth can be observed.
std::shared_ptr<QBAccount> oauthAccount(const QByteArray& authData) {
    auto account = QBMailTest::makeAccount(QStringLiteral("localhost"), 1, 0);
    account->setType(QBAccount::kTypeGoogle);
    account->setAuthType(QBAccount::kAuthPassword);
    account->setAuthData(authData);
    return account;
}

// Constructing the provider splits the archive: access token to the password, refresh token to
// authSecret, and the rest stays in authData without either token.
TEST(QBGmailProviderTest, AnOldArchiveIsRewrittenWithoutItsSecretsAtStart) {
    const auto account = oauthAccount(mailFixture("oauth_state_full.bin"));
    int changes = 0;
    // The callback tells the owner that the account has changed and needs saving. It must receive
    // the same account object, not a copy.
    auto provider =
        std::make_shared<QBGmailProvider>(account, [&](const std::shared_ptr<QBAccount>& changed) {
            ++changes;
            EXPECT_EQ(changed, account);
        });
    // Checked right after construction with no wait, so the callback has to run inside the
    // constructor, and once.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(account->authType(), QBAccount::kAuthOAuth);
    EXPECT_EQ(account->password(), QStringLiteral("token-access-token"));
    // Both tokens must be gone from authData, since they now live in the password and authSecret.
    EXPECT_FALSE(account->authData().contains("refresh-secret-token"));
    EXPECT_FALSE(account->authData().contains("token-access-token"));
    EXPECT_TRUE(account->authSecret().contains(QStringLiteral("refresh-secret-token")));
    ASSERT_NE(provider->authState(), nullptr);

    // What was written back restores the same state.
    const auto again = oauthAccount(account->authData());
    // The state is spread over authData, password and authSecret, so all three are carried over
    // before the second provider is made.
    again->setPassword(account->password());
    again->setAuthSecret(account->authSecret());
    int laterChanges = 0;
    auto restored = std::make_shared<QBGmailProvider>(
        again, [&](const std::shared_ptr<QBAccount>&) { ++laterChanges; });
    // An account already in the split form is not reported as changed, so a normal start causes no
    // save.
    EXPECT_EQ(laterChanges, 0);
    ASSERT_NE(restored->authState(), nullptr);
    // The refresh token is no longer in authData, so it must have been joined from authSecret.
    EXPECT_EQ(restored->authState()->refreshToken(), QStringLiteral("refresh-secret-token"));
    EXPECT_EQ(again->password(), QStringLiteral("token-access-token"));
}

// When the archive holds an authorization but no token response, the access token is taken from
// the authorization.
TEST(QBGmailProviderTest, WithoutATokenResponseTheAuthorizationTokenIsThePassword) {
    const auto account = oauthAccount(mailFixture("oauth_state_authorization_only.bin"));
    auto provider = std::make_shared<QBGmailProvider>(account);
    EXPECT_EQ(account->password(), QStringLiteral("only-auth-access-token"));
}

// An archive that cannot be read leaves no state, and every operation listed below must then
// report kNoState through its failure callback.
TEST(QBGmailProviderTest, WithoutAUsableStateEveryOperationFailsOnce) {
    const auto account = oauthAccount("not an archive");
    // A left-over password shows that the provider empties it and does not go on using an outdated
    // token.
    account->setPassword(QStringLiteral("stale"));
    auto provider = std::make_shared<QBGmailProvider>(account);
    // Construction itself succeeds with a null state; the error appears when an operation is
    // started.
    EXPECT_EQ(provider->authState(), nullptr);
    EXPECT_TRUE(account->password().isEmpty());
    EXPECT_EQ(account->authType(), QBAccount::kAuthOAuth);

    QBMailBox inbox;
    inbox.setPath(QStringLiteral("INBOX"));
    // One mail, so that the flag and move calls do not pass an empty list, which could be refused
    // for a reason of its own.
    const QList<QBMailModel> mails = {QBMailModel()};
    using Run = std::function<void(QBMailTest::Outcome&)>;
    // The operations have differing success types. Where a value is handed over, a small lambda
    // drops it and calls the plain success callback, so one Outcome type serves them all.
    const QList<QPair<const char*, Run>> operations = {
        {"login", [&](auto& o) { provider->loginSuccess(o.success(), o.failure()); }},
        {"smtp connect", [&](auto& o) { provider->smtpConnect(o.success(), o.failure()); }},
        {"folders",
         [&](auto& o) { provider->getAllFolders([&o](auto&&) { o.success()(); }, o.failure()); }},
        {"folder info",
         [&](auto& o) {
             provider->getFolderInfo(
                 QStringLiteral("INBOX"), [&o](auto&&) { o.success()(); }, o.failure());
         }},
        {"by numbers",
         [&](auto& o) {
             provider->getMailsByNumbersInFolder(
                 inbox, 0, 1, 2, [&o](auto&&) { o.success()(); }, o.failure());
         }},
        {"by uids",
         [&](auto& o) {
             provider->getMailsByUidsInFolder(
                 inbox, 0, {1}, [&o](auto&&) { o.success()(); }, o.failure());
         }},
        {"full mail",
         [&](auto& o) {
             provider->getFullMailFolder(
                 inbox, 1, [&o](auto&&) { o.success()(); }, o.failure());
         }},
        {"attachment",
         [&](auto& o) {
             provider->getAttachmentData(
                 QBMailAttachment(), {}, [&o](auto&&) { o.success()(); }, o.failure());
         }},
        {"content",
         [&](auto& o) {
             provider->updateMailContent(
                 QBMailModel(), inbox, true, [&o](auto&&) { o.success()(); }, o.failure());
         }},
        {"flag", [&](auto& o) { provider->storeFlag(1, mails, 0, o.success(), o.failure()); }},
        {"move",
         [&](auto& o) {
             provider->moveMails(mails, QStringLiteral("INBOX"), QStringLiteral("Trash"),
                                 o.success(), o.failure());
         }},
        {"search",
         [&](auto& o) {
             provider->searchMailsWithFolder(QStringLiteral("INBOX"), 0, QStringLiteral("x"),
                                             o.uidsSuccess(), o.failure());
         }},
        {"send", [&](auto& o) { provider->sendEmailWithData("x", o.success(), o.failure()); }},
        {"append",
         [&](auto& o) {
             provider->appendMailWithData("x", QStringLiteral("Sent"), true, o.success(),
                                          o.failure());
         }},
    };
    for (const auto& [name, run] : operations) {
        SCOPED_TRACE(name);
        // A new Outcome for each operation keeps the call count from carrying over.
        QBMailTest::Outcome outcome;
        run(outcome);
        ASSERT_TRUE(outcome.wait());
        // Exactly one call, and it is the failure: neither silence nor a second report is
        // accepted.
        EXPECT_EQ(outcome.calls(), 1);
        EXPECT_FALSE(outcome.succeeded());
        EXPECT_EQ(outcome.error().domain(), QBOAuthTokenRefresh::kErrorDomain);
        EXPECT_EQ(outcome.error().code(), QBOAuthTokenRefresh::kNoState);
    }
}

}  // namespace
