/*
 * Checks how a contact turns its head checksum, names and colour into avatar addresses and a drawn
 * placeholder, and that setup passes the deployment's domains on to the string and account
 * helpers. The fixture runs the real setup, then sets fixed store addresses and a signer whose
 * output can be read back. These settings are static and outlive a single contact, so they are
 * made before each test and cleared after it. The tests then build contacts and compare their
 * answers with the helpers' own results.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QUrl>
#include <QUrlQuery>

#include "accounts/QBAccountDeployment.h"
#include "model/accounts/QBAccount.h"
#include "contacts/QBAvatarHelper.h"
#include "contacts/QBContactsSetup.h"
#include "model/contacts/QBContactModel.h"
#include "foundation/QBColor.h"
#include "foundation/QBDeployment.h"
#include "foundation/QBString.h"
#include "model/im/QBIMModelEnvironment.h"

namespace {

// Contacts with the avatar helper installed the way the program starts.
class QBContactModelAvatarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The anonymous domain is given in mixed case on purpose: the last test expects it back in
        // lower case. The free mail entries are bare names without a suffix.
        QBContactsSetup::setup(QBDeployment(QJsonObject{
            {"anonymousDomain", "Anonymous.Quillbox.test"},
            {"operatorMailDomain", "hosted-mail.test"},
            {"corporateDomain", "operator-corp.test"},
            {"freeMailDomains", QJsonArray{"gmail", "qq"}},
        }));
        QBIMModelEnvironment::setObjectStoreAddresses(QStringLiteral("https://img.quillbox.test"),
                                                      QStringLiteral("https://oss.quillbox.test"));
        // The fake signature is just its inputs joined by bars, so a test can tell which key and
        // size were signed. A thumbnail of avatar/0123 gives "avatar/0123|1|" followed by the
        // expiry, and the full image gives "avatar/0123|0|" and the expiry.
        QBIMModelEnvironment::setUrlSigner(
            QStringLiteral("KEYID"), [](const QString& key, bool thumbnail, qint64 expires) {
                return QStringLiteral("%1|%2|%3").arg(key).arg(thumbnail).arg(expires);
            });
    }
    void TearDown() override {
        // An empty provider, signer and deployment replace what SetUp installed, so nothing set
        // here carries over into tests that run later in the same process.
        QBContactModel::setAvatarProvider({});
        QBIMModelEnvironment::setUrlSigner(QString(), {});
        QBIMModelEnvironment::setObjectStoreAddresses(QString(), QString());
        QBAccountDeployment::install({});
    }
};

TEST_F(QBContactModelAvatarTest, ContactsAnswerSignedAvatarAddresses) {
    QBContactModel contact;
    contact.setAccount(QStringLiteral("zhang@acme.com"));
    // An account alone is not enough for an address: without a head checksum both sizes answer a
    // null string.
    EXPECT_TRUE(contact.avatarUrl().isNull());
    EXPECT_TRUE(contact.largeHeadImageUrl().isNull());

    contact.setHeadChecksum(QStringLiteral("avatar/0123"));
    const QUrl small(contact.avatarUrl());
    EXPECT_EQ(small.host(), QStringLiteral("img.quillbox.test"));
    EXPECT_EQ(small.path(), QStringLiteral("/avatar/0123_small"));
    // The signature contains a slash and bars, which may be percent-encoded in the query, so it is
    // decoded fully before comparing. Only the start is compared because the expiry at the end is
    // not fixed.
    const QString signature = QUrlQuery(small).queryItemValue("Signature", QUrl::FullyDecoded);
    EXPECT_TRUE(signature.startsWith(QStringLiteral("avatar/0123|1|"))) << signature.toStdString();
    // Kept for the life of the instance.
    EXPECT_EQ(contact.headImageUrl(), contact.avatarUrl());

    const QUrl large(contact.largeHeadImageUrl());
    EXPECT_EQ(large.path(), QStringLiteral("/avatar/0123"));
    EXPECT_TRUE(QUrlQuery(large)
                    .queryItemValue("Signature", QUrl::FullyDecoded)
                    .startsWith(QStringLiteral("avatar/0123|0|")));

    // A new checksum must discard the address kept for the old one; otherwise the path would still
    // be /avatar/0123_small.
    contact.setHeadChecksum(QStringLiteral("avatar/4567"));
    EXPECT_EQ(QUrl(contact.avatarUrl()).path(), QStringLiteral("/avatar/4567_small"));
}

TEST_F(QBContactModelAvatarTest, ObserversOfTheAvatarAddressHearOfANewKey) {
    const QMetaObject& meta = QBContactModel::staticMetaObject;
    for (const char* name : {"avatarUrl", "headImageUrl"}) {
        SCOPED_TRACE(name);
        // An unknown name gives index -1 and an invalid property, so the assertion below stops the
        // test before its signal is looked at.
        const QMetaProperty property = meta.property(meta.indexOfProperty(name));
        ASSERT_TRUE(property.isValid());
        EXPECT_FALSE(property.isWritable());
        EXPECT_EQ(QString::fromLatin1(property.notifySignal().name()),
                  QStringLiteral("headChecksumChanged"));
    }
    QBContactModel contact;
    // The spy has to be connected before the checksum is set, since it records only signals
    // emitted after that. One change must give exactly one signal.
    QSignalSpy spy(&contact, &QBContactModel::headChecksumChanged);
    contact.setHeadChecksum(QStringLiteral("avatar/1"));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(contact.property("avatarUrl").toString(), contact.avatarUrl());
    // The computed values stay out of the stored forms.
    EXPECT_FALSE(QBContactModel::dictionaryKeys().contains(QStringLiteral("avatarUrl")));
    EXPECT_FALSE(QBContactModel::dictionaryKeys().contains(QStringLiteral("headImageUrl")));
}

TEST_F(QBContactModelAvatarTest, PlaceholderIsTheLetterAvatarOfTheDisplayName) {
    // The remark name wins over the address, so the first case is drawn from "Boss" and not from
    // "amy". With no remark the local part is used, here "carol".
    const struct {
        const char* name;
        QString email;
        QString remark;
        QString colour;
    } cases[] = {
        {"remark name first", QStringLiteral("amy@acme.com"), QStringLiteral("Boss"),
         QStringLiteral("ff943e")},
        {"local part of the address", QStringLiteral("carol@acme.com"), QString(),
         QStringLiteral("7dda70")},
        {"Chinese remark name", QStringLiteral("x@acme.com"), QStringLiteral("张三"),
         QStringLiteral("5c6bc0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBContactModel contact;
        contact.setAccount(c.email);
        contact.setNoteDisplayName(c.remark);
        contact.setHeadDefaultColorStr(c.colour);
        // Holding this image matters for the cache key check below: copies of a QImage that share
        // their data have the same key, while a second drawing would get a new one even with equal
        // pixels.
        const QImage placeholder = contact.avatarPlaceHolder();
        ASSERT_FALSE(placeholder.isNull());
        EXPECT_EQ(placeholder.size(),
                  QSize(QBAvatarHelper::kLetterAvatarSize, QBAvatarHelper::kLetterAvatarSize));
        // The top left corner lies outside the letter, so it shows the plain background colour.
        EXPECT_EQ(placeholder.pixelColor(0, 0).rgb(), QBColor::colorWithHexString(c.colour).rgb());
        const QImage expected = QBAvatarHelper::avatarForName(contact.displayName(), c.colour);
        EXPECT_EQ(placeholder, expected);
        // Drawn once, then kept.
        EXPECT_EQ(contact.avatarPlaceHolder().cacheKey(), placeholder.cacheKey());
    }
    // With neither an address nor a remark there is no letter to draw, and the placeholder is a
    // null image.
    QBContactModel nameless;
    EXPECT_TRUE(nameless.avatarPlaceHolder().isNull());
}

TEST_F(QBContactModelAvatarTest, NewContactsGetAnAvatarColourAndPinyinFields) {
    // The section is the first pinyin letter in upper case, so 张三 (zhangsan) files under Z. A name
    // that starts with a digit, such as "3M Office", goes under "#".
    const struct {
        QString nickName;
        QString section;
    } cases[] = {
        {QStringLiteral(" 张三 \n"), QStringLiteral("Z")},
        {QStringLiteral("Amy Lee"), QStringLiteral("A")},
        {QStringLiteral("3M Office"), QStringLiteral("#")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nickName.toStdString());
        const auto contact =
            QBContactModel::contactWithEmail(QStringLiteral("p@acme.com"), c.nickName);
        // The test fixes no particular colour, only that it comes from the helper's palette.
        EXPECT_TRUE(QBAvatarHelper::colors().contains(contact->headDefaultColorStr()));
        EXPECT_EQ(contact->emailNickName(), QBString::qb_trim(c.nickName));
        // Pinyin is compared with that of the stored, already trimmed name, so the blanks and
        // newline around 张三 must not reach it.
        EXPECT_EQ(contact->pinyin(), QBString::qb_pinyin(contact->emailNickName()));
        EXPECT_EQ(contact->pinyinShort(), QBString::qb_pinyinShort(contact->emailNickName()));
        EXPECT_EQ(contact->pinyinFirstChar(), c.section);
        EXPECT_FALSE(contact->quillaFlag());
        // The placeholder is drawn in the contact's own colour.
        EXPECT_EQ(contact->avatarPlaceHolder().pixelColor(0, 0).rgb(),
                  QBColor::colorWithHexString(contact->headDefaultColorStr()).rgb());
    }
    EXPECT_EQ(QBContactModel::contactWithEmail(QStringLiteral("q@acme.com"), QStringLiteral("张三"))
                  ->pinyin(),
              QStringLiteral("zhangsan"));
}

TEST_F(QBContactModelAvatarTest, SetupInstallsTheDeploymentDomains) {
    EXPECT_EQ(QBString::anonymousDomain(), QStringLiteral("anonymous.quillbox.test"));
    EXPECT_TRUE(QBString::isAnonymous(QStringLiteral("0123@anonymous.quillbox.test")));
    // Addresses in the operator's mail domain and in the corporate domain both count, while
    // another company's domain does not.
    EXPECT_TRUE(QBString::is72Mail(QStringLiteral("a@hosted-mail.test")));
    EXPECT_TRUE(QBString::is72Mail(QStringLiteral("a@operator-corp.test")));
    EXPECT_FALSE(QBString::is72Mail(QStringLiteral("a@acme.com")));
    QBAccount account;
    // The entry "qq" has to match the domain QQ.com, so case is ignored and the suffix is not part
    // of the entry.
    account.setEmail(QStringLiteral("x@QQ.com"));
    EXPECT_TRUE(account.isFreeMail());
    EXPECT_EQ(QBAccountDeployment::installed().corporateDomain,
              QStringLiteral("operator-corp.test"));
}

}  // namespace
