/*
 * Checks the string helpers: address parts, pattern checks, blank and trim rules, encodings, JSON
 * text, digests, message tips and cutting by bytes. The longer tests keep a table of inputs with
 * the expected results and walk it in one loop, and a failure prints the input that caused it. The
 * helpers work on their arguments, except that the deployment domains and the interface language
 * are settings of the whole process. A test that changes one of these therefore sets it to a known
 * value again before it ends, because later tests in the same process would see it.
 */
#include <gtest/gtest.h>

#include <QJsonObject>

#include "foundation/QBArray.h"
#include "foundation/QBData.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"

using namespace QBString;

namespace {

// A null pointer and an empty text are different expectations here: null means the helper found no
// such part, empty means the part is there but has no characters.
struct AddressCase {
    const char* text;
    const char* domain;  // nullptr: no value
    const char* name;
    const char* emailPart;
};

// Keeps the null of the table as a null QString, while "" becomes an empty string that is not
// null.
QString orNull(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

TEST(QBStringTest, AddressPartsSplitAtTheRightAt) {
    const AddressCase cases[] = {
        {"li.lei@example.com", "example.com", "li.lei", "li.lei@"},
        {"a@b@c.org", "c.org", "a", "a@"},
        {"@host", "host", "", "@"},
        {"user@", "", "user", "user@"},
        {"no-at-sign", nullptr, nullptr, nullptr},
        {"", nullptr, nullptr, nullptr},
    };
    for (const AddressCase& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(mailDomain(text), orNull(c.domain)) << c.text;
        // QString compares a null and an empty string as equal, so the line above cannot tell
        // "user@" (empty domain) from "no-at-sign" (no domain). The null check settles it.
        EXPECT_EQ(mailDomain(text).isNull(), c.domain == nullptr) << c.text;
        EXPECT_EQ(mailName(text), orNull(c.name)) << c.text;
        EXPECT_EQ(mailName(text).isNull(), c.name == nullptr) << c.text;
        // This form keeps the "@", so "@host" gives "@" where mailName gives an empty text.
        EXPECT_EQ(emailName(text), orNull(c.emailPart)) << c.text;
    }
}

struct PredicateCase {
    const char* text;
    bool email;
    bool phone;
};

// Each text goes through both checks, so a row also shows what a text is not. The ending after the
// last dot has limits: one letter is too short and eleven are too long. Eleven digits in a row
// pass as a phone and twelve do not. An empty text counts as a phone, so a caller that needs a
// number must test for emptiness itself.
TEST(QBStringTest, EmailAndPhoneMatchTheWholeText) {
    const PredicateCase cases[] = {
        {"zhang.san+chat@mail.example.cn", true, false},
        {"A_B%c@EXAMPLE.COM", true, false},
        {" someone@example.com", false, false},  // no trimming first
        {"someone@example.com\n", false, false},
        {"someone@example.c", false, false},
        {"someone@example.abcdefghijk", false, false},
        {"some one@example.com", false, false},
        {"someone@example.com@x.com", false, false},
        {"13812345678", false, true},
        {"010-12345678", false, true},
        {"0755-1234567", false, true},
        {"1234567", false, true},
        {"", false, true},
        {"12345", false, false},
        {"138123456789", false, false},
        {"phone:13812345678", false, false},
    };
    for (const PredicateCase& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(isEmail(text), c.email) << c.text;
        EXPECT_EQ(isPhone(text), c.phone) << c.text;
    }
}

TEST(QBStringTest, ProviderDomainsAreFoundInsideTheText) {
    EXPECT_TRUE(isQQEmail(QStringLiteral("a@qq.com")));
    EXPECT_TRUE(isQQEmail(QStringLiteral("a@foxmail.com")));
    EXPECT_TRUE(isNetEastMail(QStringLiteral("a@163.com")));
    EXPECT_TRUE(isNetEastMail(QStringLiteral("a@yeah.net")));
    EXPECT_TRUE(isGmailEmail(QStringLiteral("a@gmail.com")));
    EXPECT_FALSE(isGmailEmail(QStringLiteral("a@example.com")));
    EXPECT_FALSE(isQQEmail(QStringLiteral("a@example.com")));
}

TEST(QBStringTest, DeploymentDomainsMatchOnlyOnceSet) {
    // These first two checks need the domains to be unset, so they hold only if no earlier test in
    // the process left one behind.
    EXPECT_FALSE(isAnonymous(QStringLiteral("abc@anon.example")));
    EXPECT_FALSE(is72Mail(QStringLiteral("a@corp.example")));
    setAnonymousDomain(QStringLiteral("@anon.example"));
    setOperatorMailDomains({QStringLiteral("corp.example"), QStringLiteral("mail.corp.example")});
    EXPECT_TRUE(isAnonymous(QStringLiteral("0123abc@anon.example")));
    // The domain has to end the text: here ".org" follows it, so containing it is not enough.
    EXPECT_FALSE(isAnonymous(QStringLiteral("0123abc@anon.example.org")));
    EXPECT_TRUE(is72Mail(QStringLiteral("a@corp.example")));
    // Clearing has to switch the check off. Every text ends with an empty suffix, so a plain
    // suffix comparison would call "anything" anonymous.
    setAnonymousDomain(QString());
    setOperatorMailDomains({});
    EXPECT_FALSE(isAnonymous(QStringLiteral("anything")));
}

// Space, tab, carriage return, line feed and vertical tab are blank. A form feed, a no-break space
// and an ideographic space count as content, although qb_trim below strips the last two from the
// ends of a text.
TEST(QBStringTest, BlankIsOnlyTheFiveAsciiWhiteSpaces) {
    EXPECT_TRUE(isBlank(QString()));
    EXPECT_TRUE(isBlank(QStringLiteral("")));
    EXPECT_TRUE(isBlank(QStringLiteral(" \t\r\n\v ")));
    EXPECT_FALSE(isBlank(QStringLiteral("\f")));
    EXPECT_FALSE(isBlank(QStringLiteral("\u00A0")));
    EXPECT_FALSE(isBlank(QStringLiteral("\u3000")));
    EXPECT_FALSE(isBlank(QStringLiteral(" x ")));
    EXPECT_TRUE(isBlank(QVariant()));
    // This variant is valid but holds a null pointer, so a test of isValid() alone would miss it.
    EXPECT_TRUE(isBlank(QVariant::fromValue(nullptr)));
    EXPECT_TRUE(isBlank(QVariant(QStringLiteral("  "))));
    // Zero is a value, not a missing one.
    EXPECT_FALSE(isBlank(QVariant(0)));
    EXPECT_TRUE(isBlank(QJsonValue(QJsonValue::Null)));
    EXPECT_TRUE(isBlank(QJsonValue(QJsonValue::Undefined)));
    EXPECT_FALSE(isBlank(QJsonValue(QStringLiteral("a"))));
}

TEST(QBStringTest, AddressNormalFormLowersThenTrims) {
    EXPECT_EQ(qb_lowercaseStringAndTrim(QStringLiteral("  Li.Lei@Example.COM\n")),
              QStringLiteral("li.lei@example.com"));
    // Lowering covers letters outside ASCII too, so addresses that differ only in such capitals
    // get the same form.
    EXPECT_EQ(qb_lowercaseStringAndTrim(QStringLiteral("ÄÖ@X.DE")), QStringLiteral("äö@x.de"));
    EXPECT_EQ(qb_trim(QStringLiteral("\u3000 text\u00A0\n")), QStringLiteral("text"));
    // Only line breaks go, and the cut stops at the first other character, so the spaces next to
    // the text survive.
    EXPECT_EQ(qb_trimNewLine(QStringLiteral("\n\r text \n")), QStringLiteral(" text "));
}

// Passing does not mean that QString::toInt can read the text. An empty text passes, since it
// holds no character that is not a digit, and toInt reads by the C locale, which does not know the
// Arabic digits accepted here. A sign is refused.
TEST(QBStringTest, PureIntAcceptsDecimalDigitsOfAnyScript) {
    EXPECT_TRUE(qb_isPureInt(QStringLiteral("")));
    EXPECT_TRUE(qb_isPureInt(QStringLiteral("0123")));
    EXPECT_TRUE(qb_isPureInt(QStringLiteral("١٢٣")));
    EXPECT_FALSE(qb_isPureInt(QStringLiteral("12a")));
    EXPECT_FALSE(qb_isPureInt(QStringLiteral("-1")));
}

// Each mark must be escaped once: "<" gives "&lt;", and escaping the ampersand afterwards would
// turn that into "&amp;lt;". The break tag made from the line feed must stay markup for the same
// reason.
TEST(QBStringTest, HtmlEncodingEscapesMarkup) {
    EXPECT_EQ(qb_htmlEncoded(QStringLiteral("a b\n<script>\"x\"&'y'")),
              QStringLiteral("a&nbspb<br>&lt;script&gt;&quot;x&quot;&amp;&#39;y&#39;"));
}

// The first check needs one character in its range, so "abc中" passes. The name check needs every
// character to fit, so one digit spoils "张3", and an empty name passes because nothing in it
// fails.
TEST(QBStringTest, ChineseRanges) {
    EXPECT_TRUE(qb_isSimplifiedChinese(QStringLiteral("abc中")));
    EXPECT_FALSE(qb_isSimplifiedChinese(QStringLiteral("abc")));
    EXPECT_FALSE(qb_isSimplifiedChinese(QString(QChar(0x4E00))));  // range starts at U+4E01
    EXPECT_TRUE(qb_isChineseName(QStringLiteral("张三")));
    EXPECT_TRUE(qb_isChineseName(QStringLiteral("")));
    EXPECT_FALSE(qb_isChineseName(QStringLiteral("张3")));
    EXPECT_TRUE(qb_isTraditionalChinese(QString(QChar(0xA441))));
    EXPECT_FALSE(qb_isTraditionalChinese(QString(QChar(0xA3BF))));
}

// Other characters become the bytes of their UTF-8 form, one escape per byte. The emoji is two
// UTF-16 units but one code point, so both halves must be encoded together to give the four bytes
// F0 9F 98 80. A percent sign is escaped as well, so encoding a text twice changes it again: "%20"
// would become "%2520".
TEST(QBStringTest, UrlEncodingKeepsLettersDigitsAndSixMarks) {
    EXPECT_EQ(qb_urlEncoded(QStringLiteral("a-b._~/?c")), QStringLiteral("a-b._~/?c"));
    EXPECT_EQ(qb_urlEncoded(QStringLiteral("a b+c&d=e")), QStringLiteral("a%20b%2Bc%26d%3De"));
    EXPECT_EQ(qb_urlEncoded(QStringLiteral("张")), QStringLiteral("张"));  // a letter
    EXPECT_EQ(qb_urlEncoded(QStringLiteral("😀")), QStringLiteral("%F0%9F%98%80"));
    EXPECT_EQ(qb_urlEncoded(QStringLiteral("%")), QStringLiteral("%25"));
}

// Failure is Undefined rather than Null, and a bare number such as 42 counts as failure because
// only an object or an array is accepted at the top.
TEST(QBStringTest, JsonParsingGivesNoValueOnFailure) {
    EXPECT_TRUE(qb_toJson(QStringLiteral("not json")).isUndefined());
    EXPECT_TRUE(qb_toJson(QStringLiteral("42")).isUndefined());
    EXPECT_TRUE(qb_toJson(QString()).isUndefined());
    const QJsonValue object = qb_toJson(QStringLiteral(R"({"a":1,"b":[true,null,"x"]})"));
    ASSERT_TRUE(object.isObject());
    EXPECT_EQ(object[QStringLiteral("a")].toInt(), 1);
    EXPECT_TRUE(qb_toJson(QStringLiteral("[1,2]")).isArray());
}

// The result is a list whatever the fragment was: an array stays as it is, while a single string
// or object is wrapped into a list of one.
TEST(QBStringTest, JsonFragments) {
    EXPECT_EQ(jsonToData(QStringLiteral("[1,2]")), QJsonValue(QJsonArray{1, 2}));
    EXPECT_EQ(jsonToData(QStringLiteral("\"text\"")), QJsonValue(QJsonArray{QStringLiteral("text")}));
    EXPECT_EQ(jsonToData(QStringLiteral(R"({"k":"v"})")),
              QJsonValue(QJsonArray{QJsonObject{{QStringLiteral("k"), QStringLiteral("v")}}}));
    // The texts with a comma guard against simply putting brackets around the input: "1,2" would
    // then parse as a list of two.
    for (const char* rejected : {"12", "true", "null", "", "1,2", "[1", "\"a\",\"b\""}) {
        EXPECT_TRUE(jsonToData(QString::fromUtf8(rejected)).isUndefined()) << rejected;
    }
    EXPECT_TRUE(jsonToData(QString()).isUndefined());
}

TEST(QBStringTest, JsonRoundTripIsCompact) {
    // The keys stand in alphabetical order because QJsonObject keeps them sorted. In another order
    // the text written back would differ although the content is the same.
    const char* texts[] = {R"({"a":"b","n":1.5,"z":null})", R"([1,"two",[3],{"k":false}])",
                           R"({"nested":{"list":[],"text":"中文 \"q\""}})", "[]", "{}"};
    for (const char* text : texts) {
        const QJsonValue parsed = qb_toJson(QString::fromUtf8(text));
        ASSERT_FALSE(parsed.isUndefined()) << text;
        EXPECT_EQ(qb_jsonStringWithObject(parsed), QString::fromUtf8(text));
        EXPECT_EQ(qb_toJson(qb_jsonStringWithObject(parsed)), parsed);
    }
    // A bare number has no place at the top level, so writing it gives a null string, matching
    // what qb_toJson refuses to read.
    EXPECT_TRUE(qb_jsonStringWithObject(QJsonValue(3)).isNull());
    EXPECT_TRUE(qb_jsonStringWithObject(QVariant()).isNull());
    EXPECT_EQ(qb_jsonStringWithObject(QVariant(QVariantMap{{QStringLiteral("k"), 1}})),
              QStringLiteral(R"({"k":1})"));
}

