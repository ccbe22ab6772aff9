/*
 * Tests how the window button layout takes GNOME's preference from the desktop's settings portal
 * over D-Bus without blocking. The fixture starts a private bus, with one connection for the
 * client and one for a fake portal, and points the configuration folders at temporary ones. A case
 * sets the portal's answer, starts a read, runs the event loop until reading ends, then compares
 * the layout, the changed signal and the recorded reads. The rule for which sessions count as
 * GNOME is tested without a bus.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusVariant>
#include <QSignalSpy>

#include <memory>
#include <optional>

#include "support/QBPrivateSessionBus.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBButtonLayoutTestSupport.h"
#include "ui/kit/QBDesktopButtonLayout.h"

namespace {

// Two names make client and portal separate peers on the bus although they share a process and a
// thread.
const QString kClientConnection = QStringLiteral("button-layout-client");
const QString kPortalConnection = QStringLiteral("button-layout-portal");

// The desktop's settings portal. It lives in the test's own thread, so it can only answer once
// the event loop runs: a client that blocked on its call would wait for nothing.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Returned whatever key is asked for, so it is the list of reads that shows whether the right
    // setting was requested.
    QVariant value;
    QStringList reads;

public Q_SLOTS:
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        reads.append(nameSpace + QLatin1Char('/') + key);
        // The answer is wrapped once here. A value that is itself a QDBusVariant therefore reaches
        // the client wrapped twice, which one of the cases needs.
        return QDBusVariant(value);
    }
};

using QBKitTest::layoutOf;

// What the machine's settings files say (the test's own folders have none), else the fallback.
QBWindowButtonLayout filesLayout() {
    // The argument of value_or is evaluated even when the files give a layout, so kFallbackLayout
    // must always parse.
    return QBWindowButtonLayout::fromSettingsFiles(QBWindowButtonLayout::settingsDirectories())
        .value_or(*QBWindowButtonLayout::parse(QBWindowButtonLayout::kFallbackLayout));
}

class QBDesktopButtonLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No settings files of the user's: what the layout starts from is the system's.
        configHome = qgetenv("XDG_CONFIG_HOME");
        configDirs = qgetenv("XDG_CONFIG_DIRS");
        qputenv("XDG_CONFIG_HOME", QBTest::makeTempDir(QStringLiteral("layout-home")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", QBTest::makeTempDir(QStringLiteral("layout-dirs")).toUtf8());
        QString error;
        ASSERT_TRUE(bus.start(&error)) << error.toStdString();
        portalBus = bus.service();
    }

    void TearDown() override {
        portalBus.unregisterService(QBDesktopButtonLayout::kPortalService);
        portalBus.unregisterObject(QBDesktopButtonLayout::kPortalPath);
        // A null saved value is taken to mean the variable was unset, so it is removed again
        // rather than left behind as an empty one.
        configHome.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", configHome);
        configDirs.isNull() ? qunsetenv("XDG_CONFIG_DIRS") : qputenv("XDG_CONFIG_DIRS", configDirs);
    }

    void registerPortal() {
        // The object goes up before the service name, so whoever sees the name on the bus finds
        // the path already answering.
        ASSERT_TRUE(portalBus.registerObject(QBDesktopButtonLayout::kPortalPath, &portal,
                                             QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(portalBus.registerService(QBDesktopButtonLayout::kPortalService));
    }

    // Declared first and so destroyed last, after the portal and the connection that use it.
    QBPrivateSessionBus bus{kClientConnection, kPortalConnection};
    // Names no connection until SetUp has started the bus and assigns its service side.
    QDBusConnection portalBus{QString()};
    FakeSettingsPortal portal;
    QByteArray configHome;
    QByteArray configDirs;
};

}  // namespace

TEST_F(QBDesktopButtonLayoutTest, GnomesPreferenceArrivesWithoutAnyoneWaitingForIt) {
    registerPortal();
    const struct {
        const char* what;
        QVariant value;
        const char* knownBefore;  // set on the layout before the answer; null: the files'
        // No value means the answer must leave the layout alone and emit nothing.
        std::optional<QBWindowButtonLayout> applies;
    } cases[] = {
        {"a layout", QStringLiteral("close,minimize:"), nullptr, layoutOf("close,minimize:")},
        {"wrapped once more, as older portals send it",
         QVariant::fromValue(QDBusVariant(QStringLiteral("close:maximize"))), nullptr,
         layoutOf("close:maximize")},
        {"what was known already", QStringLiteral("close:"), "close:", std::nullopt},
        {"a blank setting", QStringLiteral("  "), nullptr, std::nullopt},
        {"not a text", QVariant(42), nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        portal.value = c.value;
        portal.reads.clear();
        // Each case needs a new object, because one object asks the portal only once.
        QBDesktopButtonLayout desktop(kClientConnection);
        EXPECT_EQ(desktop.layout(), filesLayout());
        if (c.knownBefore) {
            // Set before the spy exists, so this change is not counted as one caused by the
            // answer.
            desktop.setLayout(layoutOf(c.knownBefore));
        }
        const QBWindowButtonLayout before = desktop.layout();
        QSignalSpy changed(&desktop, &QBDesktopButtonLayout::changed);
        desktop.readGnomePreference();
        // The call is on its way; until the answer what was known holds.
        EXPECT_TRUE(desktop.isReading());
        EXPECT_EQ(desktop.layout(), before);
        // Waiting runs the event loop, and only there can the fake portal in this same thread
        // answer.
        ASSERT_TRUE(QBTest::waitUntil([&] { return !desktop.isReading(); }));
        EXPECT_EQ(portal.reads,
                  QStringList{QStringLiteral("org.gnome.desktop.wm.preferences/button-layout")});
        // "close,minimize:" replaces the layout with one signal, whereas 42 leaves the earlier
        // layout and gives none.
        EXPECT_EQ(desktop.layout(), c.applies.value_or(before));
        ASSERT_EQ(changed.size(), c.applies ? 1 : 0);
        if (c.applies) {
            EXPECT_EQ(changed.first().first().value<QBWindowButtonLayout>(), *c.applies);
        }
        // Asked once.
        desktop.readGnomePreference();
        EXPECT_FALSE(desktop.isReading());
    }
}

TEST_F(QBDesktopButtonLayoutTest, WithoutAPortalTheFilesLayoutStays) {
    QBDesktopButtonLayout desktop(kClientConnection);
    QSignalSpy changed(&desktop, &QBDesktopButtonLayout::changed);
    desktop.readGnomePreference();
    // Nobody has registered the portal's name on this bus, so the read has to end on a failed call
    // too, not only on an answer.
    ASSERT_TRUE(QBTest::waitUntil([&] { return !desktop.isReading(); }));
    EXPECT_EQ(desktop.layout(), filesLayout());
    EXPECT_TRUE(changed.isEmpty());
}

TEST(QBDesktopButtonLayoutSessionTest, OnlyGnomeSessionsAskForGnomesPreference) {
    // GNOME counts after a colon and in lower case within a longer name. Unity counts without
    // containing the word, and an empty name does not count.
    const struct {
        const char* desktop;
        bool gnome;
    } cases[] = {
        {"GNOME", true}, {"ubuntu:GNOME", true}, {"Unity", true}, {"gnome-flashback", true},
        {"KDE", false},  {"XFCE", false},        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktop);
        EXPECT_EQ(QBDesktopButtonLayout::isGnomeSession(QString::fromLatin1(c.desktop)), c.gnome);
    }
}

#include "QBDesktopButtonLayoutTest.moc"
