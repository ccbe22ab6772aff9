/*
 * Freezes the screens into one picture and cuts the dragged rectangle out of it. grabScreens
 * builds the picture before the window exists, and start then shows the window and takes the
 * keyboard. The mouse handlers keep m_selection in window coordinates and paintEvent redraws from
 * it; imageOf scales it to the picture's pixels at the end. Releasing a large enough drag, the
 * right button and Escape all lead to finish, which reports one outcome and closes the window.
 */
#include "ui/kit/QBScreenRegionSelector.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

#include "foundation/QBLocalization.h"

QBScreenRegionSelector::QBScreenRegionSelector(const QPixmap& desktop, const QRect& geometry,
                                               QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::BypassWindowManagerHint),
      m_desktop(desktop) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("qb_screenRegionSelector"));
    setAccessibleName(QBLocalized(kHintKey));
    setToolTip(QBLocalized(kHintKey));
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    setGeometry(geometry);
}

QPixmap QBScreenRegionSelector::grabScreens(QRect* geometry) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QRect all;
    qreal ratio = 1;
    for (QScreen* screen : screens) {
        // Screens left of or above the primary one have negative coordinates, so the joint area
        // need not start at 0,0.
        all = all.united(screen->geometry());
        ratio = std::max(ratio, screen->devicePixelRatio());
    }
    if (geometry != nullptr) {
        *geometry = all;
    }
    if (all.isEmpty()) {
        return {};
    }
    // One picture at the sharpest screen's resolution; the others are scaled up into it.
    QPixmap desktop(all.size() * ratio);
    // Painting is in points from here on. Screens of 1920x1080 at ratio 1 and 1280x720 at ratio 2
    // side by side make 3200x1080 points, a pixmap of 6400x2160 pixels.
    desktop.setDevicePixelRatio(ratio);
    // Black shows where uneven screens leave gaps or a grab fails.
    desktop.fill(Qt::black);
    QPainter painter(&desktop);
    bool any = false;
    for (QScreen* screen : screens) {
        const QPixmap shot = screen->grabWindow(0);
        if (shot.isNull()) {
            continue;
        }
        const QRect target(screen->geometry().topLeft() - all.topLeft(), screen->geometry().size());
        painter.drawPixmap(target, shot);
        any = true;
    }
    painter.end();
    return any ? desktop : QPixmap();
}

void QBScreenRegionSelector::start() {
    show();
    raise();
    activateWindow();
    // A window that bypasses the window manager may not be given the focus, and Escape would then
    // not arrive.
    grabKeyboard();
}

QImage QBScreenRegionSelector::imageOf(const QRect& area) const {
    const qreal ratio = m_desktop.devicePixelRatio();
    // At ratio 2 the area 10,20 100x50 becomes the pixels 20,40 200x100.
    const QRect pixels(qRound(area.x() * ratio), qRound(area.y() * ratio),
                       qRound(area.width() * ratio), qRound(area.height() * ratio));
    QImage image = m_desktop.copy(pixels.intersected(m_desktop.rect())).toImage();
    image.setDevicePixelRatio(1);
    return image;
}

void QBScreenRegionSelector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(rect(), m_desktop);
    // Everything but the selection is shaded.
    QRegion shade(rect());
    if (!m_selection.isEmpty()) {
        shade -= QRegion(m_selection);
    }
    painter.setClipRegion(shade);
    painter.fillRect(rect(), QColor(0, 0, 0, kShadeAlpha));
    painter.setClipping(false);
    if (!m_selection.isEmpty()) {
        painter.setPen(QPen(QColor(0x3E, 0x82, 0xDC), 1));
        // Half a point inward keeps the 1-wide line inside the selection's own edge.
        painter.drawRect(QRectF(m_selection).adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    }
    // Until a drag begins, a line near the top says what to do.
    const QString hint = QBLocalized(kHintKey);
    const QFontMetrics metrics(font());
    const QSize box(metrics.horizontalAdvance(hint) + 2 * kHintPadding,
                    metrics.height() + 2 * kHintPadding);
    const QRect hintRect(QPoint((width() - box.width()) / 2, kHintTop), box);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 180));
    painter.drawRoundedRect(hintRect, kHintPadding, kHintPadding);
    painter.setPen(Qt::white);
    painter.drawText(hintRect, Qt::AlignCenter, hint);
}

void QBScreenRegionSelector::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        finish(false);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_dragging = true;
    m_origin = event->position().toPoint();
    m_selection = QRect();
    update();
}

void QBScreenRegionSelector::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        return;
    }
    // Normalizing allows drags up or to the left, and the intersection cuts off what lies beyond
    // the window.
    m_selection = QRect(m_origin, event->position().toPoint()).normalized().intersected(rect());
    update();
}

void QBScreenRegionSelector::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging || event->button() != Qt::LeftButton) {
        return;
    }
    m_dragging = false;
    m_selection = QRect(m_origin, event->position().toPoint()).normalized().intersected(rect());
    // Both corners count: a drag from x 10 to 12 is 3 wide and passes, to 11 is 2 wide and is
    // ignored. The height must pass as well.
    if (m_selection.width() < kMinimumSize || m_selection.height() < kMinimumSize) {
        // A click, not a drag: wait for a real one.
        m_selection = QRect();
        update();
        return;
    }
    finish(true);
}

void QBScreenRegionSelector::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        finish(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

void QBScreenRegionSelector::finish(bool chosen) {
    if (m_finished) {
        return;
    }
    m_finished = true;
    releaseKeyboard();
    hide();
    if (chosen) {
        Q_EMIT selected(imageOf(m_selection));
    } else {
        Q_EMIT cancelled();
    }
    // Closing deletes the window, so it comes after the signal, when m_selection and the picture
    // are no longer needed.
    close();
}
