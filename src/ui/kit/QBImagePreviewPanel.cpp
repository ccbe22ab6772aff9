#include "ui/kit/QBImagePreviewPanel.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "foundation/QBLocalization.h"
#include "foundation/QBMainThread.h"
#include "ui/kit/QBIndicator.h"

namespace {

constexpr int kIndicatorSide = 32;
// A dark disc behind the spinner keeps it visible on any picture.
constexpr int kBadgeSide = 56;
const QColor kBadgeColor(0, 0, 0, 120);
constexpr int kFailureMargin = 16;
constexpr int kFailurePadding = 10;

}  // namespace

// Paints the picture at the canvas's size: the scroll area sizes it by the zoom.
class QBImagePreviewPanel::Canvas : public QWidget {
public:
    explicit Canvas(QWidget* parent) : QWidget(parent) {
        setAccessibleName(QBLocalized(QStringLiteral("Image")));
    }
    void setImage(const QImage& image) {
        m_image = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        if (m_image.isNull()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect()), m_image);
    }

private:
    QImage m_image;
};

// The spinner on its disc.
class QBImagePreviewPanel::SpinnerBadge : public QWidget {
public:
    explicit SpinnerBadge(QWidget* parent) : QWidget(parent) {
        // Mouse events go to the picture below as if the badge were not there.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(kBadgeSide, kBadgeSide);
        indicator = new QBIndicator(this);
        indicator->resize(kIndicatorSide, kIndicatorSide);
        indicator->setColor(Qt::white);
        indicator->setDisplayedWhenStopped(false);
        indicator->centreInParent();
    }
    QBIndicator* indicator = nullptr;

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kBadgeColor);
        painter.drawEllipse(QRectF(rect()));
    }
};

QBImagePreviewPanel& QBImagePreviewPanel::shared() {
    // Lives for the process.
    static QBImagePreviewPanel* const instance = new QBImagePreviewPanel();
    return *instance;
}

QBImagePreviewPanel::QBImagePreviewPanel(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QBLocalized(QStringLiteral("Image")));
    setAccessibleName(windowTitle());
    setMinimumSize(kMinimumSize / 2);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setAlignment(Qt::AlignCenter);
    // applyZoom sizes the canvas; a resizable widget would be stretched to the viewport instead.
    m_scrollArea->setWidgetResizable(false);
    m_scrollArea->setAccessibleName(windowTitle());
    // The viewport gets wheel events before the scroll area scrolls by them, so the filter can
    // take those meant for zooming.
    m_scrollArea->viewport()->installEventFilter(this);
    m_canvas = new Canvas(m_scrollArea);
    m_scrollArea->setWidget(m_canvas);

    m_spinnerBadge = new SpinnerBadge(this);
    m_indicator = m_spinnerBadge->indicator;
    m_spinnerBadge->hide();

    m_failureLabel = new QLabel(this);
    m_failureLabel->setTextFormat(Qt::PlainText);
    m_failureLabel->setWordWrap(true);
    m_failureLabel->setAlignment(Qt::AlignCenter);
    m_failureLabel->setAutoFillBackground(true);
    m_failureLabel->setBackgroundRole(QPalette::ToolTipBase);
    m_failureLabel->setForegroundRole(QPalette::ToolTipText);
    m_failureLabel->setMargin(kFailurePadding);
    m_failureLabel->hide();

    resize(kMinimumSize);
}

QBImagePreviewPanel::Token QBImagePreviewPanel::beginPreview(const QImage& standIn) {
    QBMainThread::assertMainThread("QBImagePreviewPanel::beginPreview");
    ++m_token;
    setFailed(false);
    // Set before setPicture, whose applyZoom reads it; otherwise the zoom of the previous picture
    // would carry over.
    m_fitting = true;
    setPicture(standIn);
    m_spinnerBadge->show();
    m_spinnerBadge->raise();
    m_indicator->startAnimation();
    placeOverlays();
    return m_token;
}

void QBImagePreviewPanel::finishPreview(Token token, const QImage& image) {
    // If a second preview began meanwhile, the late answer to the first leaves the picture and the
    // running spinner alone.
    if (token != m_token) {
        return;
    }
    m_indicator->stopAnimation();
    m_spinnerBadge->hide();
    if (image.isNull()) {
        setFailed(true);
        return;
    }
    setPicture(image);
}

void QBImagePreviewPanel::failPreview(Token token) {
    finishPreview(token, QImage());
}

void QBImagePreviewPanel::showImage(const QImage& image) {
    // A preview still loading can no longer replace this image, since its token is now out of
    // date.
    ++m_token;
    m_indicator->stopAnimation();
    m_spinnerBadge->hide();
    setFailed(false);
    m_fitting = true;
    setPicture(image);
}

void QBImagePreviewPanel::present() {
    // Only a hidden window is sized and centred; one already open stays where the user put it.
    if (!isVisible()) {
        const QSize wanted = windowSizeFor(m_image);
        resize(wanted);
        if (const QScreen* screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(wanted.width() / 2, wanted.height() / 2));
        }
    }
    show();
    raise();
    activateWindow();
}

bool QBImagePreviewPanel::isLoading() const {
    return m_indicator->isAnimating();
}

bool QBImagePreviewPanel::hasFailed() const {
    // isHidden() rather than isVisible(): before the window is shown the label is not visible,
    // though a failure may already be set.
    return !m_failureLabel->isHidden();
}

QString QBImagePreviewPanel::failureText() const {
    return hasFailed() ? m_failureLabel->text() : QString();
}

