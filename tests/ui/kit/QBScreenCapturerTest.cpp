/*
 * Tests a screen capture from start to clipboard, with a private session bus in place of the
 * desktop's. The capturer calls Screenshot on one connection; FakeScreenshotPortal, on another,
 * records the call and sends a Response with a code and a file address. The picture is decoded on
 * the global thread pool, put on the clipboard and reported by two signals, which the fixture
 * counts. With no portal the capturer can fall back to an overlay where an area is dragged. Since
 * decoding ends on other threads, tests call settleDecoding() before they check that nothing more
 * happened.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <utility>

#include "support/QBPrivateSessionBus.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBKitTestSupport.h"
#include "ui/kit/QBScreenCapturer.h"
#include "ui/kit/QBScreenRegionSelector.h"

namespace {

// The capturer and the portal have a connection each, so calls and signals really cross the bus.
// The portal's answer looks its connection up by this name, so the names must be those handed to
// QBPrivateSessionBus.
const QString kCapturerClientConnection = QStringLiteral("capturer-client");
const QString kCapturerPortalConnection = QStringLiteral("capturer-portal");
// The screenshot portal as the desktop runs it: it answers the call with the request's path and
// then, as the person finishes, sends Response on that request object.
class FakeScreenshotPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

public:
    // The code and results of the next answer. They are copied when a call arrives, so a test must
    // set them before it starts the capture.
    uint response = 0;
    QVariantMap results;
    // Sends the answer before the call's reply goes out.
    bool answerFirst = false;
    // An old portal: the request's path ignores the handle token. Its answer waits for
    // sendHeldAnswer(), as a person takes a while to pick an area.
    bool pathOfItsOwn = false;
    // The one answer waiting to be sent; a later held call replaces it.
    std::function<void()> heldAnswer;
    QString lastPath;

    void sendHeldAnswer() {
        if (heldAnswer) {
            // The member is emptied before the answer runs, so a second call sends nothing.
            std::exchange(heldAnswer, nullptr)();
        }
    }

    // Grows in step with parentWindows: one entry in each per call, at the same index.
    QList<QVariantMap> calls;
    QStringList parentWindows;

public Q_SLOTS:
    // Exported on the bus as the method of the interface named above, so its name and argument
    // types are what the capturer calls. Depending on the flags, the Response leaves before the
    // reply, is held, or follows on the next turn of the event loop; answerFirst wins if both
    // flags are set.
    QDBusObjectPath Screenshot(const QString& parentWindow, const QVariantMap& options) {
        parentWindows.append(parentWindow);
        calls.append(options);
        const QString token = pathOfItsOwn
                                  ? QStringLiteral("portal_chosen")
                                  : options.value(QStringLiteral("handle_token")).toString();
        // The path is built from the caller's own bus name, which message() gives only while a
        // D-Bus call is being handled, so it is worked out here and not in the answer.
        const QString path = QBScreenCapturer::requestPathFor(message().service(), token);
        // Everything is captured by value: the answer may run long after this call has returned,
        // when a test may have changed response or results.
        auto answer = [path, code = response, values = results] {
            QDBusMessage signal = QDBusMessage::createSignal(
                path, QBScreenCapturer::kRequestInterface, QStringLiteral("Response"));
            // The order matters: the code comes first, then the map, as the arguments of the
            // Response signal.
            signal << code << values;
            QDBusConnection(kCapturerPortalConnection).send(signal);
        };
        lastPath = path;
        if (answerFirst) {
            // Sent from inside the call, so the signal is on its way before the return value
            // becomes the reply. The capturer must not miss it although it has not yet been told
            // the path.
            answer();
        } else if (pathOfItsOwn) {
            heldAnswer = answer;
        } else {
            // A zero timer fires when control is back in the event loop, after the reply has been
            // handed to the bus.
            QTimer::singleShot(0, this, answer);
        }
        return QDBusObjectPath(path);
    }
};

// Runs until the pool's decoding and the answers it posts back are done.
void settleDecoding() {
    // The order counts: the workers must be finished before the events they posted to this thread
    // are delivered. The other way round, a result posted late would stay in the queue and turn up
    // in the next case.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QString writePng(const QString& name, const QSize& size, const QColor& colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = QBTest::makeTempDir(QStringLiteral("capturer")) + QLatin1Char('/') + name;
    // EXPECT, not ASSERT, because ASSERT returns without a value and cannot be used in a function
    // that returns a path.
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

// The checksum that a PNG chunk carries, worked out bit by bit. It is needed because a changed
// header with its old checksum would be turned down as damaged, and the claimed size would never
// be tested.
quint32 crc32Of(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        // Through quint8, since a plain char may be signed and a byte above 127 would then change
        // the upper bits as well.
        crc ^= static_cast<quint8>(byte);
        for (int k = 0; k < 8; ++k) {
            // 0 - (crc & 1) is all ones if the lowest bit is set and zero if not, so the constant
            // is mixed in only for a set bit, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// A real small PNG whose header claims a picture of 60000 x 60000 pixels.
QString writeHugeClaimPng() {
    const QString path = writePng(QStringLiteral("huge.png"), QSize(4, 4), Qt::green);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Signature (8), length (4), "IHDR" (4), width and height (4 + 4), then three bytes more.
    const auto putBigEndian = [&](int at, quint32 value) {
        // Highest byte first, as PNG stores numbers: 60000 is 0xEA60 and is written as 00 00 EA
        // 60.
        for (int k = 0; k < 4; ++k) {
            bytes[at + k] = static_cast<char>((value >> (24 - 8 * k)) & 0xFF);
        }
    };
    // The width starts at 8 + 4 + 4 = 16 and the height at 20. The checksum follows the 13 data
    // bytes, at 16 + 13 = 29, and covers the type and the data, 17 bytes from 12 on. It has to be
    // worked out after both sizes are in place.
    putBigEndian(16, 60000);
    putBigEndian(20, 60000);
    putBigEndian(29, crc32Of(bytes.mid(12, 17)));
    // readAll() left the position at the end. From the start, the same number of bytes overwrites
    // the file in place.
    file.seek(0);
    file.write(bytes);
    file.close();
    return path;
}

// Holds the bus, the portal and a capturer whose signals are counted. The portal is not on the bus
// until a test calls registerPortal(), so tests of the fallback simply leave that out.
class QBScreenCapturerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A bus that activates no services: a portal installed on the machine must not answer.
        QString error;
        ASSERT_TRUE(bus.start(&error)) << error.toStdString();
        client = bus.client();
        portalBus = bus.service();
        // A known text on the clipboard lets clipboardUntouched() notice if anything was written
        // over it.
        QGuiApplication::clipboard()->setText(QStringLiteral("what the person copied"));
        capturer = std::make_unique<QBScreenCapturer>(kCapturerClientConnection);
        // Off by default, so that a failed portal call opens no overlay over the other tests; the
        // region test turns it on.
        capturer->setRegionGrabAvailable(false);
        QObject::connect(capturer.get(), &QBScreenCapturer::capturerPasteboardNeedUpdate,
                         [this](QBScreenCapturer* from) {
                             EXPECT_EQ(from, capturer.get());
                             ++updates;
                             // The picture is there when the owner is told.
                             clipboardAtUpdate = QGuiApplication::clipboard()->image();
                         });
        QObject::connect(
            capturer.get(), &QBScreenCapturer::screenCapturerDidFinishWithImage,
            [this](QBScreenCapturer*, const QImage& image) { finished.append(image); });
    }

    void TearDown() override {
        // The capturer goes first, so work still in the pool ends with nobody to report to. That
        // work is then drained, so it cannot reach into the next test, and the portal leaves the
        // bus last.
        capturer.reset();
        settleDecoding();
        portalBus.unregisterService(QBScreenCapturer::kPortalService);
        portalBus.unregisterObject(QBScreenCapturer::kPortalPath);
    }

    void registerPortal() {
        // The object comes before the name: once the name can be found on the bus, a call to it
        // already has something to answer.
        ASSERT_TRUE(portalBus.registerObject(QBScreenCapturer::kPortalPath, &portal,
                                             QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(portalBus.registerService(QBScreenCapturer::kPortalService));
    }

    // Starts a capture and waits until the portal's answer has been taken in.
    void captureThroughThePortal() {
        // No request may be pending before the call has even gone out, so a count of zero alone
        // proves nothing. A call beyond the earlier ones must have arrived as well.
        const qsizetype before = portal.calls.size();
        capturer->startCapture();
        ASSERT_TRUE(QBTest::waitUntil(
            [&] { return portal.calls.size() > before && capturer->pendingRequestCount() == 0; }));
        settleDecoding();
    }

    // Looks at both forms: the old text must still be there and no picture may lie beside it.
    bool clipboardUntouched() const {
        return QGuiApplication::clipboard()->text() == QStringLiteral("what the person copied") &&
               !QGuiApplication::clipboard()->mimeData()->hasImage();
    }

    // Declared first so that it is destroyed last, after the connections, the portal and the
    // capturer that use it.
    QBPrivateSessionBus bus{kCapturerClientConnection, kCapturerPortalConnection};
    QDBusConnection client{QString()};
    QDBusConnection portalBus{QString()};
    FakeScreenshotPortal portal;
    std::unique_ptr<QBScreenCapturer> capturer;
    int updates = 0;
    QImage clipboardAtUpdate;
    QList<QImage> finished;
};

TEST_F(QBScreenCapturerTest, APickedAreaReachesTheClipboardAndIsReportedOnce) {
    registerPortal();
    const QString path = writePng(QStringLiteral("shot.png"), QSize(40, 30), Qt::red);
    portal.results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(path).toString());
    const struct {
        const char* what;
        bool answerFirst;
        bool pathOfItsOwn;
    } cases[] = {
        {"answer after the reply", false, false},
        {"answer before the reply", true, false},
        {"a portal that picks the request path", false, true},
    };
    // Updates and pictures add up over the cases, so after each one both must equal the number of
    // cases done.
    int done = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        portal.answerFirst = c.answerFirst;
        portal.pathOfItsOwn = c.pathOfItsOwn;
        QGuiApplication::clipboard()->setText(QStringLiteral("what the person copied"));
        capturer->startCapture();
        if (c.pathOfItsOwn) {
            // lastPath still holds the path of the case before until the new call arrives, so a
            // non-empty path is not enough. The capturer must be waiting on it, which means that
            // it has taken in the path the portal chose; then the held answer can go out.
            ASSERT_TRUE(QBTest::waitUntil([&] {
                return !portal.lastPath.isEmpty() && capturer->isWaitingOn(portal.lastPath);
            }));
            portal.sendHeldAnswer();
        }
        ASSERT_TRUE(QBTest::waitUntil([&] { return updates > done; }));
        // A second report of the same picture would come in here, and the exact counts below would
        // catch it.
        settleDecoding();
        ++done;
        EXPECT_EQ(updates, done);
        ASSERT_EQ(finished.size(), done);
        EXPECT_EQ(finished.last().size(), QSize(40, 30));
        EXPECT_EQ(clipboardAtUpdate.size(), QSize(40, 30));
        EXPECT_EQ(clipboardAtUpdate.pixelColor(5, 5), QColor(Qt::red));
        EXPECT_EQ(capturer->pendingRequestCount(), 0);
    }
    // The portal's own tool is asked to let the person pick, each time under a new token.
    ASSERT_EQ(portal.calls.size(), 3);
    EXPECT_TRUE(portal.calls.first().value(QStringLiteral("interactive")).toBool());
    EXPECT_EQ(portal.parentWindows.first(), QString());
    const QString token = portal.calls.at(0).value(QStringLiteral("handle_token")).toString();
    EXPECT_FALSE(token.isEmpty());
    EXPECT_NE(token, portal.calls.at(1).value(QStringLiteral("handle_token")).toString());
}

TEST_F(QBScreenCapturerTest, ACancelOrABadResultReportsNothing) {
    registerPortal();
    const QString png = writePng(QStringLiteral("ok.png"), QSize(8, 8), Qt::blue);
    // The name ends in .png, so only the content shows that this is no picture.
    const QString text = QBTest::makeTempDir(QStringLiteral("capturer")) + "/note.png";
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture at all");
    }
    const QString huge = writeHugeClaimPng();
    const QString fileUri = QUrl::fromLocalFile(png).toString();
    // Several cases differ from a good answer in one point. The cancelled one carries the address
    // of a real picture, so the code alone must stop it; the one on another host has the path of
    // that same picture, so the host must be looked at too.
    const struct {
        const char* what;
        uint response;
        QVariantMap results;
    } cases[] = {
        {"cancelled by the person", 1, {{QStringLiteral("uri"), fileUri}}},
        {"ended otherwise", 2, {}},
        {"no address", 0, {}},
        {"not a file address",
         0,
         {{QStringLiteral("uri"), QStringLiteral("https://example.com/a.png")}}},
        {"a file on another host",
         0,
         {{QStringLiteral("uri"), QString(QStringLiteral("file://elsewhere") + png)}}},
        {"a missing file",
         0,
         {{QStringLiteral("uri"), QStringLiteral("file:///nonexistent/shot.png")}}},
        {"a folder",
         0,
         {{QStringLiteral("uri"), QUrl::fromLocalFile(QDir::tempPath()).toString()}}},
        {"not a picture", 0, {{QStringLiteral("uri"), QUrl::fromLocalFile(text).toString()}}},
        {"a picture too big to decode",
         0,
         {{QStringLiteral("uri"), QUrl::fromLocalFile(huge).toString()}}},
        {"garbage", 0, {{QStringLiteral("uri"), QStringLiteral("\x01://%%")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        portal.response = c.response;
        portal.results = c.results;
        // Returns after the request has ended and the decoding is drained, so the zeros below are
        // not just read too early. The counts are never reset, so a late report from one case
        // would also fail the next.
        captureThroughThePortal();
        EXPECT_EQ(updates, 0);
        EXPECT_TRUE(finished.isEmpty());
        EXPECT_TRUE(clipboardUntouched());
    }
}

TEST_F(QBScreenCapturerTest, WithoutAPortalAndWithoutARegionGrabNothingHappens) {
    // No portal was registered and SetUp turned the region grab off, so the capture has nowhere to
    // go. The request must still end and not stay pending.
    capturer->startCapture();
    ASSERT_TRUE(QBTest::waitUntil([&] { return capturer->pendingRequestCount() == 0; }));
    settleDecoding();
    EXPECT_EQ(capturer->regionSelector(), nullptr);
    EXPECT_EQ(updates, 0);
    EXPECT_TRUE(clipboardUntouched());
}

TEST_F(QBScreenCapturerTest, WithoutAPortalTheRegionGrabTakesTheDraggedArea) {
    // Something on the screen to grab.
    QWidget backdrop;
    // Covers the whole dragged area, from (10, 20) to (60, 50), so the colour of the grabbed
    // pixels is known.
    backdrop.setGeometry(0, 0, 300, 200);
    QBKitTest::fillBackground(&backdrop, Qt::darkGreen);
    ASSERT_TRUE(QBKitTest::showAndWait(&backdrop));
    capturer->setRegionGrabAvailable(true);

    const struct {
        const char* what;
        std::function<void(QBScreenRegionSelector*)> act;
        bool taken;
    } cases[] = {
        {"a drag",
         [](QBScreenRegionSelector* s) {
             // The area runs from the press to the release; the move in between stops at (40, 40),
             // so a size taken from it would be wrong.
             QTest::mousePress(s, Qt::LeftButton, {}, QPoint(10, 20));
             QTest::mouseMove(s, QPoint(40, 40));
             QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(60, 50));
         },
         true},
        {"Escape", [](QBScreenRegionSelector* s) { QTest::keyClick(s, Qt::Key_Escape); }, false},
        {"the right button",
         [](QBScreenRegionSelector* s) { QTest::mouseClick(s, Qt::RightButton, {}, QPoint(5, 5)); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for each case, unlike in the portal test, because only the drag is expected to
        // report anything.
        updates = 0;
        finished.clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("what the person copied"));
        capturer->startCapture();
        // The overlay opens only after the call to the absent portal has failed, which takes a
        // trip over the bus.
        ASSERT_TRUE(QBTest::waitUntil([&] { return capturer->regionSelector() != nullptr; }));
        // The overlay is deleted during the case; QPointer then turns null, where a plain pointer
        // would dangle.
        QPointer<QBScreenRegionSelector> selector = capturer->regionSelector();
        ASSERT_TRUE(QBKitTest::showAndWait(selector));
        // A second start while the area is being picked opens no second overlay.
        capturer->startCapture();
        // The second start asks the portal too, so its request has to end before the check that
        // the overlay is still the same one.
        ASSERT_TRUE(QBTest::waitUntil([&] { return capturer->pendingRequestCount() == 0; }));
        EXPECT_EQ(capturer->regionSelector(), selector.data());
        // A click alone picks nothing.
        QTest::mouseClick(selector, Qt::LeftButton, {}, QPoint(100, 100));
        EXPECT_TRUE(selector->isVisible());
        QBTest::saveSnapshot(selector, QStringLiteral("screen-region-selector"));
        c.act(selector);
        // The overlay must be really deleted, not merely hidden, and regionSelector() must stop
        // returning it so that the next case can open a new one.
        EXPECT_TRUE(QBTest::waitDeleted(selector));
        EXPECT_EQ(capturer->regionSelector(), nullptr);
        if (c.taken) {
            EXPECT_EQ(updates, 1);
            ASSERT_EQ(finished.size(), 1);
            const QImage image = QGuiApplication::clipboard()->image();
            // Both end pixels belong to the area: 60 - 10 + 1 = 51 wide and 50 - 20 + 1 = 31 high.
            // Pixel (20, 10) of the picture was at (30, 30) on the overlay, well inside the
            // backdrop.
            EXPECT_EQ(image.size(), QSize(51, 31));
            EXPECT_EQ(image.pixelColor(20, 10), QColor(Qt::darkGreen));
        } else {
            EXPECT_EQ(updates, 0);
            EXPECT_TRUE(clipboardUntouched());
        }
    }
}

// The colon is dropped and the dot becomes an underscore, because a part of a D-Bus object path
// may hold only letters, digits and underscores. The token goes in as it is, so it must keep to
// those characters itself.
TEST(QBScreenCapturerPathTest, TheRequestPathComesFromTheUniqueNameAndTheToken) {
    EXPECT_EQ(QBScreenCapturer::requestPathFor(QStringLiteral(":1.42"), QStringLiteral("t_1")),
              QStringLiteral("/org/freedesktop/portal/desktop/request/1_42/t_1"));
}

}  // namespace

#include "QBScreenCapturerTest.moc"
