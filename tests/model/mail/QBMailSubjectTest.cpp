/*
 * Checks how QBMailSubject splits a mail subject into a reply flag, a forward flag and the
 * remaining text. A table of cases runs through one parameterised test that compares four getters,
 * and two further tests cover parsing a second subject with the same object and the static helpers
 * that work on word lists.
 */
#include <gtest/gtest.h>

#include "model/mail/QBMailSubject.h"

namespace {

struct SubjectCase {
    const char* name;
    QString subject;
    bool isReply;
    bool isFoward;
    QString realSubject;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// SubjectCase; without it a failing case would be printed as raw bytes.
void PrintTo(const SubjectCase& c, std::ostream* os) {
    *os << c.name;
}

class QBMailSubjectTest : public ::testing::TestWithParam<SubjectCase> {};

TEST_P(QBMailSubjectTest, Parses) {
    const SubjectCase& c = GetParam();
    const QBMailSubject subject(c.subject);
    EXPECT_EQ(subject.isReply(), c.isReply);
    EXPECT_EQ(subject.isFoward(), c.isFoward);
    EXPECT_EQ(subject.realSubject(), c.realSubject);
    EXPECT_EQ(subject.subject(), c.subject);
}

// The first prefix decides the flags: "Re: Fwd: Hello: world" is a reply and not a forward, yet
// both prefixes are cut, leaving " Hello: world" with its leading space. "RE: Hello" keeps its
// whole text because that spelling matches no word. The names become part of the test names, so
// they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Subjects, QBMailSubjectTest,
    ::testing::Values(
        SubjectCase{"NoColon", QStringLiteral("Hello"), false, false, QStringLiteral("Hello")},
        SubjectCase{"Empty", QStringLiteral(""), false, false, QStringLiteral("")},
        SubjectCase{"ReplyOfForward", QStringLiteral("Re: Fwd: Hello: world"), true, false,
                    QStringLiteral(" Hello: world")},
        SubjectCase{"Forward", QStringLiteral("Fw: Minutes"), false, true,
                    QStringLiteral(" Minutes")},
        SubjectCase{"ForwardOnly", QStringLiteral("Fwd:"), false, true, QStringLiteral("")},
        SubjectCase{"ReplyAll", QStringLiteral("Re all:x"), true, false, QStringLiteral("x")},
        SubjectCase{"PaddedPrefix", QStringLiteral("  Re :x"), true, false, QStringLiteral("x")},
        SubjectCase{"UpperCaseNotAReply", QStringLiteral("RE: Hello"), false, false,
                    QStringLiteral("RE: Hello")},
        SubjectCase{"FullWidthColon", QStringLiteral("回复：你好"), false, false,
                    QStringLiteral("回复：你好")},
        SubjectCase{"ChineseReply", QStringLiteral("回复:转发:你好"), true, false,
                    QStringLiteral("你好")},
        SubjectCase{"TraditionalForward", QStringLiteral("轉發: 答覆: 好"), false, true,
                    QStringLiteral(" 好")},
        SubjectCase{"PrefixNotFirst", QStringLiteral("Note: Re: x"), false, false,
                    QStringLiteral("Note: Re: x")},
        SubjectCase{"EmptyPiecesKept", QStringLiteral("Re: a::b"), true, false,
                    QStringLiteral(" a::b")}),
    [](const ::testing::TestParamInfo<SubjectCase>& info) { return std::string(info.param.name); });

TEST(QBMailSubjectWordsTest, ParsingAgainStartsOver) {
    QBMailSubject subject(QStringLiteral("Re: x"));
    // A reply flag left over from the first text would fail the next check, so parsing has to
    // reset the flags.
    subject.parseSubject(QStringLiteral("Fwd: y"));
    EXPECT_FALSE(subject.isReply());
    EXPECT_TRUE(subject.isFoward());
    EXPECT_EQ(subject.realSubject(), QStringLiteral(" y"));
    subject.parseSubject(QStringLiteral("z"));
    EXPECT_FALSE(subject.isFoward());
    EXPECT_EQ(subject.realSubject(), QStringLiteral("z"));
}

TEST(QBMailSubjectWordsTest, OriginalSubjectDropsEveryPrefixWord) {
    // Words are compared without their surrounding spaces, so " Re " is dropped as well, and what
    // remains is joined with colons.
    EXPECT_EQ(
        QBMailSubject::parseOriginalSubjectWithWords({QStringLiteral("a"), QStringLiteral(" Re "),
                                                      QStringLiteral("b"), QStringLiteral("Fw")}),
        QStringLiteral("a:b"));
    EXPECT_EQ(QBMailSubject::replyWords().size(), 6);
    EXPECT_EQ(QBMailSubject::forwardWords().size(), 4);
}

}  // namespace
