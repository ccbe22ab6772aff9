// The picture preview window: fitting, zooming, the stand-in while loading, and failures.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QTest>
#include <QWheelEvent>

#include <memory>

#include "foundation/QBLocalization.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBImagePreviewPanel.h"
#include "ui/kit/QBKitTestSupport.h"

namespace {

// A picture with something to see: a diagonal gradient, a frame and a disc.
QImage pictureOf(const QSize& size, const QColor& colour = QColor(40, 120, 200)) {
    // QImage leaves the memory of a new image unset, so the gradient has to cover the whole
    // rectangle before anything is drawn on top of it.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, colour.lighter(160));
    gradient.setColorAt(1, colour.darker(160));
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(250, 200, 60));
    painter.setPen(Qt::NoPen);
    // A third of the shorter edge serves as the disc's radius: 6000x4000 gives 1333, a disc 2666
    // across that fits in the height. A 120x80 picture gives 26, so its frame is inset by 4 and
    // the pen, 26 / 20 = 1, is raised to 2.
    const int side = std::min(size.width(), size.height()) / 3;
    painter.drawEllipse(QPoint(size.width() / 2, size.height() / 2), side, side);
    painter.setPen(QPen(Qt::white, std::max(2, side / 20)));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(image.rect().adjusted(side / 6, side / 6, -side / 6, -side / 6));
    return image;
}

// Searches the panel's children by type, so the helpers need no accessor on the panel; the callers
// below use the result without a null check.
QScrollArea* scrollAreaOf(QBImagePreviewPanel& panel) {
    return panel.findChild<QScrollArea*>();
}

QWidget* canvasOf(QBImagePreviewPanel& panel) {
    return scrollAreaOf(panel)->widget();
}

void ctrlWheel(QBImagePreviewPanel& panel, int delta) {
    // A scroll area takes its wheel events at the viewport, so the event is sent there and not to
    // the panel. sendEvent delivers it before returning, and the new zoom can be read at once.
    QWidget* viewport = scrollAreaOf(panel)->viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
}

}  // namespace

TEST(QBImagePreviewPanelTest, AHugePictureOpensZoomedToFitAndASmallOneAtFullSize) {
    QBImagePreviewPanel panel;
    panel.showImage(pictureOf(QSize(6000, 4000)));
    panel.present();
    // The sizes below are compared after the window is exposed, when the layout has given the
    // viewport its real room.
    ASSERT_TRUE(QBKitTest::showAndWait(&panel));
    EXPECT_EQ(panel.windowTitle(), QBLocalized(QStringLiteral("Image")));
    EXPECT_TRUE(panel.isFitting());
    EXPECT_LT(panel.zoom(), 1.0);
    EXPECT_DOUBLE_EQ(panel.zoom(), panel.fitZoom());
    // The whole picture is in view, touching the window on one axis.
    const QSize canvas = canvasOf(panel)->size();
    const QSize room = panel.viewportSize();
    EXPECT_LE(canvas.width(), room.width());
    EXPECT_LE(canvas.height(), room.height());
    // The one pixel of slack allows for a scaled size rounded down to whole pixels. Together with
    // the two upper bounds this shows that the tighter axis sets the zoom.
    EXPECT_TRUE(canvas.width() >= room.width() - 1 || canvas.height() >= room.height() - 1);
    // The window keeps to the screen.
    EXPECT_LE(panel.width(), panel.screen()->availableGeometry().width());
    EXPECT_TRUE(QBTest::namelessControls(&panel).isEmpty())
        << QBTest::namelessControls(&panel).join(QLatin1Char('\n')).toStdString();

    // Fitting follows the window's size.
    panel.resize(500, 400);
    // No key or wheel has set a zoom by hand, so the resize must leave the panel fitting and
    // shrink the canvas with the viewport.
    EXPECT_TRUE(panel.isFitting());
    EXPECT_LE(canvasOf(panel)->width(), panel.viewportSize().width());
    EXPECT_LE(canvasOf(panel)->height(), panel.viewportSize().height());

    // A picture smaller than the window is never enlarged to fit.
    panel.showImage(pictureOf(QSize(120, 80)));
    // Stretching 120x80 to a window of about 500x400 would need a zoom near 4, so an exact 1.0
    // shows that fitting stops at full size.
    EXPECT_DOUBLE_EQ(panel.zoom(), 1.0);
    EXPECT_EQ(canvasOf(panel)->size(), QSize(120, 80));
}