// The input is a QByteArray and not a C string, so that a case can carry a NUL byte together with
// its length.
struct DigestCase {
    QByteArray input;
    const char* md5;
};

// The lengths matter. MD5 works in blocks of 64 bytes and adds at least 9 bytes at the end, so the
// 62-byte row spills into a second block by its padding, and the 80-byte row by its own content.
TEST(QBStringTest, Md5MatchesKnownVectors) {
    const DigestCase cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {QByteArray("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
    };
    for (const DigestCase& c : cases) {
        EXPECT_EQ(QBData::md5(c.input), QString::fromLatin1(c.md5));
    }
    EXPECT_EQ(md5(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    // An ASCII text has the same bytes in many encodings, so only a text like this one pins down
    // which encoding is hashed.
    EXPECT_EQ(md5(QStringLiteral("张三")), QStringLiteral("615db57aa314529aaa0fbe95b3e95bd3"));
    // The whole text counts, also past a NUL character.
    EXPECT_EQ(md5(QString::fromUtf8("a\0b", 3)), QStringLiteral("70350f6027bce3713f6b76473084309b"));
    EXPECT_EQ(QBData::sha1("abc"), QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
}

TEST(QBStringTest, MessageTypeTips) {
    // The language belongs to the shared localization object, so it is set first instead of
    // relying on what an earlier test left.
    QBLocalization::shared().setLanguage(QStringLiteral("en"));
    EXPECT_EQ(getMessageTypeTip(2, QStringLiteral("ignored")), QBLocalized(QStringLiteral("Image")));
    EXPECT_EQ(getMessageTypeTip(3, QString()), QBLocalized(QStringLiteral("Voice")));
    EXPECT_EQ(getMessageTypeTip(4, QString()), QBLocalized(QStringLiteral("File")));
    EXPECT_EQ(getMessageTypeTip(19, QString()),
              QBLocalized(QStringLiteral("PM_Msg_Type_ChatRecord")));
    EXPECT_EQ(getMessageTypeTip(1, QStringLiteral("hello")), QStringLiteral("hello"));
    EXPECT_EQ(getMessageTypeTip(10, QStringLiteral("tips")), QStringLiteral("tips"));
    // An unknown key comes back as itself, so the comparisons above would hold even with no
    // translations loaded. This line proves that the table is there.
    EXPECT_NE(QBLocalized(QStringLiteral("Image")), QStringLiteral("Image"));
    EXPECT_EQ(QBLocalized(QStringLiteral("NoSuchKey")), QStringLiteral("NoSuchKey"));
    QBLocalization::shared().setLanguage(QStringLiteral("zh_CN"));
    EXPECT_EQ(getMessageTypeTip(4, QString()), QStringLiteral("[文件]"));
    QBLocalization::shared().setLanguage(QStringLiteral("en"));
}

// maxBytes counts UTF-8 bytes, while the length of a QString counts UTF-16 units.
struct PrefixCase {
    QString text;
    qsizetype maxBytes;
    QString expected;
};

// The result is the longest run of whole visible characters that fits. "报告书" takes 3 bytes a
// character, so 8 bytes hold two. The family is three emoji of 4 bytes and two joiners of 3, 18 in
// all, and with the "x" before it 19, so a limit of 18 leaves just "x". A flag takes 8 bytes, so
// 12 hold one of the two.
TEST(QBStringTest, Utf8PrefixKeepsWholeCharacters) {
    const auto u = [](const char* text) { return QString::fromUtf8(text); };
    const PrefixCase cases[] = {
        {u("abc"), 3, u("abc")},
        {u("abcd"), 3, u("abc")},
        {u("报告书"), 8, u("报告")},
        {u("a😀b"), 4, u("a")},
        {u("a😀b"), 5, u("a😀")},
        {u("a❤️b"), 6, u("a")},  // heart and its emoji variation selector stay together
        {u("a❤️b"), 7, u("a❤️")},
        {u("x👨‍👩‍👧y"), 18, u("x")},  // a family is one character
        {u("x👍🏽"), 8, u("x")},
        {u("🇩🇪🇫🇷"), 12, u("🇩🇪")},
        {u("e\u0301x"), 2, u("e")},  // the first character alone is too long: cut code points
        {u("e\u0301x"), 3, u("e\u0301")},
        {QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"), 4,
         QStringLiteral("a") + QChar(0xD800)},
        {u("abc"), 0, u("")},
        {QString(), 10, QString()},
    };
    for (const PrefixCase& c : cases) {
        EXPECT_EQ(utf8Prefix(c.text, c.maxBytes), c.expected)
            << c.text.toStdString() << " " << c.maxBytes;
    }
}

TEST(QBStringTest, CodePoints) {
    // The units are "a", the two halves of the emoji, and a low half with no partner. Positions
    // count units, not characters: reading at 1 joins the pair, so a loop over code points must
    // step by two after it.
    const QString text = QString::fromUtf8("a😀") + QChar(0xDC00);
    EXPECT_EQ(codePointAt(text, 0), U'a');
    EXPECT_EQ(codePointAt(text, 1), U'😀');
    EXPECT_EQ(codePointAt(text, 2), char32_t(0xDE00));  // the low half alone
    EXPECT_EQ(codePointAt(text, 3), char32_t(0xDC00));
    EXPECT_EQ(firstCharacter(QString::fromUtf8("😀x")), QString::fromUtf8("😀"));
    EXPECT_EQ(firstCharacter(QString::fromUtf8("ab")), QStringLiteral("a"));
    EXPECT_TRUE(firstCharacter(QString()).isEmpty());
}

TEST(QBStringTest, ReversingAList) {
    // The parentheses around the expected list keep the macro from splitting it at its commas, as
    // braces do not protect them.
    EXPECT_EQ(QBArray::arrayByReversingOrder(QList<int>{1, 2, 3}), (QList<int>{3, 2, 1}));
    EXPECT_TRUE(QBArray::arrayByReversingOrder(QList<int>{}).isEmpty());
}

}  // namespace
