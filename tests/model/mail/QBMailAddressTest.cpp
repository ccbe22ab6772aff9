/*
 * Checks the JSON form and the equality rules of two small value types, a mail address and an SMS
 * number. Reading is tolerant: missing, mistyped or malformed input leaves a text null, and
 * writing turns null into an empty string. Equality looks at one identifying value, the address
 * text or the integer value of the phone number, so other fields may differ between equal objects.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "foundation/QBString.h"
#include "model/mail/QBMailAddress.h"
#include "model/mail/QBSMSNumber.h"

namespace {

// Malformed text and a top-level array both give an empty object here, so expectations can be
// compared without regard to key order or spacing.
QJsonObject parsed(const QString& json) {
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

TEST(QBMailAddressTest, ReadsAndWritesJson) {
    struct Case {
        const char* name;
        const char* json;
        QString expectedName;
        QString expectedEmail;
        // The expected output always holds both keys, even where the input had neither.
        const char* written;
    };
    const Case cases[] = {
        {"both", R"({"name":"Ann","email":"ann@x.com"})", QStringLiteral("Ann"),
         QStringLiteral("ann@x.com"), R"({"email":"ann@x.com","name":"Ann"})"},
        {"name missing", R"({"email":"ann@x.com"})", QString(), QStringLiteral("ann@x.com"),
         R"({"email":"ann@x.com","name":""})"},
        {"wrong types", R"({"name":3,"email":["a"]})", QString(), QString(),
         R"({"email":"","name":""})"},
        {"not an object", R"(["ann@x.com"])", QString(), QString(), R"({"email":"","name":""})"},
        {"not JSON", "ann@x.com", QString(), QString(), R"({"email":"","name":""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QBMailAddress address = QBMailAddress::initWithJsonString(QString::fromUtf8(c.json));
        EXPECT_EQ(address.name(), c.expectedName);
        EXPECT_EQ(address.email(), c.expectedEmail);
        // QString treats null and empty as equal, so the comparison above cannot tell them apart;
        // this line checks that a missing name stays null after reading.
        EXPECT_EQ(address.name().isNull(), c.expectedName.isNull());
        EXPECT_EQ(parsed(address.toJsonString()), parsed(QString::fromUtf8(c.written)));
        // Written and read back, missing values come back empty.
        const QBMailAddress again = QBMailAddress::initWithJsonString(address.toJsonString());
        EXPECT_EQ(again.name(), QBString::orEmpty(c.expectedName));
        EXPECT_EQ(again.email(), QBString::orEmpty(c.expectedEmail));
    }
}

TEST(QBMailAddressTest, EqualWhenBothHaveTheSameAddress) {
    const QString mail = QStringLiteral("ann@x.com");
    EXPECT_EQ(QBMailAddress(QStringLiteral("Ann"), mail),
              QBMailAddress(QStringLiteral("A."), mail));
    EXPECT_NE(QBMailAddress(QString(), mail),
              QBMailAddress(QString(), QStringLiteral("Ann@x.com")));
    // Without an address text only the name is left to compare: a copy equals its original.
    EXPECT_EQ(QBMailAddress(QStringLiteral("Ann"), QString()),
              QBMailAddress(QStringLiteral("Ann"), QString()));
    EXPECT_NE(QBMailAddress(QStringLiteral("Ann"), QString()),
              QBMailAddress(QStringLiteral("Bob"), QString()));
    EXPECT_NE(QBMailAddress(QStringLiteral("Ann"), QString()),
              QBMailAddress(QStringLiteral("Ann"), mail));
    EXPECT_EQ(QBMailAddress(QString(), QStringLiteral("")),
              QBMailAddress(QString(), QStringLiteral("")));
    EXPECT_TRUE(QBMailAddress().isNull());
    // An address without a name is still a usable value, so it does not count as null.
    EXPECT_FALSE(QBMailAddress(QString(), mail).isNull());
}

TEST(QBSMSNumberTest, ReadsAndWritesJson) {
    const QBSMSNumber number = QBSMSNumber::initWithJsonString(
        QStringLiteral(R"({"phoneNumber":"13800000000","name":"Ann","smsText":"Hi"})"));
    EXPECT_EQ(number.phoneNumber(), QStringLiteral("13800000000"));
    EXPECT_EQ(number.name(), QStringLiteral("Ann"));
    EXPECT_EQ(number.smsText(), QStringLiteral("Hi"));
    EXPECT_EQ(
        parsed(number.toJsonString()),
        parsed(QStringLiteral(R"({"phoneNumber":"13800000000","name":"Ann","smsText":"Hi"})")));

    // The number 1 is not converted to the text "1": a name of the wrong type is dropped, and the
    // object is still written with its three keys.
    const QBSMSNumber empty =
        QBSMSNumber::initWithJsonObject(parsed(QStringLiteral(R"({"name":1})")));
    EXPECT_TRUE(empty.name().isNull());
    EXPECT_EQ(parsed(empty.toJsonString()),
              parsed(QStringLiteral(R"({"phoneNumber":"","name":"","smsText":""})")));
    // Broken JSON gives an object with null fields, not an error the caller has to handle.
    EXPECT_TRUE(QBSMSNumber::initWithJsonString(QStringLiteral("{")).phoneNumber().isNull());
}

TEST(QBSMSNumberTest, EqualByTheIntegerValueOfTheNumber) {
    struct Case {
        const char* first;
        const char* second;
        bool equal;
    };
    // The leading digits decide: "013800000000" and "13800000000" give the same integer, "138abc"
    // gives 138, and texts without digits give 0, which makes "" equal to "0". The eleven-digit
    // value does not fit in 32 bits.
    const Case cases[] = {
        {"13800000000", "13800000000", true},
        {"013800000000", "13800000000", true},
        {" 138", "138", true},
        {"138abc", "138", true},
        {"138", "139", false},
        {"", "abc", true},  // neither has a number
        {"", "0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + "|" + c.second);
        QBSMSNumber first;
        first.setPhoneNumber(QString::fromUtf8(c.first));
        // Name and text are set differently on the two sides to show that neither takes part in
        // the comparison.
        first.setName(QStringLiteral("one"));
        QBSMSNumber second;
        second.setPhoneNumber(QString::fromUtf8(c.second));
        second.setSmsText(QStringLiteral("other"));
        EXPECT_EQ(first == second, c.equal);
        if (c.equal) {
            // Equal numbers need equal hashes to work as keys, so the hash must come from the
            // integer too, not from the raw text. Unequal numbers may collide, which is why they
            // are not checked.
            EXPECT_EQ(qHash(first), qHash(second));
        }
    }
}

}  // namespace