TEST(QBImagePreviewPanelTest, KeysAndControlWheelZoomAndEscapeCloses) {
    QBImagePreviewPanel panel;
    panel.showImage(pictureOf(QSize(400, 300)));
    // Twice the picture's size on both axes, so the fitted zoom is 1.0 and the steps start from a
    // known value.
    panel.resize(800, 600);
    panel.present();
    ASSERT_TRUE(QBKitTest::showAndWait(&panel));
    ASSERT_DOUBLE_EQ(panel.zoom(), 1.0);

    // The steps build on one another: each expected zoom is the total after that row, so moving or
    // removing a row changes the rows after it.
    struct Step {
        const char* name;
        std::function<void()> act;
        double zoom;
        bool fitting;
    };
    // Expected zooms are powers of the panel's own step: two steps in make step * step, and one
    // out leads back to step. The wheel goes up to step * step and down again, and zero returns to
    // 1.0 with fitting on.
    const double step = QBImagePreviewPanel::kZoomStep;
    const Step steps[] = {
        {"plus", [&] { QTest::keyClick(&panel, Qt::Key_Plus); }, step, false},
        {"equals (plus without shift)", [&] { QTest::keyClick(&panel, Qt::Key_Equal); },
         step * step, false},
        {"minus", [&] { QTest::keyClick(&panel, Qt::Key_Minus); }, step, false},
        {"ctrl+wheel up", [&] { ctrlWheel(panel, 120); }, step * step, false},
        {"ctrl+wheel down", [&] { ctrlWheel(panel, -120); }, step, false},
        {"zero fits again", [&] { QTest::keyClick(&panel, Qt::Key_0); }, 1.0, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        // Multiplying by the step and dividing again may miss the exact double by a rounding
        // error, hence the tolerance.
        EXPECT_NEAR(panel.zoom(), s.zoom, 1e-9);
        EXPECT_EQ(panel.isFitting(), s.fitting);
        // The canvas must follow the zoom in whole pixels: with a step of 1.25, for example, the
        // 400 pixels would become 500 and then 625.
        EXPECT_EQ(canvasOf(panel)->width(), qRound(400 * s.zoom));
    }
    // A wheel without Ctrl scrolls: the zoom stays.
    QWidget* viewport = scrollAreaOf(panel)->viewport();
    // The same turn of 120 as in the table with the modifier left out, sent when the last row has
    // brought the zoom back to 1.0.
    QWheelEvent plain(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &plain);
    EXPECT_DOUBLE_EQ(panel.zoom(), 1.0);

    QTest::keyClick(&panel, Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());
}

TEST(QBImagePreviewPanelTest, AStandInShowsUnderASpinnerUntilThePictureOrAFailureComes) {
    QBImagePreviewPanel panel;
    const QImage thumbnail = pictureOf(QSize(160, 120), QColor(200, 80, 80));
    // The returned token names this preview; finishPreview and failPreview are given it back so
    // that the panel can tell whose answer has arrived.
    const auto first = panel.beginPreview(thumbnail);
    panel.present();
    ASSERT_TRUE(QBKitTest::showAndWait(&panel));
    EXPECT_TRUE(panel.isLoading());
    EXPECT_EQ(panel.image(), thumbnail);
    EXPECT_FALSE(panel.hasFailed());
    QBTest::saveSnapshot(&panel, QStringLiteral("image-preview-loading"));

    // A second preview replaces the first: the first one's answer is dropped.
    const auto second = panel.beginPreview(thumbnail);
    // The late picture differs from the thumbnail in size and colour, so the check on image()
    // would notice if it got through.
    panel.finishPreview(first, pictureOf(QSize(50, 50)));
    EXPECT_TRUE(panel.isLoading());
    EXPECT_EQ(panel.image(), thumbnail);

    panel.failPreview(second);
    EXPECT_FALSE(panel.isLoading());
    EXPECT_TRUE(panel.hasFailed());
    EXPECT_EQ(panel.failureText(), QBLocalized(QStringLiteral("ImagePreviewLoadFailed")));
    EXPECT_EQ(panel.image(), thumbnail);
    QBTest::saveSnapshot(&panel, QStringLiteral("image-preview-failed"));

    const QImage full = pictureOf(QSize(1200, 900));
    const auto third = panel.beginPreview(thumbnail);
    // Starting a new preview clears the failure of the one before, even before any answer comes.
    EXPECT_FALSE(panel.hasFailed());
    panel.finishPreview(third, full);
    EXPECT_FALSE(panel.isLoading());
    EXPECT_EQ(panel.image(), full);
    EXPECT_TRUE(panel.isFitting());
}

TEST(QBImagePreviewPanelTest, SnapshotsInBothDesktopPalettes) {
    // The palette belongs to the whole application, so the one in use is kept to serve as the
    // light pass and to be put back after the loop.
    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? QBTest::darkDesktopPalette() : saved);
        QBImagePreviewPanel panel;
        // Width limits this picture: 640 / 3000 leaves it about 256 of the 480 pixels high, with
        // window colour above and below. The middle, where the disc is, must still be covered.
        panel.showImage(pictureOf(QSize(3000, 1200)));
        panel.resize(640, 480);
        panel.present();
        ASSERT_TRUE(QBKitTest::showAndWait(&panel));
        // The picture's pixels show in the middle of the window.
        const QImage shot = panel.grab().toImage();
        // The middle is worked out from the grabbed image's own size, which counts device pixels
        // and may be larger than the panel's.
        EXPECT_NE(shot.pixelColor(shot.width() / 2, shot.height() / 2),
                  panel.palette().color(QPalette::Window));
        QBTest::saveSnapshot(&panel, dark ? QStringLiteral("image-preview-dark")
                                          : QStringLiteral("image-preview-light"));
    }
    QApplication::setPalette(saved);
}

