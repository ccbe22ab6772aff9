/*
 * Shows one pixmap, picked from the normal image, the highlighted image or the pair for the
 * checked state. Each choice ends in showImage, which stores it in m_image, the one field that
 * sizeHint and painting read. A toggle gets there through showCheckState and setNormalImage, so
 * the state's image also becomes the normal image.
 */
#include "ui/kit/QBHighlightButton.h"

#include <QKeyEvent>
#include <QPainter>

#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBKeyboardReach.h"

QBHighlightButton::QBHighlightButton(QWidget* parent) : QAbstractButton(parent) {
    commitInit();
}

void QBHighlightButton::commitInit() {
    setCheckable(false);
    setFocusPolicy(Qt::NoFocus);
    // Its ring is drawn here, after the image; the shared filter leaves it alone.
    setProperty(QBKeyboardReach::kPaintsOwnRing, true);
    // With a fixed policy a layout gives the button its sizeHint, so showImage must call
    // updateGeometry whenever the image changes.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Both a click and setChecked come through here.
    connect(this, &QAbstractButton::toggled, this, [this] { showCheckState(); });
}

void QBHighlightButton::setCheckedImages(const QPixmap& on, const QPixmap& off) {
    m_checkedImage = on;
    m_uncheckedImage = off;
    showCheckState();
}

void QBHighlightButton::useSwitchImages() {
    setCheckedImages(QBImageResource::pixmap(QStringLiteral("checked"), kSwitchImageSize),
                     QBImageResource::pixmap(QStringLiteral("unchecked"), kSwitchImageSize));
    // A switch is a control of its own: Tab stops on it, Space flips it by a click.
    QBKeyboardReach::makeReachable(this);
}

void QBHighlightButton::showCheckState() {
    const QPixmap& image = isChecked() ? m_checkedImage : m_uncheckedImage;
    // A state without an image leaves the picture alone, so a checkable button given only a normal
    // image keeps it.
    if (!image.isNull()) {
        setNormalImage(image);
    }
}

void QBHighlightButton::showImage(const QPixmap& image) {
    m_image = image;
    updateGeometry();
    update();
}

void QBHighlightButton::setNormalImage(const QPixmap& image) {
    m_normalImage = image;
    showImage(image);
}

void QBHighlightButton::setHighlightedImage(const QPixmap& image) {
    m_highlightedImage = image;
}

void QBHighlightButton::setHighlightedStatus(bool highlighted) {
    m_highlightedStatus = highlighted;
    // With no highlighted image set, this shows nothing and the size hint becomes 0 by 0.
    showImage(highlighted ? m_highlightedImage : m_normalImage);
}

QSize QBHighlightButton::sizeHint() const {
    if (m_image.isNull()) {
        return {0, 0};
    }
    return m_image.deviceIndependentSize().toSize();
}

void QBHighlightButton::keyPressEvent(QKeyEvent* event) {
    if (!QBKeyboardReach::pressOnReturn(this, event)) {
        QAbstractButton::keyPressEvent(event);
    }
}

void QBHighlightButton::paintEvent(QPaintEvent* /*event*/) {
    if (!m_image.isNull()) {
        paintImage();
    }
    if (hasFocus()) {
        QBKeyboardReach::paintRing(this);
    }
}

void QBHighlightButton::paintImage() {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Centred, scaled down (never up) to fit, keeping its proportions.
    QSizeF size = m_image.deviceIndependentSize();
    if (size.width() > width() || size.height() > height()) {
        size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    }
    // A 40x22 image in a 20x20 button is scaled to 20x11 and drawn at (0, 4.5).
    const QRectF target((width() - size.width()) / 2.0, (height() - size.height()) / 2.0,
                        size.width(), size.height());
    painter.drawPixmap(target, m_image, QRectF(m_image.rect()));
}
