/*
 * Checks how mails are told apart, how their flag bits are kept and when two drafts count as the
 * same. Mail identity uses the record uid when there is one and otherwise folder plus message UID,
 * whereas draft comparison ignores both and looks at what the user can edit. Draft comparison is
 * covered from the parts up: texts, trimmed bodies and address and number lists come first, then
 * whole drafts changed in one respect at a time.
 */
#include <gtest/gtest.h>

#include "model/contacts/QBContactModel.h"
#include "model/mail/QBMailModel.h"

namespace {

// The name is the same for each address, so test cases differ in the address text alone.
QBMailAddress address(const char* email) {
    return QBMailAddress(QStringLiteral("Name"), QString::fromUtf8(email));
}

QBSMSNumber sms(const char* phone) {
    QBSMSNumber number;
    number.setPhoneNumber(QString::fromUtf8(phone));
    return number;
}

// The uid is the record, with 0 for a mail that is not stored; boxId and messageUid together name
// the message within its folder.
QBMailModel mail(qint64 uid, qint64 boxId, qint64 messageUid) {
    QBMailModel model;
    model.setUid(uid);
    model.setBoxId(boxId);
    model.setMessageUid(messageUid);
    return model;
}

// Gives a fresh draft with the compared fields set, so a test can change one of them and know that
// the rest still match. Bcc is left empty on purpose of contrast: a case adds an entry to it.
QBMailModel draft() {
    QBMailModel model;
    model.setTo({address("a@x.com"), address("b@x.com")});
    model.setCc({address("c@x.com")});
    model.setBcc({});
    model.setSmsNumbers({sms("13800000000")});
    model.setSubject(QStringLiteral("Plans"));
    model.setHasAttachment(true);
    model.setMessageContentString(QStringLiteral("See you at noon."));
    return model;
}

TEST(QBMailModelTest, EqualityByRecordOrByFolderAndUid) {
    struct Case {
        const char* name;
        QBMailModel first;
        QBMailModel second;
        bool equal;
    };
    // Either match is enough: record 7 equals record 7 although folder and UID differ, and records
    // 7 and 8 are equal because both are message 10 in folder 1.
    const Case cases[] = {
        {"same record, other message", mail(7, 1, 10), mail(7, 2, 20), true},
        {"same folder and UID, other records", mail(7, 1, 10), mail(8, 1, 10), true},
        {"unstored, same folder and UID", mail(0, 1, 10), mail(0, 1, 10), true},
        // Fetched mails are never stored here: uid 0 must not make them all one mail.
        {"unstored, other UIDs", mail(0, 1, 10), mail(0, 1, 11), false},
        {"unstored, other folders", mail(0, 1, 10), mail(0, 2, 10), false},
        {"other records and UIDs", mail(7, 1, 10), mail(8, 1, 11), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.first == c.second, c.equal);
        // Equality is checked from both sides, since a rule with two alternatives could easily
        // test uid 0 on one side only.
        EXPECT_EQ(c.second == c.first, c.equal);
    }
}

TEST(QBMailModelTest, FetchedMailsStayApartInAHash) {
    QSet<QBMailModel> mails;
    for (qint64 uid = 1; uid <= 5; ++uid) {
        // The loop value goes in as the message UID while the record uid stays 0, as for mails
        // just fetched.
        mails.insert(mail(0, 3, uid));
    }
    mails.insert(mail(0, 3, 2));
    // The sixth insert repeats message 2 of folder 3 and must be absorbed, leaving five.
    EXPECT_EQ(mails.size(), 5);
    // The record uid, here 0 and 9, stays out of the hash, so a mail keeps its hash when it gets a
    // record.
    EXPECT_EQ(qHash(mail(0, 3, 5)), qHash(mail(9, 3, 5)));
    // Two different mails may share a hash; both give 3 here, and equality keeps them apart in a
    // set.
    EXPECT_EQ(mail(0, 6, 5).hash(), mail(0, 3, 0).hash());  // 6 ^ 5 == 3 ^ 0
    EXPECT_EQ(std::hash<QBMailModel>()(mail(1, 2, 3)), mail(1, 2, 3).hash());
}

TEST(QBMailModelTest, FlagBitsFollowTheBooleans) {
    QBMailModel model;
    model.setMailFlags(QBMailFlag::Seen);
    model.setIsStar(true);
    // Seen is 1 and star is 4, so together they give 5; clearing read leaves 4, and answered adds
    // 2 to make 6. Booleans and bits are two views of one number and must not drift apart.
    EXPECT_EQ(model.mailFlags(), 5);
    model.setIsRead(false);
    EXPECT_EQ(model.mailFlags(), 4);
    model.setIsAnswer(true);
    EXPECT_EQ(model.mailFlags(), 6);
    EXPECT_TRUE(model.isStar());
    EXPECT_TRUE(model.isAnswer());
    EXPECT_FALSE(model.isRead());

    // Bits other than the three are left alone.
    model.setMailFlags(QBMailFlag::Deleted | 64);
    // Setting and then clearing must change just the bit concerned. The star was not set before,
    // so clearing it must do nothing; flipping the bit instead of masking it would turn it on.
    model.setIsRead(true);
    model.setIsRead(false);
    model.setIsStar(false);
    EXPECT_EQ(model.mailFlags(), QBMailFlag::Deleted | 64);
}

TEST(QBMailModelTest, EmailArrayFromString) {
    // Splits at commas without trimming or dropping anything: the second entry keeps its leading
    // space and the trailing comma adds an empty third one. Callers that need clean addresses have
    // to trim and filter themselves.
    EXPECT_EQ(QBMailModel::emailArrayFromString(QStringLiteral("a@x.com, b@x.com,")),
              (QStringList{QStringLiteral("a@x.com"), QStringLiteral(" b@x.com"), QString()}));
    EXPECT_EQ(QBMailModel::emailArrayFromString(QStringLiteral(" a@x.com ")),
              QStringList{QStringLiteral(" a@x.com ")});
    // Even a null string gives one entry, so the size of the list cannot serve as a test for
    // having no recipients.
    EXPECT_EQ(QBMailModel::emailArrayFromString(QString()).size(), 1);
}

TEST(QBMailModelTest, ObjEqualTo) {
    struct Case {
        QString first;
        QString second;
        bool equal;
    };
    // Null and empty count as the same text, so a field that was never filled equals one that was
    // cleared. Case and outer spaces do count, in contrast to the body comparison below.
    const Case cases[] = {
        {QString(), QString(), true},
        {QString(), QStringLiteral(""), true},
        {QStringLiteral("a"), QStringLiteral("a"), true},
        {QStringLiteral("a"), QString(), false},
        {QStringLiteral("a"), QStringLiteral("A"), false},
        {QStringLiteral(" a"), QStringLiteral("a"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.toStdString() + "|" + c.second.toStdString());
        EXPECT_EQ(QBMailModel::objEqualTo(c.first, c.second), c.equal);
        EXPECT_EQ(QBMailModel::objEqualTo(c.second, c.first), c.equal);
    }
}

TEST(QBMailModelTest, MessageContentComparesTheTrimmedBodies) {
    struct Case {
        const char* name;
        QString first;
        QString second;
        bool equal;
    };
    // White space is removed at both ends before comparing, so null and " \n" both become empty
    // and match, while a space inside "Hel lo" remains a difference.
    const Case cases[] = {
        {"same", QStringLiteral("Hello"), QStringLiteral("Hello"), true},
        {"differ", QStringLiteral("Hello"), QStringLiteral("Goodbye"), false},
        {"white space at the ends", QStringLiteral("\n Hello \r\n"), QStringLiteral("Hello"), true},
        {"white space inside counts", QStringLiteral("Hel lo"), QStringLiteral("Hello"), false},
        {"both missing", QString(), QString(), true},
        {"missing and blank", QString(), QStringLiteral(" \n"), true},
        {"missing and text", QString(), QStringLiteral("Hello"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QBMailModel::isMessageContentEqual(c.first, c.second), c.equal);
        EXPECT_EQ(QBMailModel::isMessageContentEqual(c.second, c.first), c.equal);
    }
    EXPECT_EQ(QBMailModel::contentTrimWith(QStringLiteral("\t body \n")), QStringLiteral("body"));
    EXPECT_TRUE(QBMailModel::isEmptyString(QString()));
    EXPECT_TRUE(QBMailModel::isEmptyString(QStringLiteral("")));
    EXPECT_FALSE(QBMailModel::isEmptyString(QStringLiteral("x")));
}

TEST(QBMailModelTest, AddressListsCompareAsSets) {
    using List = QList<QBMailAddress>;
    struct Case {
        const char* name;
        List first;
        List second;
        bool equal;
    };
    const Case cases[] = {
        {"empty", {}, {}, true},
        {"other order",
         {address("a@x.com"), address("b@x.com")},
         {address("b@x.com"), address("a@x.com")},
         true},
        {"names do not count",
         {QBMailAddress(QStringLiteral("A"), QStringLiteral("a@x.com"))},
         {QBMailAddress(QStringLiteral("B"), QStringLiteral("a@x.com"))},
         true},
        {"repeated address against two",
         {address("a@x.com"), address("a@x.com")},
         {address("a@x.com"), address("b@x.com")},
         false},
        {"two against repeated address",
         {address("a@x.com"), address("b@x.com")},
         {address("a@x.com"), address("a@x.com")},
         false},
        {"other count", {address("a@x.com")}, {address("a@x.com"), address("a@x.com")}, false},
        {"other address", {address("a@x.com")}, {address("c@x.com")}, false},
        {"case counts", {address("a@x.com")}, {address("A@x.com")}, false},
        {"address without email, same name",
         {QBMailAddress(QStringLiteral("A"), QString())},
         {QBMailAddress(QStringLiteral("A"), QString())},
         true},
        {"address without email, other name",
         {QBMailAddress(QStringLiteral("A"), QString())},
         {QBMailAddress(QStringLiteral("B"), QString())},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QBMailModel::isAddressEqual(c.first, c.second), c.equal);
    }
}

TEST(QBMailModelTest, SmsListsCompareAsSetsOfNumbers) {
    // The entries match in reverse order, and 0139 equals 139 because numbers are compared by
    // integer value.
    EXPECT_TRUE(QBMailModel::isSmsNumberEqual({sms("138"), sms("0139")}, {sms("139"), sms("138")}));
    EXPECT_FALSE(QBMailModel::isSmsNumberEqual({sms("138")}, {sms("139")}));
    EXPECT_FALSE(QBMailModel::isSmsNumberEqual({sms("138")}, {}));
}

TEST(QBMailModelTest, DraftEquality) {
    struct Case {
        const char* name;
        // Applied to a fresh draft; what it changes is the sole difference from the original.
        std::function<void(QBMailModel&)> change;
        bool equal;
    };
    // Recipients, SMS numbers, subject, plain body and the attachment flag decide. Record uid,
    // HTML body, sender and reply-to do not, so a change to those alone leaves the draft equal to
    // the original.
    const Case cases[] = {
        {"unchanged", [](QBMailModel&) {}, true},
        {"recipients in another order",
         [](QBMailModel& m) {
             m.setTo({address("b@x.com"), address("a@x.com")});
         },
         true},
        {"fields a draft does not compare",
         [](QBMailModel& m) {
             m.setUid(99);
             m.setMessageContentHtml(QStringLiteral("<p>other</p>"));
             m.setFrom(address("z@x.com"));
             m.setReplyTo({address("z@x.com")});
         },
         true},
        {"body with other trailing white space",
         [](QBMailModel& m) { m.setMessageContentString(QStringLiteral("See you at noon.\n\n")); },
         true},
        {"other body",
         [](QBMailModel& m) { m.setMessageContentString(QStringLiteral("See you at one.")); },
         false},
        {"body emptied", [](QBMailModel& m) { m.setMessageContentString(QString()); }, false},
        {"other to", [](QBMailModel& m) { m.setTo({address("a@x.com")}); }, false},
        {"other cc", [](QBMailModel& m) { m.setCc({}); }, false},
        {"other bcc", [](QBMailModel& m) { m.setBcc({address("d@x.com")}); }, false},
        {"other SMS", [](QBMailModel& m) { m.setSmsNumbers({sms("13900000000")}); }, false},
        {"other subject", [](QBMailModel& m) { m.setSubject(QStringLiteral("plans")); }, false},
        {"attachment removed", [](QBMailModel& m) { m.setHasAttachment(false); }, false},
    };
    const QBMailModel original = draft();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new draft for each case keeps one change from carrying over into the next.
        QBMailModel changed = draft();
        c.change(changed);
        EXPECT_EQ(original.isEqualToDraftModel(changed), c.equal);
        // The reversed call catches a comparison that checks one side's lists or texts against the
        // other's but not the other way round.
        EXPECT_EQ(changed.isEqualToDraftModel(original), c.equal);
    }
    EXPECT_TRUE(original.isEqualToDraftModel(original));

    // Two empty drafts, one with null texts and one with empty ones, are the same draft.
    QBMailModel blank;
    blank.setSubject(QStringLiteral(""));
    blank.setMessageContentString(QStringLiteral(""));
    // The null subject and body of a default model match empty strings here, so opening and
    // clearing a draft does not count as an edit.
    EXPECT_TRUE(QBMailModel().isEqualToDraftModel(blank));
}

TEST(QBMailModelTest, CopiesShareTheSenderContact) {
    QBMailModel model;
    auto contact = QBContactModel::contactWithEmail(QStringLiteral("a@x.com"), QStringLiteral("A"));
    model.setFromUser(contact);
    QBMailAttachment attachment;
    attachment.setName(QStringLiteral("a.pdf"));
    model.setAttachments({attachment});

    QBMailModel copy = model;
    // The list can be changed in place through the accessor; the checks below show that the rename
    // reaches the copy but not the original.
    copy.attachments()[0].setName(QStringLiteral("b.pdf"));
    // The contact is the same one on both models, unlike the attachments, which each model holds
    // for itself.
    EXPECT_EQ(copy.fromUser(), contact);
    EXPECT_EQ(model.attachments().at(0).name(), QStringLiteral("a.pdf"));
    EXPECT_EQ(copy.attachments().at(0).name(), QStringLiteral("b.pdf"));
}

}  // namespace