TEST(QBImagePreviewPanelTest, TheFailureTextReadsWholeInChineseInANarrowWindow) {
    const QString saved = QBLocalization::shared().language();
    QBLocalization::shared().setLanguage(QStringLiteral("zh_CN"));
    {
        // The block destroys the panel before the language is changed back.
        QBImagePreviewPanel panel;
        const auto token = panel.beginPreview(pictureOf(QSize(200, 150)));
        panel.present();
        ASSERT_TRUE(QBKitTest::showAndWait(&panel));
        // Asks for half the minimum size to leave the text as little room as the panel allows; the
        // width it settles on is read back below.
        panel.resize(QBImagePreviewPanel::kMinimumSize / 2);
        panel.failPreview(token);
        EXPECT_EQ(panel.windowTitle(), QBLocalized(QStringLiteral("Image")));
        EXPECT_EQ(panel.failureText(), QBLocalized(QStringLiteral("ImagePreviewLoadFailed")));
        // The text wraps inside the window rather than running off it.
        const auto* label = panel.findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_LE(label->geometry().right(), panel.width());
        EXPECT_GE(label->geometry().top(), 0);
        // A wrapping label's size hint assumes a width of its own choosing, so half of its height
        // is enough to rule out a collapsed label.
        EXPECT_GE(label->height(), label->sizeHint().height() / 2);
        QBTest::saveSnapshot(&panel, QStringLiteral("image-preview-failed-zh"));
    }
    QBLocalization::shared().setLanguage(saved);
}
