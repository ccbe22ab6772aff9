/*
 * Tests the contact model from its raw fields to what is derived from them: the displayed name,
 * topics, pinyin letters, equality, change signals, avatars and the dictionary and JSON forms.
 * Avatars come from a provider installed statically on QBContactModel, so FakeAvatarProvider must
 * be alive before a contact asks for one and must clear the provider when its test ends. The
 * round-trip tests share one table of property names and values, which fills a contact and then
 * checks each copy made from it.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QMetaProperty>
#include <QSet>
#include <QSignalSpy>

#include <atomic>

#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"
#include "model/contacts/QBContactAllMember.h"
#include "model/contacts/QBContactModel.h"

namespace {

// Installs an avatar provider for one test and counts its calls; removes it afterwards.
class FakeAvatarProvider {
public:
    // The callbacks capture this, so the object has to stay at the address where it was built for
    // as long as the provider is installed. Its atomic members already rule out copying.
    FakeAvatarProvider() {
        QBContactAvatarProvider provider;
        // The running count ends up in the address, so two equal addresses mean that the second
        // came from a cache and not from a new call. A call with a null checksum is counted too
        // but gives a null address.
        provider.smallUrl = [this](const QString& checksum) {
            ++smallCalls;
            return checksum.isNull() ? QString()
                                     : QStringLiteral("https://cdn.test/%1_small?sig=%2")
                                           .arg(checksum)
                                           .arg(smallCalls.load());
        };
        // Unlike smallUrl, this builds an address even for a null checksum. A test that expects no
        // large address therefore also proves that the model did not use this callback's answer.
        provider.largeUrl = [this](const QString& checksum) {
            ++largeCalls;
            return QStringLiteral("https://cdn.test/%1?sig=%2")
                .arg(checksum)
                .arg(largeCalls.load());
        };
        // An empty name gives a null image, which plays the part of a failed draw. The call and
        // its colour are recorded before that check, so failed draws are counted as well.
        provider.letterAvatar = [this](const QString& name, const QString& color) {
            ++letterCalls;
            lastColor = color;
            if (name.isEmpty()) {
                return QImage();
            }
            QImage image(64, 64, QImage::Format_ARGB32);
            image.fill(Qt::blue);
            return image;
        };
        provider.randomColor = [] { return QStringLiteral("5e97f6"); };
        QBContactModel::setAvatarProvider(provider);
    }
    // Without this reset, the static provider would keep callbacks pointing at a destroyed object,
    // and tests that expect no provider would depend on the order in which they run.
    ~FakeAvatarProvider() { QBContactModel::setAvatarProvider({}); }

    std::atomic<int> smallCalls{0};
    std::atomic<int> largeCalls{0};
    std::atomic<int> letterCalls{0};
    QString lastColor;
};

// The raw name sources of one contact, from the highest precedence to the lowest, and the name
// they must resolve to. In the table, {} gives a null string and "" an empty one that is not null;
// both count as missing.
struct NameCase {
    const char* label;
    QString noteDisplayName;
    QString enterpriseUserName;
    QString quillaNickName;
    QString emailNickName;
    QString account;
    QString expectedDisplayName;
};

TEST(QBContactModelTest, DisplayNameTakesTheFirstNonEmptyTier) {
    const NameCase cases[] = {
        {"remark name wins over every other", "Remark", "Directory", "Nick", "Mail", "a@x.com",
         "Remark"},
        {"directory name second", {}, "Directory", "Nick", "Mail", "a@x.com", "Directory"},
        {"empty remark is skipped", "", "Directory", "Nick", "Mail", "a@x.com", "Directory"},
        {"product nickname third", {}, {}, "Nick", "Mail", "a@x.com", "Nick"},
        {"the mail nickname beats the local part", {}, {}, {}, "Mail", "alice@x.com", "Mail"},
        {"an empty nickname reaches the mail nickname", {}, {}, "", "Mail", "alice@x.com", "Mail"},
        {"a stored nickname that is only the local part hides no mail nickname",
         {},
         {},
         "sun.jingjing",
         QStringLiteral("孙静静"),
         "sun.jingjing@x.com",
         QStringLiteral("孙静静")},
        {"a mail nickname that is only the address counts as none",
         {},
         {},
         {},
         "Sun@X.com",
         "sun@x.com",
         "sun"},
        {"a mail nickname that is only the local part counts as none",
         {},
         {},
         "sun",
         "sun",
         "sun@x.com",
         "sun"},
        {"the directory's name over a stored local part",
         {},
         QStringLiteral("孙静静"),
         "sun.jingjing",
         "sun.jingjing@x.com",
         "sun.jingjing@x.com",
         QStringLiteral("孙静静")},
        {"mail nickname for an address without @", {}, {}, {}, "Mail", "alice", "Mail"},
        {"mail nickname when nothing precedes @", {}, {}, {}, "Mail", "@x.com", "Mail"},
        {"local part as the last resort", {}, {}, {}, {}, "bob@x.com", "bob"},
        {"nothing at all", {}, {}, {}, {}, "bob", QString()},
        {"Chinese remark name",
         QStringLiteral("张三"),
         {},
         {},
         {},
         "zs@x.com",
         QStringLiteral("张三")},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.label);
        QBContactModel contact;
        contact.setAccount(c.account);
        contact.setNoteDisplayName(c.noteDisplayName);
        contact.setEnterpriseUserName(c.enterpriseUserName);
        contact.setQuillaNickName(c.quillaNickName);
        contact.setEmailNickName(c.emailNickName);
        EXPECT_EQ(contact.displayName(), c.expectedDisplayName);
        EXPECT_EQ(contact.peerName(), c.expectedDisplayName);
        // This read finds the property by its text name at run time, so a renamed or undeclared
        // property fails here although the code would still compile.
        EXPECT_EQ(contact.property("displayName").toString(), c.expectedDisplayName);
    }
}

TEST(QBContactModelTest, ProductNicknameFallsBackToTheLocalPart) {
    // The getter returns the stored nickname if it has text and otherwise the part of the address
    // before the @, so reading it does not tell whether a nickname was ever stored.
    const struct {
        QString stored;
        QString account;
        QString expected;
        bool expectNull;
    } cases[] = {
        {QStringLiteral("Nick"), QStringLiteral("a@x.com"), QStringLiteral("Nick"), false},
        {QString(), QStringLiteral("carol.w@x.com"), QStringLiteral("carol.w"), false},
        {QStringLiteral(""), QStringLiteral("carol@x.com"), QStringLiteral("carol"), false},
        {QString(), QStringLiteral("no-at-sign"), QString(), true},
        {QString(), QString(), QString(), true},
        {QString(), QStringLiteral("@x.com"), QStringLiteral(""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account.toStdString());
        QBContactModel contact;
        contact.setAccount(c.account);
        contact.setQuillaNickName(c.stored);
        EXPECT_EQ(contact.quillaNickName(), c.expected);
        // QString's == treats null and empty as equal, so this check is needed to tell "@x.com",
        // whose part before the @ is empty, from an address without @, which gives null.
        EXPECT_EQ(contact.quillaNickName().isNull(), c.expectNull);
    }
}

TEST(QBContactModelTest, TopicsAreBuiltFromTheAddressAndKept) {
    const struct {
        QString account;
        QString topic;
        QString sysTopic;
    } cases[] = {
        {QStringLiteral("alice@x.com"), QStringLiteral("alice@x.com/chat"),
         QStringLiteral("quillbox/mail/a/alice@x.com/sys")},
        {QStringLiteral("Zed@X.com"), QStringLiteral("Zed@X.com/chat"),
         QStringLiteral("quillbox/mail/Z/Zed@X.com/sys")},
        {QStringLiteral("张三@x.com"), QStringLiteral("张三@x.com/chat"),
         QStringLiteral("quillbox/mail/张/张三@x.com/sys")},
        {QString(), QString(), QString()},
        {QStringLiteral(""), QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account.toStdString());
        QBContactModel contact;
        contact.setAccount(c.account);
        EXPECT_EQ(contact.topic(), c.topic);
        EXPECT_EQ(contact.topic().isNull(), c.topic.isNull());
        EXPECT_EQ(contact.sysTopic(), c.sysTopic);
        EXPECT_EQ(contact.sysTopic().isNull(), c.sysTopic.isNull());
    }

    // Computed once: a later address change does not move an existing subscription.
    QBContactModel contact;
    contact.setAccount(QStringLiteral("first@x.com"));
    const QString topic = contact.topic();
    const QString sysTopic = contact.sysTopic();
    contact.setAccount(QStringLiteral("second@x.com"));
    EXPECT_EQ(contact.topic(), topic);
    EXPECT_EQ(contact.sysTopic(), sysTopic);
}

TEST(QBContactModelTest, SectionLetterOfATextIsALetterOrHash) {
    // Only the first character counts, and it is not trimmed, so " amy" lands under # while amy
    // lands under A. Chinese characters go by their pinyin, as 张 gives Z. An accented Latin letter
    // is not reduced to its base letter, so émile is also filed under #.
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QString(), QStringLiteral("#")},
        {QStringLiteral(""), QStringLiteral("#")},
        {QStringLiteral("1abc"), QStringLiteral("#")},
        {QStringLiteral("zoe"), QStringLiteral("Z")},
        {QStringLiteral("Zoe"), QStringLiteral("Z")},
        {QStringLiteral("amy"), QStringLiteral("A")},
        {QStringLiteral(" amy"), QStringLiteral("#")},
        {QStringLiteral("#tag"), QStringLiteral("#")},
        {QStringLiteral("张三"), QStringLiteral("Z")},
        {QStringLiteral("李四"), QStringLiteral("L")},
        {QStringLiteral("阿明"), QStringLiteral("A")},
        {QStringLiteral("émile"), QStringLiteral("#")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(QBContactModel::getPinYinFirstCharWith(c.text), c.expected);
    }
}

TEST(QBContactModelTest, InitialsFormUpperCasesLettersAndKeepsDigits) {
    // Each Chinese character is replaced by the first letter of its pinyin, Latin letters are
    // upper-cased, and digits and the hyphen pass through: 中a1 becomes ZA1. The result is
    // initials, not full syllables.
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QString(), QStringLiteral("")},
        {QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("abc"), QStringLiteral("ABC")},
        {QStringLiteral("a1b2"), QStringLiteral("A1B2")},
        {QStringLiteral("张三"), QStringLiteral("ZS")},
        {QStringLiteral("中a1"), QStringLiteral("ZA1")},
        {QStringLiteral("王小明"), QStringLiteral("WXM")},
        {QStringLiteral("A-b"), QStringLiteral("A-B")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString initials = QBContactModel::getPinyin(c.text);
        EXPECT_EQ(initials, c.expected);
        // Even null input must give an empty string that is not null; the == above would not
        // notice the difference.
        EXPECT_FALSE(initials.isNull());
    }
}

TEST(QBContactModelTest, NewContactKeepsTheAddressAndTrimsTheName) {
    const struct {
        QString email;
        QString name;
        QString trimmed;
    } cases[] = {
        {QStringLiteral("Alice@X.com "), QStringLiteral("  Alice Smith \n"),
         QStringLiteral("Alice Smith")},
        {QStringLiteral("zs@x.com"), QStringLiteral("\t张三\r\n"), QStringLiteral("张三")},
        {QStringLiteral("nobody@x.com"), QString(), QString()},
    };
    // The table runs once without a provider and once with one, because the default colour comes
    // from the provider's randomColor and has to stay null when there is none.
    for (const bool withProvider : {false, true}) {
        // The optional ties the fake to one pass of the outer loop, and emplace builds it in
        // place, as its captured this requires.
        std::optional<FakeAvatarProvider> provider;
        if (withProvider) {
            provider.emplace();
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(c.email.toStdString());
            const auto contact = QBContactModel::contactWithEmail(c.email, c.name);
            ASSERT_TRUE(contact);
            EXPECT_EQ(contact->account(), c.email);  // exactly as passed
            // The pinyin fields below are compared with those of the trimmed name, so trimming has
            // to come before they are worked out. Otherwise the leading spaces of "  Alice Smith"
            // would take part in its section letter.
            EXPECT_EQ(contact->emailNickName(), c.trimmed);
            // A contact created without a name keeps a null nickname; trimming must not turn it
            // into an empty one.
            EXPECT_EQ(contact->emailNickName().isNull(), c.trimmed.isNull());
            EXPECT_EQ(contact->pinyin(), QBString::qb_pinyin(c.trimmed));
            EXPECT_EQ(contact->pinyinShort(), QBString::qb_pinyinShort(c.trimmed));
            EXPECT_EQ(contact->pinyinFirstChar(), QBString::qb_pinyinFirstChar(c.trimmed));
            EXPECT_FALSE(contact->quillaFlag());
            EXPECT_EQ(contact->uid(), 0);
            EXPECT_EQ(contact->headDefaultColorStr(),
                      withProvider ? QStringLiteral("5e97f6") : QString());
        }
    }
}

TEST(QBContactModelTest, EqualityAndHashFollowTheAddress) {
    QBContactModel a;
    a.setAccount(QStringLiteral("a@x.com"));
    QBContactModel sameAddress;
    sameAddress.setAccount(QStringLiteral("a@x.com"));
    sameAddress.setNoteDisplayName(QStringLiteral("Other fields differ"));
    QBContactModel upper;
    upper.setAccount(QStringLiteral("A@x.com"));
    QBContactModel noAddress;
    QBContactModel otherNoAddress;
    QBContactAllMember all;
    // A plain contact that has the same address as QBContactAllMember. Comparing addresses alone
    // would call the two equal, so the last case shows that the kind of contact counts as well.
    QBContactModel starStar;
    starStar.setAccount(QStringLiteral("**"));

    // Addresses are compared exactly, including case. Two contacts without an address are not
    // equal, since a missing address identifies nobody; only the identical instance matches. A
    // null pointer is accepted and is equal to no contact.
    const struct {
        const char* label;
        const QBContactModel* left;
        const QBContactModel* right;
        bool equal;
    } cases[] = {
        {"same instance", &a, &a, true},
        {"same address", &a, &sameAddress, true},
        {"same address, other direction", &sameAddress, &a, true},
        {"addresses compare case-sensitively", &a, &upper, false},
        {"null other", &a, nullptr, false},
        {"no address is equal only to itself", &noAddress, &otherNoAddress, false},
        {"no address, same instance", &noAddress, &noAddress, true},
        {"everybody is not a real contact", &all, &a, false},
        {"a real contact is not everybody", &a, &all, false},
        {"everybody is not a plain contact with its address", &all, &starStar, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.left->isEqual(c.right), c.equal);
    }
    // Equal contacts must have equal hashes, or hashed containers would keep both. The fields that
    // differ here, such as the remark name, must therefore stay out of the hash.
    EXPECT_EQ(a.hash(), sameAddress.hash());
    // The seed is passed on, so a contact hashes exactly as its address does under the same seed.
    EXPECT_EQ(qHash(a, 7), qHash(QStringLiteral("a@x.com"), 7));
    EXPECT_EQ(qHash(all), qHash(QBContactAllMember::kAddress));
}

TEST(QBContactModelTest, EverybodyHasTheStarAddressAndTheLocalizedName) {
    QBContactAllMember all;
    EXPECT_EQ(all.account(), QStringLiteral("**"));
    // The expected name is looked up under the same key and not spelled out, so the test does not
    // depend on the language that is loaded.
    EXPECT_EQ(all.displayName(), QBLocalized(QStringLiteral("AllThePeople")));
    EXPECT_EQ(all.peerName(), all.displayName());
    // The name tiers do not apply to this entry: a remark name, which wins for an ordinary
    // contact, leaves its displayed name alone.
    all.setNoteDisplayName(QStringLiteral("ignored"));
    EXPECT_EQ(all.displayName(), QBLocalized(QStringLiteral("AllThePeople")));
    EXPECT_TRUE(all.inherits("QBContactModel"));
}

TEST(QBContactModelTest, NameChangesNotifyObserversOfTheDisplayName) {
    using Setter = void (QBContactModel::*)(const QString&);
    using Signal = void (QBContactModel::*)();
    // Pointers to members let one loop put every setter through the same steps. The own signal is
    // counted for each of them, and displayNameChanged only for the fields that feed the name.
    const struct {
        const char* label;
        Setter setter;
        Signal own;
        bool affectsDisplayName;
    } cases[] = {
        {"remark name", &QBContactModel::setNoteDisplayName,
         &QBContactModel::noteDisplayNameChanged, true},
        {"directory name", &QBContactModel::setEnterpriseUserName,
         &QBContactModel::enterpriseUserNameChanged, true},
        {"product nickname", &QBContactModel::setQuillaNickName,
         &QBContactModel::quillaNickNameChanged, true},
        {"mail nickname", &QBContactModel::setEmailNickName, &QBContactModel::emailNickNameChanged,
         true},
        {"address", &QBContactModel::setAccount, &QBContactModel::accountChanged, true},
        {"avatar key", &QBContactModel::setHeadChecksum, &QBContactModel::headChecksumChanged,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QBContactModel contact;
        QSignalSpy own(&contact, c.own);
        QSignalSpy display(&contact, &QBContactModel::displayNameChanged);
        (contact.*c.setter)(QStringLiteral("value"));
        EXPECT_EQ(own.count(), 1);
        // The signal says that the name may have changed, not that it has. In the address case the
        // text "value" has no @, so displayName stays null, and still one signal is expected.
        EXPECT_EQ(display.count(), c.affectsDisplayName ? 1 : 0);
        // The same value again changes nothing.
        (contact.*c.setter)(QStringLiteral("value"));
        EXPECT_EQ(own.count(), 1);
        EXPECT_EQ(display.count(), c.affectsDisplayName ? 1 : 0);
        // Null and empty differ.
        (contact.*c.setter)(QString());
        (contact.*c.setter)(QStringLiteral(""));
        // One change from the first set, one from "value" to null and one from null to empty make
        // three. A setter that relied on == alone would miss the last step and stop at two.
        EXPECT_EQ(own.count(), 3);
    }

    // Fields outside the name tiers leave display-name observers alone.
    QBContactModel contact;
    QSignalSpy display(&contact, &QBContactModel::displayNameChanged);
    contact.setNote(QStringLiteral("note"));
    contact.setPinyin(QStringLiteral("py"));
    contact.setWeights(3);
    EXPECT_EQ(display.count(), 0);

    // The properties declare which signal tells of their change.
    const QMetaObject& meta = QBContactModel::staticMetaObject;
    // An unknown property, or one without a notify signal, yields an empty name here, so the
    // checks below fail with a readable difference.
    const auto notifyOf = [&meta](const char* name) {
        return QString::fromLatin1(meta.property(meta.indexOfProperty(name)).notifySignal().name());
    };
    // Both names share a signal because they always read the same for a contact, so an observer of
    // either is told by one emission.
    EXPECT_EQ(notifyOf("peerName"), QStringLiteral("displayNameChanged"));
    EXPECT_EQ(notifyOf("displayName"), QStringLiteral("displayNameChanged"));
}

TEST(QBContactModelTest, WithoutAnAvatarProviderThereIsNoAvatar) {
    QBContactModel contact;
    contact.setAccount(QStringLiteral("a@x.com"));
    // The key is set on purpose: it shows that the addresses are null for want of a provider and
    // not for want of a key.
    contact.setHeadChecksum(QStringLiteral("avatar-key"));
    EXPECT_TRUE(contact.avatarUrl().isNull());
    EXPECT_TRUE(contact.headImageUrl().isNull());
    EXPECT_TRUE(contact.largeHeadImageUrl().isNull());
    EXPECT_TRUE(contact.avatarPlaceHolder().isNull());
}

TEST(QBContactModelTest, SmallAvatarAddressIsCachedUntilTheKeyChanges) {
    FakeAvatarProvider provider;
    QBContactModel contact;
    contact.setAccount(QStringLiteral("a@x.com"));
    EXPECT_TRUE(contact.largeHeadImageUrl().isNull());  // no key
    // Without a key the provider must not even be asked, since the fake would hand back an
    // address.
    EXPECT_EQ(provider.largeCalls, 0);

    contact.setHeadChecksum(QStringLiteral("k1"));
    const QString first = contact.avatarUrl();
    EXPECT_EQ(first, QStringLiteral("https://cdn.test/k1_small?sig=1"));
    EXPECT_EQ(contact.headImageUrl(), first);
    // Two reads and one call: avatarUrl and headImageUrl are served from the same cached address.
    EXPECT_EQ(provider.smallCalls, 1);

    // The large address is signed afresh on every call.
    EXPECT_EQ(contact.largeHeadImageUrl(), QStringLiteral("https://cdn.test/k1?sig=1"));
    EXPECT_EQ(contact.largeHeadImageUrl(), QStringLiteral("https://cdn.test/k1?sig=2"));

    // A new key (or the same key set again) drops the cached address.
    contact.setHeadChecksum(QStringLiteral("k1"));
    // The key text is the same, yet sig=2 shows that the provider was asked again. Setting the key
    // again is thus a way to get a freshly signed address, even though the setter sends no change
    // signal for an equal value.
    EXPECT_EQ(contact.headImageUrl(), QStringLiteral("https://cdn.test/k1_small?sig=2"));
    contact.setHeadChecksum(QStringLiteral("k2"));
    EXPECT_EQ(contact.headImageUrl(), QStringLiteral("https://cdn.test/k2_small?sig=3"));
    // Clearing the key has to drop the cached address of k2 as well, or the contact would go on
    // showing an avatar it no longer has.
    contact.setHeadChecksum(QString());
    EXPECT_TRUE(contact.headImageUrl().isNull());
    EXPECT_TRUE(contact.largeHeadImageUrl().isNull());
}

TEST(QBContactModelTest, PlaceholderIsCachedOnlyOnceDrawn) {
    FakeAvatarProvider provider;
    QBContactModel contact;
    contact.setHeadDefaultColorStr(QStringLiteral("ff943e"));
    // No name at all: nothing drawn, nothing kept.
    EXPECT_TRUE(contact.avatarPlaceHolder().isNull());
    // The provider must be asked a second time. If the null image were kept, the contact would
    // stay without a placeholder even after it got a name.
    EXPECT_TRUE(contact.avatarPlaceHolder().isNull());
    EXPECT_EQ(provider.letterCalls, 2);

    // The address gives the contact a name, amy, through its local part, so the next draw
    // succeeds.
    contact.setAccount(QStringLiteral("amy@x.com"));
    EXPECT_FALSE(contact.avatarPlaceHolder().isNull());
    EXPECT_EQ(provider.lastColor, QStringLiteral("ff943e"));
    EXPECT_FALSE(contact.avatarPlaceHolder().isNull());
    // Two failed draws and one successful one make three; the last read came from the cache.
    EXPECT_EQ(provider.letterCalls, 3);
}

// A distinct value for every property of the dictionary form.
QList<std::pair<QString, QVariant>> everyField() {
    // The order matters, because the list of dictionary keys is compared with this one element by
    // element; a new data property has to be added here at the same position. No value is null,
    // empty, zero or false, so a field that is lost on the way cannot pass unnoticed as one of
    // those. The uid is 2^53 + 1, the first whole number that a double cannot hold: passing
    // through one would turn 9007199254740993 into 9007199254740992.
    return {
        {"uid", qint64(9007199254740993)},
        {"account", QStringLiteral("alice@example.com")},
        {"headChecksum", QStringLiteral("avatars/abc")},
        {"pinyinFirstChar", QStringLiteral("Z")},
        {"pinyin", QStringLiteral("zhangsan")},
        {"pinyinShort", QStringLiteral("zs")},
        {"weights", qint64(51)},
        {"headDefaultColorStr", QStringLiteral("5ec9f6")},
        {"importantFlag", true},
        {"quillaFlag", true},
        {"deleteFlag", true},
        {"isSelect", true},
        {"cantEdit", true},
        {"note", QStringLiteral("met at \"the\" fair")},
        {"notePhoneNumbers", QStringLiteral("110,120")},
        {"phoneNumbers", QStringLiteral("+86 10 1234")},
        {"isCompanyUser", true},
        {"enterpriseCompany", QStringLiteral("Quill Co")},
        {"address", QStringLiteral("1 Road")},
        {"position", QStringLiteral("Engineer")},
        {"noteDisplayName", QStringLiteral("小张")},
        {"enterpriseUserName", QStringLiteral("张三")},
        {"quillaNickName", QStringLiteral("zs")},
        {"emailNickName", QStringLiteral("Zhang San")},
        {"enterpriseDepartMent", QStringLiteral("R&D")},
        {"isLeader", true},
        {"groupId", QStringLiteral("g-42")},
        {"enterpriseMobile_phone", QStringLiteral("138,139")},
        {"enterpriseWork_phone", QStringLiteral("010-1")},
        {"enterpriseHome_phone", QStringLiteral("010-2")},
        {"enterpriseBirthday", QStringLiteral("1990-01-02")},
        {"enterpriseTopId", qint64(-7)},
        {"enterpriseSortId", qint64(1234567890123)},
        {"lastUpdateTime", 1700000000.25},
        {"personalCompany", QStringLiteral("Side Co")},
        {"personalPosition", QStringLiteral("Adviser")},
        {"personalDepartMent", QStringLiteral("Board")},
        {"groupMemberType", quint64(3)},
    };
}

std::shared_ptr<QBContactModel> filledContact() {
    auto contact = std::make_shared<QBContactModel>();
    for (const auto& [key, value] : everyField()) {
        // The result has to be checked. For an undeclared name setProperty returns false but still
        // stores a dynamic property, and reading that name back from the same object would then
        // look correct.
        EXPECT_TRUE(contact->setProperty(key.toLatin1().constData(), value)) << key.toStdString();
    }
    return contact;
}

void expectEveryField(const QBContactModel& contact) {
    for (const auto& [key, value] : everyField()) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(contact.property(key.toLatin1().constData()), value);
    }
}

TEST(QBContactModelTest, DictionaryKeysAreTheDataFieldsOnly) {
    QStringList expected;
    for (const auto& field : everyField()) {
        expected.append(field.first);
    }
    // The lists are compared including their order, so a moved, missing or additional key fails.
    EXPECT_EQ(QBContactModel::dictionaryKeys(), expected);
    // These two are properties as well, but they are worked out from the name tiers. Leaving them
    // out means that a copy derives them again from its own fields.
    EXPECT_FALSE(QBContactModel::dictionaryKeys().contains(QStringLiteral("displayName")));
    EXPECT_FALSE(QBContactModel::dictionaryKeys().contains(QStringLiteral("peerName")));
}

TEST(QBContactModelTest, EveryFieldSurvivesTheDictionaryForm) {
    const auto contact = filledContact();
    expectEveryField(*contact);  // every accessor pair keeps its value
    const QVariantMap dictionary = contact->toDictionary();
    // The checks field by field would not notice a surplus key, so the number of keys is compared
    // too.
    EXPECT_EQ(dictionary.size(), everyField().size());
    const auto copy = QBContactModel::fromDictionary(dictionary);
    ASSERT_TRUE(copy);
    expectEveryField(*copy);
    EXPECT_EQ(copy->toDictionary(), dictionary);
}

TEST(QBContactModelTest, EveryFieldSurvivesTheJsonFormAndItsText) {
    const auto contact = filledContact();
    const QJsonObject json = contact->toJson();
    // The detour through text adds what the object form alone does not test: numbers are printed
    // and parsed again, and the uid must still come back to the last digit.
    const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);
    const auto copy = QBContactModel::fromJson(QJsonDocument::fromJson(text).object());
    ASSERT_TRUE(copy);
    expectEveryField(*copy);
    EXPECT_EQ(copy->toJson(), json);
}

TEST(QBContactModelTest, NullTextsAreLeftOutOfTheForms) {
    QBContactModel contact;
    contact.setAccount(QStringLiteral("a@x.com"));
    contact.setNote(QStringLiteral(""));
    const QVariantMap dictionary = contact.toDictionary();
    EXPECT_TRUE(dictionary.contains(QStringLiteral("account")));
    EXPECT_TRUE(dictionary.contains(QStringLiteral("note")));  // empty is a value
    EXPECT_FALSE(dictionary.contains(QStringLiteral("noteDisplayName")));
    EXPECT_FALSE(contact.toJson().contains(QStringLiteral("headChecksum")));
    // Leaving the key out is what keeps null apart from empty. The absent noteDisplayName is read
    // back as null, while note, present with an empty text, comes back empty but not null.
    const auto copy = QBContactModel::fromDictionary(dictionary);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->noteDisplayName().isNull());
    EXPECT_TRUE(copy->note().isEmpty());
    EXPECT_FALSE(copy->note().isNull());
}

TEST(QBContactModelTest, JsonReaderIsLenient) {
    // Values of the wrong type are converted where that makes sense: the text "12" becomes 12,
    // 60.9 loses its fraction, and the text "yes" counts as true. Unknown keys do not make the
    // read fail.
    const QJsonObject json = QJsonDocument::fromJson(R"({
        "account": "a@x.com", "uid": "12", "weights": 60.9, "importantFlag": "yes",
        "deleteFlag": 0, "note": 5, "pinyin": null, "groupMemberType": -4,
        "lastUpdateTime": "1.5", "displayName": "ignored", "unknown": 1})")
                                 .object();
    const auto contact = QBContactModel::fromJson(json);
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->account(), QStringLiteral("a@x.com"));
    EXPECT_EQ(contact->uid(), 12);
    EXPECT_EQ(contact->weights(), 60);
    EXPECT_TRUE(contact->importantFlag());
    EXPECT_FALSE(contact->deleteFlag());
    // A number is not turned into text: note was 5 and stays null, just like pinyin, which was an
    // explicit null.
    EXPECT_TRUE(contact->note().isNull());
    EXPECT_TRUE(contact->pinyin().isNull());
    // The field is unsigned, so -4 becomes 0 and does not wrap round to a huge value.
    EXPECT_EQ(contact->groupMemberType(), 0u);
    EXPECT_DOUBLE_EQ(contact->lastUpdateTime(), 1.5);
    // The displayName in the input has no effect; the name comes from the local part of the
    // address.
    EXPECT_EQ(contact->displayName(), QStringLiteral("a"));

    // Anything but an object gives a null pointer, so callers must check the result before using
    // it. The text "{}" is not parsed as JSON either.
    const QJsonValue notObjects[] = {QJsonValue(), QJsonValue(QJsonArray{1}),
                                     QJsonValue(QStringLiteral("{}")), QJsonValue(3)};
    for (const QJsonValue& value : notObjects) {
        EXPECT_EQ(QBContactModel::fromJson(value), nullptr);
    }
    EXPECT_EQ(QBContactModel::fromDictionary(QVariant(QStringLiteral("x"))), nullptr);
}

TEST(QBContactModelTest, DirtyMarkIsIndependentOfTheData) {
    const auto contact = filledContact();
    // Every data field has just been set and the contact is still not dirty, so code that wants
    // the mark has to set it itself.
    EXPECT_FALSE(contact->isDirty());
    contact->setIsDirty(true);
    EXPECT_TRUE(contact->isDirty());
    // The mark is not part of the dictionary, so a contact rebuilt from that form does not inherit
    // it.
    EXPECT_FALSE(contact->toDictionary().contains(QStringLiteral("isDirty")));
}

}  // namespace
