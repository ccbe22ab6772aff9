// The tips lines of group changes read as sentences in every language the app ships: each key
// and format they use has a text of its own (an untranslated key would show as "ChangedGroupName"
// in the chat), and each format takes the acting user's name first.

#include <gtest/gtest.h>

#include <string>

#include "foundation/QBBoundedText.h"
#include "foundation/QBLocalization.h"
#include "im/QBIMGroupOperations.h"

namespace {

using Ops = QBIMGroupOperations;

// The parameter is a language code. The language lives in one shared QBLocalization object, so
// SetUp selects it before each test body makes its first lookup.
class QBIMGroupTipsTextTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { QBLocalization::shared().setLanguage(QString::fromLatin1(GetParam())); }
    // Puts English back because the setting outlives the fixture; otherwise a zh_CN run would
    // leave its language to later tests in the same process.
    void TearDown() override { QBLocalization::shared().setLanguage(QStringLiteral("en")); }
};

TEST_P(QBIMGroupTipsTextTest, EveryKeyHasAText) {
    for (const QString& key :
         {Ops::kLeavedGroupKey, Ops::kDismissGroupKey, Ops::kChangedGroupNameKey,
          Ops::kChangedGroupNoticeKey, Ops::kInvitedKey, Ops::kJoinGroupKey, Ops::kInvitesYouKey}) {
        const QString text = QBLocalized(key);
        EXPECT_NE(text, key) << key.toStdString();
        EXPECT_FALSE(text.trimmed().isEmpty()) << key.toStdString();
        // These texts are looked up without arguments here, so a placeholder in one of them would
        // have nothing to fill it.
        EXPECT_FALSE(text.contains(QStringLiteral("%@"))) << key.toStdString();
    }
}

TEST_P(QBIMGroupTipsTextTest, EveryFormatPutsTheActorFirst) {
    const QString actor = QStringLiteral("孙静静");
    const QString other = QStringLiteral("杨宇");
    for (const QString& key :
         {Ops::kAddMembersFormat, Ops::kRemoveMembersFormat, Ops::kBanAllEnableFormat,
          Ops::kBanAllDisableFormat, Ops::kUpdateSettingFormat, Ops::kTransferFormat}) {
        const QString format = QBLocalized(key);
        EXPECT_NE(format, key) << key.toStdString();
        const QString line = Ops::format(format, {actor, other});
        EXPECT_TRUE(line.startsWith(actor)) << key.toStdString() << ": " << line.toStdString();
        // Sizes count UTF-16 units: the actor is 3, so the line needs at least 5. A format that
        // yields only the name, or the name and one space, fails.
        EXPECT_GT(line.size(), actor.size() + 1) << key.toStdString();
    }
    // Who joined and who was handed the group are named.
    for (const QString& key :
         {Ops::kAddMembersFormat, Ops::kRemoveMembersFormat, Ops::kTransferFormat}) {
        // The ban and settings formats are given the second name above too, but are not required
        // to show it.
        EXPECT_TRUE(Ops::format(QBLocalized(key), {actor, other}).contains(other))
            << key.toStdString();
    }
}

TEST_P(QBIMGroupTipsTextTest, ARenameReadsAsASentence) {
    const QString line =
        Ops::format(QBLocalized(QStringLiteral("%@ %@ %@")),
                    {QStringLiteral("孙静静"), QBLocalized(Ops::kChangedGroupNameKey),
                     QStringLiteral("E2E 群")});
    // Pins the order and the single spaces, so a translation of the joining format that moves a
    // part fails here.
    EXPECT_EQ(line, QStringLiteral("孙静静 %1 E2E 群").arg(QBLocalized(Ops::kChangedGroupNameKey)));
    // The comparison above looks the key up on both sides and would still match if it had no
    // translation; this check catches that.
    EXPECT_FALSE(line.contains(Ops::kChangedGroupNameKey));
}

// The line goes to every member: it quotes a notice of any size only as far as a row shows it.
TEST_P(QBIMGroupTipsTextTest, ANoticeLineQuotesABoundedNotice) {
    const QString actor = QStringLiteral("孙静静");
    // Formatting with an empty notice gives all that precedes the quote, including the last space.
    // Cutting head.size() units off a line leaves just the quoted notice, as long as the notice
    // stays last in the format.
    const QString head = Ops::format(QBLocalized(QStringLiteral("%@ %@ %@")),
                                     {actor, QBLocalized(Ops::kChangedGroupNoticeKey), QString()});
    struct Case {
        const char* name;
        QString notice;
        bool cut;
    };
    // The bound is inclusive: a notice of kMaxNoticeInTips units stays whole and one more unit
    // gets it cut. Each emoji takes two units, so that case holds 100,000.
    const Case cases[] = {
        {"a short notice", QStringLiteral("周五发布 v2 [smile]"), false},
        {"a notice as long as the bound", QString(Ops::kMaxNoticeInTips, u'n'), false},
        {"one character more", QString(Ops::kMaxNoticeInTips + 1, u'n'), true},
        {"10 MB", QStringLiteral("本周五开会 notice ").repeated(10 * 1024 * 1024 / 14), true},
        {"emoji", QString::fromUtf8("\xF0\x9F\x98\x80").repeated(50'000), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString line = Ops::buildChangedNoticeTips(actor, c.notice);
        EXPECT_TRUE(line.startsWith(head)) << line.left(80).toStdString();
        const QString quoted = line.mid(head.size());
        // An upper limit rather than an exact size, so a cut that stops short of the bound also
        // passes.
        EXPECT_LE(quoted.size(), Ops::kMaxNoticeInTips + QBBoundedText::kEllipsis.size());
        if (c.cut) {
            EXPECT_TRUE(quoted.endsWith(QBBoundedText::kEllipsis));
            // Without the ellipsis, the quote must be an unaltered beginning of the notice.
            EXPECT_TRUE(c.notice.startsWith(quoted.chopped(QBBoundedText::kEllipsis.size())));
        } else {
            EXPECT_EQ(quoted, c.notice);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, QBIMGroupTipsTextTest, ::testing::Values("en", "zh_CN"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The std::string makes this compare text, not pointers. Any code
                             // other than "en" is named Chinese, so a third language needs its own
                             // branch: gtest rejects duplicate names.
                             return std::string(info.param) == "en" ? std::string("English")
                                                                    : std::string("Chinese");
                         });

}  // namespace
