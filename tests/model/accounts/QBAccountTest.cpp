/*
 * Checks the rules of a mail account: how its address is normalized, where its data folder lies,
 * when two accounts count as the same, and which features it offers. The normalized address is the
 * base for most of this, since folder name, equality, hash and the free mail test start from it.
 * Two tests touch state outside their own objects: the free mail list is static and shared by all
 * accounts, and the folder test creates a real directory. The list is therefore set at the start
 * of a test and emptied at its end.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <functional>
#include <unordered_set>

#include "model/accounts/QBAccount.h"
#include "foundation/QBPathHelper.h"
#include "foundation/QBString.h"

namespace {

// The address goes through setEmail, so the accounts compared below hold it in normal form even
// where a case gives capitals. An id of 0 stands for an account that is not saved yet.
std::shared_ptr<QBAccount> accountWith(qint64 id, const QString& email) {
    auto account = std::make_shared<QBAccount>();
    account->setAccountId(id);
    account->setEmail(email);
    return account;
}

TEST(QBAccountTest, AddressesAreKeptInNormalForm) {
    struct Case {
        QString given;
        QString stored;
    };
    // Blanks and line breaks around the address are removed and letters are lowered. An empty
    // address is accepted and stays empty.
    const Case cases[] = {
        {QStringLiteral("  Zhang.San@Example.COM \n"), QStringLiteral("zhang.san@example.com")},
        {QStringLiteral("a@b.c"), QStringLiteral("a@b.c")},
        {QStringLiteral(""), QStringLiteral("")},
    };
    for (const auto& c : cases) {
        QBAccount account;
        account.setEmail(c.given);
        EXPECT_EQ(account.email(), c.stored);
    }
}

TEST(QBAccountTest, DataFolderNamesAreOneSafeComponentAndUniquePerAddress) {
    // The first four addresses all turn into "a_b_x_com" once "@" and "." become "_", so only the
    // digest keeps their folders apart. The others try path parts, separators, a NUL character, an
    // empty address, text outside ASCII, and a local part of 300 letters that cannot fit into one
    // file name. QStringLiteral keeps the text after the embedded NUL.
    const QString addresses[] = {
        QStringLiteral("a.b@x.com"),
        QStringLiteral("a_b@x.com"),
        QStringLiteral("a@b_x.com"),
        QStringLiteral("a_b@x_com"),
        QStringLiteral("../../etc@x.com"),
        QStringLiteral("a/b@x.com"),
        QStringLiteral(".."),
        QStringLiteral("."),
        QStringLiteral(""),
        QStringLiteral("a\\b@x.com"),
        QStringLiteral("a\0b@x.com"),
        QStringLiteral("张三@例子.中国"),
        QStringLiteral("\U0001F600@x.com"),
        QString(300, u'a') + QStringLiteral("@x.com"),
    };
    QSet<QString> names;
    for (const QString& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        const QString name = QBAccount::dataFolderName(address);
        EXPECT_FALSE(name.contains(u'/'));
        EXPECT_FALSE(name.contains(u'\\'));
        EXPECT_FALSE(name.contains(QChar(0)));
        EXPECT_FALSE(name.contains(QStringLiteral("..")));
        EXPECT_NE(name, QStringLiteral("."));
        // An empty name would resolve to the base directory itself, so even an empty address needs
        // a name of its own.
        EXPECT_FALSE(name.isEmpty());
        // The size is taken in UTF-8 because the limit counts bytes: one Chinese character here
        // takes three of them.
        EXPECT_LE(name.toUtf8().size(), 255);  // one file name on every Linux file system
        EXPECT_EQ(name, QDir::cleanPath(name));
        // Joined to a base directory, the name must stay directly below it, with no step up or
        // down.
        EXPECT_EQ(QFileInfo(QDir(QStringLiteral("/base")).filePath(name)).dir().path(),
                  QStringLiteral("/base"));
        names.insert(name);
    }
    // The set drops duplicates, so its size equals the number of addresses only if no two of them
    // share a name. A new address in the list must differ from the others in its normal form too.
    EXPECT_EQ(names.size(), static_cast<qsizetype>(std::size(addresses)));
}

TEST(QBAccountTest, DataFolderNameKeepsTheReadableFormAndAddsTheAddressDigest) {
    const QString address = QStringLiteral("zhang.san@mail.example.com");
    // The static function normalizes its argument itself, so it can be given an address that has
    // not passed through setEmail.
    const QString name = QBAccount::dataFolderName(QStringLiteral("  Zhang.San@Mail.Example.com "));
    // Every "@" and "." becomes "_": one "@" and three dots give four underscores.
    EXPECT_EQ(name, QStringLiteral("zhang_san_mail_example_com_") + QBString::md5(address).left(8));
    // The digest is of the normal form, so letter case and blanks do not make a second folder.
    EXPECT_EQ(QBAccount::dataFolderName(address), name);
    // Both names begin with "a_b_x_com_" and differ only in the eight digest characters.
    EXPECT_NE(QBAccount::dataFolderName(QStringLiteral("a.b@x.com")),
              QBAccount::dataFolderName(QStringLiteral("a_b@x.com")));
}

TEST(QBAccountTest, DataFolderIsCreatedOnFirstUseUnderTheDocumentDirAndDoesNotMove) {
    QBAccount account;
    account.setEmail(QStringLiteral("folder.owner@example.com"));
    const QString expected =
        QDir(QBPathHelper::documentDir()).filePath(QBAccount::dataFolderName(account.email()));
    // The test needs a document directory without this folder. A folder left there from before
    // would hide whether dataFolder creates it.
    ASSERT_FALSE(QFileInfo::exists(expected));
    EXPECT_EQ(account.dataFolder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    // The first dataFolder call fixes the path for this object. A later change of address must not
    // move it, or the data already written would be left behind in the old folder.
    account.setEmail(QStringLiteral("someone.else@example.com"));
    EXPECT_EQ(account.dataFolder(), expected);
    // Recreated if it disappears while the program runs.
    ASSERT_TRUE(QDir(expected).removeRecursively());
    EXPECT_EQ(account.dataFolder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
}

TEST(QBAccountTest, EqualityByNonZeroIdOrAddress) {
    struct Case {
        const char* name;
        qint64 leftId;
        QString leftEmail;
        qint64 rightId;
        QString rightEmail;
        bool equal;
    };
    const Case cases[] = {
        {"unsaved, same address", 0, QStringLiteral("a@x.com"), 0, QStringLiteral("a@x.com"), true},
        {"unsaved, address differs in case", 0, QStringLiteral("A@x.com"), 0,
         QStringLiteral("a@X.com"), true},
        {"same id, other addresses", 7, QStringLiteral("a@x.com"), 7, QStringLiteral("b@x.com"),
         true},
        {"other ids, same address", 7, QStringLiteral("a@x.com"), 8, QStringLiteral("a@x.com"),
         true},
        {"other ids, other addresses", 7, QStringLiteral("a@x.com"), 8, QStringLiteral("b@x.com"),
         false},
        {"both id 0, other addresses", 0, QStringLiteral("a@x.com"), 0, QStringLiteral("b@x.com"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto left = accountWith(c.leftId, c.leftEmail);
        const auto right = accountWith(c.rightId, c.rightEmail);
        // Checked in both directions, because the answer must not depend on which account is
        // asked.
        EXPECT_EQ(left->isEqual(*right), c.equal);
        EXPECT_EQ(right->isEqual(*left), c.equal);
    }
    const auto same = accountWith(0, QStringLiteral("x@y.z"));
    EXPECT_TRUE(same->isEqual(*same));
}

// Hashed containers need an equality that agrees with the hash: the address alone.
TEST(QBAccountTest, ContainerEqualityAgreesWithTheHash) {
    struct Case {
        const char* name;
        qint64 leftId;
        QString leftEmail;
        qint64 rightId;
        QString rightEmail;
        bool equal;
    };
    // The table differs from the one for isEqual in one result: the same id with other addresses
    // is equal there and unequal here.
    const Case cases[] = {
        {"same address", 0, QStringLiteral("a@x.com"), 0, QStringLiteral("a@x.com"), true},
        {"address differs in case", 0, QStringLiteral("A@x.com"), 0, QStringLiteral("a@X.com"),
         true},
        {"other ids, same address", 7, QStringLiteral("a@x.com"), 8, QStringLiteral("a@x.com"),
         true},
        {"same id, other addresses", 7, QStringLiteral("a@x.com"), 7, QStringLiteral("b@x.com"),
         false},
        {"other addresses", 0, QStringLiteral("a@x.com"), 0, QStringLiteral("b@x.com"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto left = accountWith(c.leftId, c.leftEmail);
        const auto right = accountWith(c.rightId, c.rightEmail);
        EXPECT_EQ(*left == *right, c.equal);
        EXPECT_EQ(*right == *left, c.equal);
        // Equal accounts must hash alike for the same seed. Unequal ones may collide, so nothing
        // is asked of them.
        if (*left == *right) {
            EXPECT_EQ(qHash(*left, 17), qHash(*right, 17));
        }
    }
    // A hashed set of accounts by value holds one entry per address.
    using Ref = std::reference_wrapper<const QBAccount>;
    struct Hash {
        size_t operator()(const Ref& account) const { return qHash(account.get()); }
    };
    struct Equal {
        bool operator()(const Ref& a, const Ref& b) const { return a.get() == b.get(); }
    };
    const auto first = accountWith(7, QStringLiteral("a@x.com"));
    // Normalized, this is the address of the first account although the id differs. The third
    // account is the reverse: it has the first one's id and another address.
    const auto second = accountWith(8, QStringLiteral("A@X.com"));
    const auto third = accountWith(7, QStringLiteral("b@x.com"));
    std::unordered_set<Ref, Hash, Equal> set;
    for (const auto& account : {first, second, third}) {
        set.insert(std::cref(*account));
    }
    EXPECT_EQ(set.size(), 2u);
    // The second account was turned away as a duplicate, yet looking it up succeeds by finding the
    // first.
    EXPECT_EQ(set.count(std::cref(*second)), 1u);
}

TEST(QBAccountTest, FreeMailComparesTheFirstDomainLabelIgnoringCase) {
    QBAccount::setFreeMailArray(
        {QStringLiteral("gmail"), QStringLiteral("qq"), QStringLiteral("localhost")});
    struct Case {
        QString email;
        bool free;
    };
    const Case cases[] = {
        {QStringLiteral("a@gmail.com"), true},
        {QStringLiteral("a@GMAIL.co.uk"), true},
        {QStringLiteral("a@qq.anything.at.all"), true},
        {QStringLiteral("a@localhost"), true},  // no dot: the whole domain
        {QStringLiteral("a@mail.gmail.com"), false},
        {QStringLiteral("a@gmailx.com"), false},
        {QStringLiteral("a@example.com"), false},
        {QStringLiteral("not-an-address"), false},
        {QStringLiteral("a@b@qq.com"), true},  // the domain follows the last "@"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email.toStdString());
        EXPECT_EQ(accountWith(0, c.email)->isFreeMail(), c.free);
    }
    // Empties the shared list for the tests that follow, and shows that gmail is not known without
    // it.
    QBAccount::setFreeMailArray({});
    EXPECT_FALSE(accountWith(0, QStringLiteral("a@gmail.com"))->isFreeMail());
}

// The setter replaces the whole list and lowers its entries, so they can match addresses in normal
// form. There is no built-in list to fall back on: once emptied, it stays empty.
TEST(QBAccountTest, TheFreeMailListIsDeploymentDataOnly) {
    QBAccount::setFreeMailArray({QStringLiteral("GMail"), QStringLiteral("qq")});
    EXPECT_EQ(QBAccount::freeMailArray(), (QStringList{"gmail", "qq"}));
    QBAccount::setFreeMailArray({});
    EXPECT_TRUE(QBAccount::freeMailArray().isEmpty());
}

TEST(QBAccountTest, EisAndOaComeFromTheServiceBits) {
    struct Case {
        bool hasRecord;
        quint64 bits;
        bool eis;
        bool oa;
    };
    // Bit 4 stands for EIS and bit 8 for OA, independently of each other, while 2 and 16 affect
    // neither. The first two rows separate an account without a service record from one whose
    // record has no bits set. Both answer false.
    const Case cases[] = {{false, 0, false, false}, {true, 0, false, false},
                          {true, 2, false, false},  {true, 4, true, false},
                          {true, 8, false, true},   {true, 2 | 4 | 8, true, true},
                          {true, 16, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        QBAccount account;
        if (c.hasRecord) {
            auto service = std::make_shared<QBAccountService>();
            service->setService(c.bits);
            account.setService(service);
        }
        EXPECT_EQ(account.isEIS(), c.eis);
        EXPECT_EQ(account.isOA(), c.oa);
    }
}

TEST(QBAccountTest, PermissionsAllowEverythingWithoutARecordAndFollowTheFirstEntry) {
    using Getter = bool (QBAccount::*)() const;
    struct Flag {
        const char* key;
        Getter getter;
    };
    const Flag flags[] = {
        {"external", &QBAccount::external}, {"file", &QBAccount::file},
        {"group", &QBAccount::group},       {"image", &QBAccount::image},
        {"login", &QBAccount::login},       {"notice", &QBAccount::notice},
        {"send", &QBAccount::send},
    };
    // With no permission record, or a record without entries, everything is allowed. As soon as an
    // entry exists the default turns round, and a key missing from it means denied.
    QBAccount none;
    QBAccount empty;
    empty.setPermission(std::make_shared<QBPermissionService>());
    for (const auto& flag : flags) {
        EXPECT_TRUE((none.*flag.getter)()) << flag.key;
        EXPECT_TRUE((empty.*flag.getter)()) << flag.key;
    }
    // One flag granted at a time; a missing key reads as not granted.
    for (const auto& granted : flags) {
        SCOPED_TRACE(granted.key);
        QBAccount account;
        account.setPermission(
            std::make_shared<QBPermissionService>(QJsonObject{{QLatin1String(granted.key), true}}));
        for (const auto& flag : flags) {
            // Exactly the getter of the granted key may answer true. Going through each pair of
            // flags also catches a getter that reads the wrong key.
            EXPECT_EQ((account.*flag.getter)(), flag.getter == granted.getter) << flag.key;
        }
    }
    // Only the first entry counts.
    QBPermissionServiceModel allowed =
        QBPermissionServiceModel::fromJson(QJsonObject{{QStringLiteral("send"), true}});
    QBPermissionServiceModel denied;
    auto record = std::make_shared<QBPermissionService>();
    // The order is the point here: the entry that grants nothing comes first, so the second one's
    // "send" must not count. Entries are not merged.
    record->setPermission({denied, allowed});
    QBAccount twoEntries;
    twoEntries.setPermission(record);
    EXPECT_FALSE(twoEntries.send());
}

// Unset texts are null, the id is 0 and the attached records are null pointers, so callers have to
// test a record before using it.
TEST(QBAccountTest, NeverSetFieldsReadEmpty) {
    QBAccount account;
    EXPECT_TRUE(account.avatarUrl().isNull());
    EXPECT_TRUE(account.serverCode().isNull());
    EXPECT_FALSE(account.is72Mail());
    EXPECT_EQ(account.accountId(), 0);
    EXPECT_FALSE(account.config());
    EXPECT_FALSE(account.service());
    EXPECT_FALSE(account.permission());
}

}  // namespace
