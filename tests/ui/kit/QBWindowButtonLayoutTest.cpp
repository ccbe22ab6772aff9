/*
 * Checks how window button layouts are parsed from text, looked up in GTK settings files and
 * located through the XDG variables. The parser tells an unset layout (no value) from a set layout
 * without buttons, and the file lookup relies on this to decide whether to go on to the next file.
 * The file tests write into temporary folders, while the folder test changes the process
 * environment and puts it back.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ui/kit/QBWindowButtonLayout.h"

namespace {

using Kind = QBWindowButton::Kind;
constexpr Kind kClose = Kind::Close;
constexpr Kind kMinimize = Kind::Minimize;
constexpr Kind kMaximize = Kind::Maximize;

// WriteOnly truncates, so each call replaces the whole file, and the text is flushed when the
// QFile is destroyed. A failed ASSERT here leaves only this helper, not the test that called it.
void writeSettingsFile(const QString& path, const QByteArray& text) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

}  // namespace

TEST(QBWindowButtonLayoutTest, ParsesTheDesktopsNotation) {
    struct Case {
        const char* text;
        bool set;
        QList<Kind> left;
        QList<Kind> right;
    };
    // Blank text is unset, but ":" is a layout with two empty sides. Text without a colon belongs
    // to the left, and what follows a second colon is dropped: "minimize:close:maximize" gives
    // minimize left and close right. Unknown names, empty items and entries such as menu or spacer
    // are skipped. A button already placed is not repeated, so "close:close,minimize" leaves only
    // minimize on the right.
    const Case cases[] = {
        {"", false, {}, {}},
        {"   ", false, {}, {}},
        {"appmenu:minimize,maximize,close", true, {}, {kMinimize, kMaximize, kClose}},
        {":close", true, {}, {kClose}},
        {"close:", true, {kClose}, {}},
        {"close,minimize:", true, {kClose, kMinimize}, {}},
        {"close,minimize,maximize:menu", true, {kClose, kMinimize, kMaximize}, {}},
        {"close,maximize", true, {kClose, kMaximize}, {}},
        {"menu:close", true, {}, {kClose}},
        {"icon,menu:spacer,minimize,spacer,close", true, {}, {kMinimize, kClose}},
        {" close , minimize : maximize ", true, {kClose, kMinimize}, {kMaximize}},
        {"CLOSE:Maximize", true, {kClose}, {kMaximize}},
        {"bogus,close:frobnicate,minimize", true, {kClose}, {kMinimize}},
        {"close:close,minimize", true, {kClose}, {kMinimize}},
        {"appmenu:", true, {}, {}},
        {":", true, {}, {}},
        {"minimize:close:maximize", true, {kMinimize}, {kClose}},
        {",,close,,:", true, {kClose}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QBWindowButtonLayout> layout =
            QBWindowButtonLayout::parse(QString::fromUtf8(c.text));
        // Stops at the first mismatch, so later cases do not run; the trace names the text that
        // failed.
        ASSERT_EQ(layout.has_value(), c.set);
        if (layout) {
            EXPECT_EQ(layout->left, c.left);
            EXPECT_EQ(layout->right, c.right);
        }
    }
    const auto fallback = QBWindowButtonLayout::parse(QBWindowButtonLayout::kFallbackLayout);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->right, (QList<Kind>{kMinimize, kMaximize, kClose}));
}

TEST(QBWindowButtonLayoutTest, ReadsTheSettingFromGtkSettingsFiles) {
    QTemporaryDir user;
    QTemporaryDir system;
    ASSERT_TRUE(user.isValid() && system.isValid());
    const QString userGtk3 = user.filePath(QStringLiteral("gtk-3.0/settings.ini"));
    const QString userGtk4 = user.filePath(QStringLiteral("gtk-4.0/settings.ini"));
    const QString systemGtk3 = system.filePath(QStringLiteral("gtk-3.0/settings.ini"));
    // Earlier folders win, so the user's folder must come before the system's.
    const QStringList dirs{user.path(), system.path()};

    EXPECT_FALSE(QBWindowButtonLayout::fromSettingsFiles(dirs));

    // Only the system's file says it.
    writeSettingsFile(systemGtk3,
                      "[Settings]\ngtk-theme-name=Adwaita\ngtk-decoration-layout=close:\n");
    auto layout = QBWindowButtonLayout::fromSettingsFiles(dirs);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->left, QList<Kind>{kClose});

    // The user's GTK 4 file overrides it; a user's GTK 3 file without the key does not.
    writeSettingsFile(
        userGtk3,
        "[Settings]\n# gtk-decoration-layout=close,maximize:\ngtk-font-name=Cantarell 11\n");
    writeSettingsFile(userGtk4, "[Settings]\ngtk-decoration-layout = menu:minimize,close\n");
    // The user's GTK 3 file has the key only in a comment, so the search moves on to the GTK 4
    // file and never gets to the system's "close:". There "menu" is no button, which leaves the
    // left side empty.
    layout = QBWindowButtonLayout::fromSettingsFiles(dirs);
    ASSERT_TRUE(layout);
    EXPECT_TRUE(layout->left.isEmpty());
    EXPECT_EQ(layout->right, (QList<Kind>{kMinimize, kClose}));

    // The user's GTK 3 file is read first; the key outside [Settings] does not count.
    writeSettingsFile(userGtk3,
                      "[Other]\ngtk-decoration-layout=minimize:\n[Settings]\n"
                      "gtk-decoration-layout=\"close,minimize,maximize:\"\n");
    // Taking the key from [Other] would give minimize alone on the left. The quotes around the
    // value are not part of it, or the first and last names would not match.
    layout = QBWindowButtonLayout::fromSettingsFiles(dirs);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->left, (QList<Kind>{kClose, kMinimize, kMaximize}));
    EXPECT_TRUE(layout->right.isEmpty());

    // A blank value is no setting: the next file tells.
    writeSettingsFile(userGtk3, "[Settings]\ngtk-decoration-layout=\n");
    layout = QBWindowButtonLayout::fromSettingsFiles(dirs);
    ASSERT_TRUE(layout);
    // This is the GTK 4 file written earlier; the system's file would have put close on the left.
    EXPECT_EQ(layout->right, (QList<Kind>{kMinimize, kClose}));

    EXPECT_EQ(QBWindowButtonLayout::readSettingsFile(user.filePath(QStringLiteral("none.ini"))),
              std::nullopt);
}

TEST(QBWindowButtonLayoutTest, SettingsFoldersFollowTheBaseDirectorySpecification) {
    // The environment is shared by the whole process, so the old values are kept for the end. A
    // null QByteArray means the variable was not set, as opposed to set but empty.
    const QByteArray home = qgetenv("XDG_CONFIG_HOME");
    const QByteArray dirs = qgetenv("XDG_CONFIG_DIRS");
    qputenv("XDG_CONFIG_HOME", "/home/me/.cfg");
    qputenv("XDG_CONFIG_DIRS", "/opt/xdg:/etc/xdg");
    EXPECT_EQ(QBWindowButtonLayout::settingsDirectories(),
              (QStringList{QStringLiteral("/home/me/.cfg"), QStringLiteral("/opt/xdg"),
                           QStringLiteral("/etc/xdg"), QStringLiteral("/etc")}));
    // Without the variable, /etc/xdg takes its place, and /etc still comes last.
    qunsetenv("XDG_CONFIG_DIRS");
    EXPECT_EQ(QBWindowButtonLayout::settingsDirectories(),
              (QStringList{QStringLiteral("/home/me/.cfg"), QStringLiteral("/etc/xdg"),
                           QStringLiteral("/etc")}));
    home.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", home);
    // The variable is already unset at this point, so only a former value needs putting back.
    if (!dirs.isNull()) {
        qputenv("XDG_CONFIG_DIRS", dirs);
    }
}