QSize QBImagePreviewPanel::viewportSize() const {
    // The room without scroll bars, so the fit does not depend on whether bars happen to be
    // showing.
    return m_scrollArea->maximumViewportSize();
}

// The largest zoom up to 1 that shows the whole picture: 2000x1000 in a room of 800x600 gives the
// least of 1, 0.4 and 0.6, so 0.4 and a canvas of 800x400. The lower limit wins for a huge
// picture, which then still scrolls.
double QBImagePreviewPanel::fitZoom() const {
    const QSizeF picture = m_image.deviceIndependentSize();
    // No picture has no size to divide by.
    if (picture.isEmpty()) {
        return 1;
    }
    const QSize room = viewportSize();
    return std::clamp(
        std::min({1.0, room.width() / picture.width(), room.height() / picture.height()}),
        kMinimumZoom, 1.0);
}

void QBImagePreviewPanel::zoomIn() {
    setZoom(m_zoom * kZoomStep);
}

void QBImagePreviewPanel::zoomOut() {
    setZoom(m_zoom / kZoomStep);
}

void QBImagePreviewPanel::zoomToFit() {
    m_fitting = true;
    applyZoom();
}

void QBImagePreviewPanel::setZoom(double zoom) {
    // From here on a resized window keeps this zoom, until zoomToFit or a new preview turns
    // fitting on again.
    m_fitting = false;
    m_zoom = std::clamp(zoom, kMinimumZoom, kMaximumZoom);
    applyZoom();
}

void QBImagePreviewPanel::setPicture(const QImage& image) {
    m_image = image;
    m_canvas->setImage(image);
    applyZoom();
}

void QBImagePreviewPanel::applyZoom() {
    if (m_fitting) {
        m_zoom = fitZoom();
    }
    const QSizeF picture = m_image.deviceIndependentSize();
    // The picture's centre stays where it was in the window.
    QScrollBar* horizontal = m_scrollArea->horizontalScrollBar();
    QScrollBar* vertical = m_scrollArea->verticalScrollBar();
    // At least 1, as both are divisors below.
    const double oldWidth = std::max(1, m_canvas->width());
    const double oldHeight = std::max(1, m_canvas->height());
    // The centre as a share of the canvas: scrolled to 300 in a viewport 400 wide on a canvas of
    // 1000, it is (300 + 200) / 1000 = 0.5. On a canvas of 2000 the bar then goes to 0.5 * 2000 -
    // 200 = 800.
    const double centreX =
        (horizontal->value() + m_scrollArea->viewport()->width() / 2.0) / oldWidth;
    const double centreY =
        (vertical->value() + m_scrollArea->viewport()->height() / 2.0) / oldHeight;
    m_canvas->resize(std::max(1, static_cast<int>(std::lround(picture.width() * m_zoom))),
                     std::max(1, static_cast<int>(std::lround(picture.height() * m_zoom))));
    // Done after the canvas is resized, because a scroll bar cuts a value down to its current
    // range.
    horizontal->setValue(static_cast<int>(
        std::lround(centreX * m_canvas->width() - m_scrollArea->viewport()->width() / 2.0)));
    vertical->setValue(static_cast<int>(
        std::lround(centreY * m_canvas->height() - m_scrollArea->viewport()->height() / 2.0)));
}

void QBImagePreviewPanel::setFailed(bool failed) {
    if (failed) {
        m_failureLabel->setText(QBLocalized(QStringLiteral("ImagePreviewLoadFailed")));
        m_failureLabel->show();
        m_failureLabel->raise();
        // Placed after the text is set, since the label's height depends on how that text wraps.
        placeOverlays();
    } else {
        m_failureLabel->hide();
    }
}

void QBImagePreviewPanel::placeOverlays() {
    m_spinnerBadge->move(rect().center() - m_spinnerBadge->rect().center());
    // In a window 400 wide the label gets 400 - 32 = 368; the bound at 0 covers windows narrower
    // than both margins.
    const int width = std::max(0, this->width() - 2 * kFailureMargin);
    const int height = m_failureLabel->heightForWidth(width);
    m_failureLabel->setGeometry(kFailureMargin, this->height() - kFailureMargin - height, width,
                                height);
}

QSize QBImagePreviewPanel::windowSizeFor(const QImage& image) const {
    QSize most(1280, 900);
    if (const QScreen* screen = this->screen()) {
        most = (QSizeF(screen->availableGeometry().size()) * kScreenShare).toSize();
    }
    const QSize picture = image.deviceIndependentSize().toSize();
    // The minimum is applied last, so it wins over a small picture and over a small screen.
    return picture.boundedTo(most).expandedTo(kMinimumSize);
}

void QBImagePreviewPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The scroll area needs its new size before applyZoom, because fitZoom measures the room from
    // it.
    m_scrollArea->setGeometry(rect());
    placeOverlays();
    if (m_fitting) {
        applyZoom();
    }
}

void QBImagePreviewPanel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            close();
            return;
        case Qt::Key_Plus:
        // On many keyboards plus is Shift with the equals key, so zooming in works without Shift.
        case Qt::Key_Equal:
            zoomIn();
            return;
        case Qt::Key_Minus:
            zoomOut();
            return;
        case Qt::Key_0:
            zoomToFit();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

bool QBImagePreviewPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scrollArea->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // Only the sign counts: a delta of 120 and one of 15 each make one zoom step.
            const int steps = wheel->angleDelta().y();
            if (steps > 0) {
                zoomIn();
            } else if (steps < 0) {
                zoomOut();
            }
            // Consumed even when the vertical delta is 0, so the wheel does not scroll while Ctrl
            // is held.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
