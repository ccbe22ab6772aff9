/*
 * Checks how a theme turns the JSON files of a bundle folder into style records, and how a manager
 * picks, switches and remembers the current theme. A record is read from its file on first use and
 * then kept, so the tests count file reads and compare record pointers. Trouble is reported
 * through lastError while the getters still return usable values, taken from a fallback bundle or
 * set to grey and zero. Tests that need special bundles or stored settings build them in temporary
 * folders, and the others read the compiled-in default theme.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>
#include <memory>

#include "foundation/QBColor.h"
#include "foundation/QBUserDefaults.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"

namespace {

// Expected colours go through the same kind of QColor that QBColor makes. QColor's equality also
// compares the colour spec and alpha, so a colour built in another way might differ despite equal
// red, green and blue.
QColor hex(int rgb) {
    return QBColor::colorWithHexValue(rgb);
}

// Rounds a value to float precision and back. 0.7 has no exact binary form, so its float and
// double versions differ, and the exact comparison further down would fail against a plain 0.7.
double single(double value) {
    return static_cast<double>(static_cast<float>(value));
}

// Each name gets its own folder and settings file, so a theme name stored by one test is not seen
// by another. The shared pointer lets a test keep the defaults, read them after the manager has
// written, and hand them to a second manager.
std::shared_ptr<QBUserDefaults> freshDefaults(const QString& name) {
    const QString dir = QBTest::makeTempDir(QStringLiteral("theme-defaults-") + name);
    return std::make_shared<QBUserDefaults>(dir + QStringLiteral("/defaults.ini"));
}

// Creates the parent folder too, so writing a file under a new bundle name also makes the bundle.
// The assertion returns only from this helper, so after a failed open the calling test carries on
// and fails in its own checks.
void writeFile(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

// A themes folder with the compiled-in default theme copied in, plus what a test adds.
QString themesFolderWithDefault(const QString& name) {
    const QString root = QBTest::makeTempDir(QStringLiteral("themes-") + name);
    const QString source = QBTheme::bundlePathForName(QBTheme::kDefaultThemeName);
    // The folder name is the theme name plus ".bundle", which is how bundlePathForName finds it
    // under the given root.
    const QString target = root + QStringLiteral("/DefaultTheme.bundle");
    QDir().mkpath(target);
    for (const QString& file : QDir(source).entryList(QDir::Files)) {
        QFile::copy(source + u'/' + file, target + u'/' + file);
    }
    return root;
}

// One row of the colour table. The reader goes through the theme's public getter, so running a row
// also triggers loading of the record, and the name identifies the key when a comparison fails.
struct ColourCase {
    const char* name;
    std::function<QColor(QBTheme&)> read;
    int rgb;
};

// The same for numbers. The value is compared exactly, so it must be written at the precision the
// record holds.
struct SizeCase {
    const char* name;
    std::function<double(QBTheme&)> read;
    double value;
};

}  // namespace

// Every key of every record, with the default theme's values, read from the compiled-in files.
TEST(QBThemeTest, DefaultThemeFillsEveryKey) {
    QBTheme theme(QBTheme::kDefaultThemeName,
                  QBTheme::bundlePathForName(QBTheme::kDefaultThemeName));
    // The ":/" prefix is Qt's resource path, so this test does not depend on files on disk.
    // Nothing below would mean much with another bundle, hence the fatal check.
    ASSERT_EQ(theme.bundlePath(), QStringLiteral(":/themes/DefaultTheme.bundle"));

    const ColourCase colours[] = {
        {"SearchBarBackgroundColor",
         [](QBTheme& t) { return t.commomStyle()->searchBarBackgroundColor; }, 0xEBECEE},
        {"LineColor", [](QBTheme& t) { return t.commomStyle()->lineColor; }, 0xE3E4E6},
        {"TabBar BackgroundColor", [](QBTheme& t) { return t.tabBarViewStyle()->backgroundColor; },
         0x2B2F36},
        {"BackgroundHighlightColor",
         [](QBTheme& t) { return t.loginButtonStyle()->backgroundHighlightColor; }, 0x2F6FC0},
        {"BackgroundNormalColor",
         [](QBTheme& t) { return t.loginButtonStyle()->backgroundNormalColor; }, 0x3E82DC},
        {"BackgroundDisableColor",
         [](QBTheme& t) { return t.loginButtonStyle()->backgroundDisableColor; }, 0xA9C8F0},
        {"TitleNormalColor", [](QBTheme& t) { return t.loginButtonStyle()->titleNormalColor; },
         0xFFFFFF},
        {"TitleHighlightColor",
         [](QBTheme& t) { return t.loginButtonStyle()->titleHighlightColor; }, 0xE6E6E6},
        {"ChatList CellTitleColor", [](QBTheme& t) { return t.chatListStyle()->titleColor; },
         0x1A1A1A},
        {"ChatList CellSubtitleColor", [](QBTheme& t) { return t.chatListStyle()->subtitleColor; },
         0x8C8C8C},
        {"ChatList CellTimeColor", [](QBTheme& t) { return t.chatListStyle()->timeColor; },
         0xA6A6A6},
        {"ChatList CellHighlightColor",
         [](QBTheme& t) { return t.chatListStyle()->highlightColor; }, 0xDCE9F9},
        {"ChatList BackgroundColor", [](QBTheme& t) { return t.chatListStyle()->backgroundColor; },
         0xF5F6F7},
        {"ContactList CellTitleColor", [](QBTheme& t) { return t.contactListStyle()->titleColor; },
         0x1A1A1A},
        {"ContactList CellSubtitleColor",
         [](QBTheme& t) { return t.contactListStyle()->subtitleColor; }, 0x8C8C8C},
        {"ContactList CellHighlightColor",
         [](QBTheme& t) { return t.contactListStyle()->highlightColor; }, 0xDCE9F9},
        {"ContactList BackgroundColor",
         [](QBTheme& t) { return t.contactListStyle()->backgroundColor; }, 0xF5F6F7},
        {"ContactDetailBackgroundColor",
         [](QBTheme& t) { return t.contactListStyle()->contactDetailBackgroundColor; }, 0xFFFFFF},
        {"RefreshTextColor", [](QBTheme& t) { return t.contactListStyle()->refreshTextColor; },
         0x8C8C8C},
        {"SectionColor", [](QBTheme& t) { return t.contactListStyle()->sectionColor; }, 0xEBEDF0},
        {"BubbleIncomingBackgroundColorStart",
         [](QBTheme& t) { return t.imBubbleStyle()->incomingBackgroundColorStart; }, 0xFFFFFF},
        {"BubbleIncomingBackgroundColorEnd",
         [](QBTheme& t) { return t.imBubbleStyle()->incomingBackgroundColorEnd; }, 0xFFFFFF},
        {"BubbleOutgoingBackgroundColorStart",
         [](QBTheme& t) { return t.imBubbleStyle()->outgoingBackgroundColorStart; }, 0x4A90E2},
        {"BubbleOutgoingBackgroundColorEnd",
         [](QBTheme& t) { return t.imBubbleStyle()->outgoingBackgroundColorEnd; }, 0x3E82DC},
        {"TimeTextColor", [](QBTheme& t) { return t.imBubbleStyle()->timeTextColor; }, 0xA6A6A6},
        {"OutgoingTextColor", [](QBTheme& t) { return t.imBubbleStyle()->outgoingTextColor; },
         0xFFFFFF},
        {"IncomingTextColor", [](QBTheme& t) { return t.imBubbleStyle()->incomingTextColor; },
         0x1A1A1A},
        {"OutgoingLinkColor", [](QBTheme& t) { return t.imBubbleStyle()->outgoingLinkColor; },
         0xFFFFFF},
        {"IncomingLinkColor", [](QBTheme& t) { return t.imBubbleStyle()->incomingLinkColor; },
         0x3E82DC},
        {"VoiceTextColor", [](QBTheme& t) { return t.imBubbleStyle()->voiceTextColor; }, 0x666666},
        {"TopViewBackground", [](QBTheme& t) { return t.imConversationStyle()->topViewBackground; },
         0xFFFFFF},
        {"ConversationBackground",
         [](QBTheme& t) { return t.imConversationStyle()->conversationBackground; }, 0xF0F2F5},
    };
    // The theme object is shared by the rows, so only the first row to touch a record makes it
    // load.
    for (const ColourCase& c : colours) {
        EXPECT_EQ(c.read(theme), hex(c.rgb)) << c.name;
    }

    // Sizes such as 10.5 and 8.5 are exact in binary and can be written plainly. The two width
    // multiples are not, so they go through single().
    const SizeCase sizes[] = {
        {"ChatList CellTitleSize", [](QBTheme& t) { return t.chatListStyle()->titleSize; }, 10.5},
        {"ChatList CellSubtitleSize", [](QBTheme& t) { return t.chatListStyle()->subtitleSize; },
         9},
        {"ChatList CellTimeSize", [](QBTheme& t) { return t.chatListStyle()->timeSize; }, 8.5},
        {"ContactList CellTitleSize", [](QBTheme& t) { return t.contactListStyle()->titleSize; },
         13},
        {"ContactList CellTitleBigSize",
         [](QBTheme& t) { return t.contactListStyle()->titleBigSize; }, 15},
        {"ContactList CellSubtitleSize",
         [](QBTheme& t) { return t.contactListStyle()->subtitleSize; }, 12},
        {"TextSize", [](QBTheme& t) { return t.imBubbleStyle()->textSize; }, 10.5},
        {"TipSize", [](QBTheme& t) { return t.imBubbleStyle()->tipSize; }, 9},
        {"BubbleViewMaxWidthMultiple",
         [](QBTheme& t) { return t.imBubbleStyle()->bubbleViewMaxWidthMultiple; }, single(0.7)},
        {"TipMaxWidthMultiple", [](QBTheme& t) { return t.imBubbleStyle()->tipMaxWidthMultiple; },
         single(0.8)},
    };
    for (const SizeCase& c : sizes) {
        EXPECT_EQ(c.read(theme), c.value) << c.name;
    }
    EXPECT_TRUE(theme.lastError().isNull()) << theme.lastError().text().toStdString();
    // The tables use seven records: common, tab bar, login button, chat list, contact list, bubble
    // and conversation. Seven reads for that many getter calls show that each file was opened
    // once.
    EXPECT_EQ(theme.fileReadCount(), 7);
}

TEST(QBThemeTest, ColourTextsAndNumbers) {
    // Keys a to c hold accepted spellings of one colour: with the 0x prefix, bare in lower case,
    // and with an upper-case prefix inside white space. Keys d to f are refused: a # prefix, five
    // digits instead of six, and a JSON number where a text is wanted.
    const QJsonObject dict{
        {QStringLiteral("a"), QStringLiteral("0x3E82DC")},
        {QStringLiteral("b"), QStringLiteral("3e82dc")},
        {QStringLiteral("c"), QStringLiteral("  0X3E82DC \n")},
        {QStringLiteral("d"), QStringLiteral("#3E82DC")},
        {QStringLiteral("e"), QStringLiteral("3E82D")},
        {QStringLiteral("f"), 0x3E82DC},
        {QStringLiteral("n"), 14},
        {QStringLiteral("s"), QStringLiteral("12")},
        {QStringLiteral("x"), QStringLiteral("big")},
    };
    const QColor blue = hex(0x3E82DC);
    EXPECT_EQ(QBTheme::fetchColorWitchDict(dict, QStringLiteral("a")), blue);
    EXPECT_EQ(QBTheme::fetchColorWitchDict(dict, QStringLiteral("b")), blue);
    EXPECT_EQ(QBTheme::fetchColorWitchDict(dict, QStringLiteral("c")), blue);
    // A refused value and an absent key end the same way, in grey, so a caller cannot tell them
    // apart by the colour.
    for (const char* grey : {"d", "e", "f", "missing"}) {
        EXPECT_EQ(QBTheme::fetchColorWitchDict(dict, QString::fromLatin1(grey)),
                  QBColor::greyColor())
            << grey;
    }
    // Numbers are more lenient than colours: a JSON number and a text holding a number both work.
    // Anything else gives an empty optional and not 0, so a real zero stays distinguishable.
    EXPECT_EQ(QBTheme::fetchNumberWithDict(dict, QStringLiteral("n")), 14.0);
    EXPECT_EQ(QBTheme::fetchNumberWithDict(dict, QStringLiteral("s")), 12.0);
    EXPECT_FALSE(QBTheme::fetchNumberWithDict(dict, QStringLiteral("x")).has_value());
    EXPECT_FALSE(QBTheme::fetchNumberWithDict(dict, QStringLiteral("missing")).has_value());
}

TEST(QBThemeTest, RecordIsBuiltOnceAndKept) {
    QBTheme theme(QBTheme::kDefaultThemeName,
                  QBTheme::bundlePathForName(QBTheme::kDefaultThemeName));
    const auto first = theme.imBubbleStyle();
    EXPECT_EQ(theme.fileReadCount(), 1);
    // This compares pointers, so it asks for the very same record and not for an equal one.
    EXPECT_EQ(theme.imBubbleStyle(), first);
    EXPECT_EQ(theme.fileReadCount(), 1);
}

TEST(QBThemeTest, MissingKeysAreGreyAndZero) {
    const QString root = QBTest::makeTempDir(QStringLiteral("themes-sparse"));
    // The file is valid but has a single key. A missing key is not an error, unlike a missing
    // file: the number becomes 0, the colour grey, and lastError stays null.
    writeFile(root + QStringLiteral("/Sparse.bundle/Bubble.json"), R"({"TextSize": 14})");
    QBTheme theme(QStringLiteral("Sparse"),
                  QBTheme::bundlePathForName(QStringLiteral("Sparse"), root));
    EXPECT_EQ(theme.imBubbleStyle()->textSize, 14.0);
    EXPECT_EQ(theme.imBubbleStyle()->tipSize, 0.0);
    EXPECT_EQ(theme.imBubbleStyle()->incomingTextColor, QBColor::greyColor());
    EXPECT_TRUE(theme.lastError().isNull());
}

// A broken or missing file reports itself and takes the default theme's file instead.
TEST(QBThemeTest, MalformedOrMissingFileGivesErrorAndDefault) {
    const QString root = themesFolderWithDefault(QStringLiteral("broken"));
    // The text breaks off after the comma, so it cannot be parsed. The bubble file below parses
    // well but holds an array where an object is needed. Both count as malformed, and the tab bar
    // file is not written at all, which gives the missing-file error.
    writeFile(root + QStringLiteral("/Broken.bundle/Common.json"), "{\"LineColor\": \"0x112233\",");
    writeFile(root + QStringLiteral("/Broken.bundle/Bubble.json"), "[1, 2]");
    // The third argument is the fallback bundle, from which a whole file is taken when the theme's
    // own one cannot be used.
    QBTheme theme(QStringLiteral("Broken"),
                  QBTheme::bundlePathForName(QStringLiteral("Broken"), root),
                  QBTheme::bundlePathForName(QBTheme::kDefaultThemeName, root));

    // The expected colour is the default theme's and not the 0x112233 that stands in the broken
    // file, so nothing is salvaged from a file that fails to parse.
    EXPECT_EQ(theme.commomStyle()->lineColor, hex(0xE3E4E6));
    EXPECT_EQ(theme.lastError().domain(), QBTheme::kErrorDomain);
    EXPECT_EQ(theme.lastError().code(), QBTheme::kErrorMalformedFile);
    EXPECT_TRUE(theme.lastError().text().contains(QStringLiteral("Common.json")));

    EXPECT_EQ(theme.imBubbleStyle()->textSize, 10.5);
    EXPECT_EQ(theme.lastError().code(), QBTheme::kErrorMalformedFile);
    // The code equals the one left by the common file, so only the text proves that lastError now
    // describes the bubble file.
    EXPECT_TRUE(theme.lastError().text().contains(QStringLiteral("not a JSON object")));

    EXPECT_EQ(theme.tabBarViewStyle()->backgroundColor, hex(0x2B2F36));
    EXPECT_EQ(theme.lastError().code(), QBTheme::kErrorMissingFile);

    // Without a fallback the record is grey, still without a crash.
    QBTheme alone(QStringLiteral("Broken"),
                  QBTheme::bundlePathForName(QStringLiteral("Broken"), root));
    EXPECT_EQ(alone.commomStyle()->lineColor, QBColor::greyColor());
    EXPECT_EQ(alone.lastError().code(), QBTheme::kErrorMalformedFile);
}

TEST(QBThemeTest, BundleNamesCannotLeaveTheThemesFolder) {
    const QString root = themesFolderWithDefault(QStringLiteral("names"));
    EXPECT_FALSE(QBTheme::bundlePathForName(QStringLiteral("DefaultTheme"), root).isEmpty());
    // An empty name, a step to the parent folder, a path separator and a leading dot are refused.
    // The last name is well formed but has no folder. Each gives an empty path, so callers need
    // only one check.
    for (const char* name : {"", "../DefaultTheme", "a/b", ".hidden", "Nope"}) {
        EXPECT_TRUE(QBTheme::bundlePathForName(QString::fromLatin1(name), root).isEmpty()) << name;
    }
}

TEST(QBThemeManagerTest, NoStoredNameGivesDefaultTheme) {
    QBThemeManager manager(freshDefaults(QStringLiteral("none")));
    ASSERT_TRUE(manager.currentTheme());
    EXPECT_EQ(manager.currentTheme()->name(), QBTheme::kDefaultThemeName);
    // Without a themes folder passed in, the manager uses the compiled-in bundle.
    EXPECT_EQ(manager.currentTheme()->bundlePath(), QStringLiteral(":/themes/DefaultTheme.bundle"));
    EXPECT_EQ(manager.currentTheme()->imBubbleStyle()->textSize, 10.5);
    EXPECT_TRUE(manager.lastError().isNull());
}

TEST(QBThemeManagerTest, UnknownStoredNameFallsBackToDefault) {
    auto defaults = freshDefaults(QStringLiteral("unknown"));
    // The name must be stored before the manager is built, because the constructor is what reads
    // it.
    defaults->setValue(QBThemeManager::kThemeKey, QStringLiteral("Removed"));
    QBThemeManager manager(defaults);
    EXPECT_EQ(manager.currentTheme()->name(), QBTheme::kDefaultThemeName);
    EXPECT_EQ(manager.currentTheme()->chatListStyle()->titleSize, 10.5);
    // The theme in use looks like a normal default theme, so the error code is what tells a caller
    // that the stored name was not found.
    EXPECT_EQ(manager.lastError().code(), QBTheme::kErrorMissingTheme);
}

TEST(QBThemeManagerTest, ApplyStoresNameAndKeepsSameTheme) {
    const QString root = themesFolderWithDefault(QStringLiteral("apply"));
    // The bundle holds the tab bar file only, so one theme can show both its own value and one
    // taken from the default.
    writeFile(root + QStringLiteral("/Other.bundle/TabBar.json"),
              R"({"BackgroundColor": "0x010203"})");
    auto defaults = freshDefaults(QStringLiteral("apply"));
    QBThemeManager manager(defaults, root);

    const auto first = manager.currentTheme();
    const auto record = first->tabBarViewStyle();
    // Applying the theme already in use succeeds without doing anything: the theme object and its
    // loaded record stay the same, and no name is written to the defaults.
    EXPECT_TRUE(manager.applyThemeWithName(QBTheme::kDefaultThemeName));
    EXPECT_EQ(manager.currentTheme(), first);
    EXPECT_EQ(manager.currentTheme()->tabBarViewStyle(), record);
    EXPECT_FALSE(defaults->value(QBThemeManager::kThemeKey).isValid());

    EXPECT_TRUE(manager.applyThemeWithName(QStringLiteral("Other")));
    EXPECT_NE(manager.currentTheme(), first);
    EXPECT_EQ(manager.currentTheme()->tabBarViewStyle()->backgroundColor, hex(0x010203));
    // Files the theme lacks come from the default theme.
    EXPECT_EQ(manager.currentTheme()->imBubbleStyle()->textSize, 10.5);
    EXPECT_EQ(defaults->value(QBThemeManager::kThemeKey).toString(), QStringLiteral("Other"));

    // The next start picks the stored theme up.
    QBThemeManager restarted(defaults, root);
    // The second manager has only the defaults and the folder to go by, so the name it reports
    // must come from the stored key.
    EXPECT_EQ(restarted.currentTheme()->name(), QStringLiteral("Other"));

    // An unknown name returns false but still changes the state: the manager leaves "Other", goes
    // to the default theme and stores that name. A caller must not read false as "nothing
    // changed".
    EXPECT_FALSE(manager.applyThemeWithName(QStringLiteral("Nope")));
    EXPECT_EQ(manager.currentTheme()->name(), QBTheme::kDefaultThemeName);
    EXPECT_EQ(defaults->value(QBThemeManager::kThemeKey).toString(), QBTheme::kDefaultThemeName);
}
