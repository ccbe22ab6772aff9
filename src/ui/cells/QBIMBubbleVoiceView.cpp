/*
 * Shows a voice clip as a button whose two child widgets, the length label and the wave picture,
 * do the drawing. The direction is the main switch: it picks the picture's name, the shared colour
 * and the side each child takes. While animating, a repeating timer steps a frame counter and
 * swaps in the next picture; otherwise the still one stands. Pictures go through showImage, which
 * tints them with the colour current at that moment, so a colour has to be set before the picture
 * is shown.
 */
#include "ui/cells/QBIMBubbleVoiceView.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>

#include "foundation/QBLocalization.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"

namespace {

// The wave drawn in one colour: the pictures are shapes, the bubble style gives their colour.
QPixmap tinted(const QPixmap& shape, const QColor& color) {
    // Painting detaches this copy from the pixmap passed in, so the untinted shape stays as it
    // was. SourceIn keeps the shape's alpha and replaces its colour, so transparent parts stay
    // transparent.
    QPixmap result = shape;
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(result.size())), color);
    return result;
}

}  // namespace

QBIMBubbleVoiceView::QBIMBubbleVoiceView(QWidget* parent) : QAbstractButton(parent) {
    IMBubbleVoiceView_commonInit();
}

// The style has to be fetched and the label made before setForegroundColor, which writes to the
// label. Both children let the mouse through, or clicks on them would not reach the button.
void QBIMBubbleVoiceView::IMBubbleVoiceView_commonInit() {
    setText(QString());
    setCursor(Qt::PointingHandCursor);
    m_style = QBThemeManager::sharedManager().currentTheme()->imBubbleStyle();
    m_secondsLabel = new QBLabel(this);
    m_secondsLabel->setFontSize(kSecondsFontSize);
    setForegroundColor(m_style->voiceTextColor);
    m_secondsLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_voiceImageView = new QLabel(this);
    m_voiceImageView->setScaledContents(false);
    m_voiceImageView->setAlignment(Qt::AlignCenter);
    m_voiceImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_frameTimer.setInterval(kFrameMilliseconds);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] { showNextFrame(); });
    setSeconds(0);
}

// QAbstractButton leaves paintEvent pure virtual, so this override must exist although it draws
// nothing.
void QBIMBubbleVoiceView::paintEvent(QPaintEvent*) {
    // Clear, pressed or not: only the label and the picture show.
}

QString QBIMBubbleVoiceView::staticImageName() const {
    switch (m_direction) {
        case kIncoming:
            return kIncomingImage;
        case kOutgoing:
            return kOutgoingImage;
        default:
            return {};
    }
}

void QBIMBubbleVoiceView::showImage(const QString& name) {
    m_shownImageName = name;
    if (name.isEmpty()) {
        m_voiceImageView->clear();
        return;
    }
    const QPixmap shape = QBImageResource::pixmap(name, QSize(kImageSide, kImageSide));
    // A picture that could not be loaded stays null and is not tinted, since a painter cannot open
    // on a null pixmap. Its name is still recorded as the shown one.
    m_voiceImageView->setPixmap(shape.isNull() ? shape : tinted(shape, m_imageColor));
}

void QBIMBubbleVoiceView::showNextFrame() {
    const QString still = staticImageName();
    if (still.isEmpty()) {
        showImage(QString());
        return;
    }
    // The counter runs 1, 2, 3, 1: from 0 it gives 0 % 3 + 1 = 1, and from 3 it gives 3 % 3 + 1 =
    // 1.
    m_frame = m_frame % kFrameCount + 1;
    showImage(QStringLiteral("%1_%2").arg(still).arg(m_frame));
}

void QBIMBubbleVoiceView::setAnimates(bool animates) {
    m_animates = animates;
    if (animates) {
        // The first frame shows at once instead of after one timer interval; turning the animation
        // on again restarts it from there.
        m_frame = 0;
        showNextFrame();
        m_frameTimer.start();
    } else {
        m_frameTimer.stop();
        showImage(staticImageName());
    }
}

void QBIMBubbleVoiceView::setForegroundColor(const QColor& color) {
    m_imageColor = color;
    m_secondsLabel->setTextColor(color);
}

void QBIMBubbleVoiceView::setDirection(int direction) {
    m_direction = direction;
    // The voice text's grey is for the light incoming bubble; on one's own coloured bubble it
    // would hardly show, so that one takes the bubble's text colour.
    setForegroundColor(direction == kOutgoing ? m_style->outgoingTextColor
                                              : m_style->voiceTextColor);
    m_secondsLabel->setAlignment((direction == kOutgoing ? Qt::AlignRight : Qt::AlignLeft) |
                                 Qt::AlignVCenter);
    layoutParts();
    // A running animation begins again with the new direction's first frame, while its timer keeps
    // its beat.
    if (m_animates) {
        m_frame = 0;
        showNextFrame();
    } else {
        showImage(staticImageName());
    }
}

void QBIMBubbleVoiceView::setSeconds(qint64 seconds) {
    m_seconds = seconds;
    m_secondsLabel->setText(QStringLiteral("%1\"").arg(seconds));
    setAccessibleName(
        QStringLiteral("%1 %2").arg(QBLocalized(QStringLiteral("Voice")), m_secondsLabel->text()));
}

void QBIMBubbleVoiceView::layoutParts() {
    const int side = kImageSide;
    const int imageTop = (height() - side) / 2;
    // At a width of 60 the picture takes 20 and the label 40; below 20 the label's width stops at
    // 0 instead of going negative.
    const int rest = std::max(0, width() - side);
    switch (m_direction) {
        case kIncoming:
            m_voiceImageView->setGeometry(width() - side, imageTop, side, side);
            m_secondsLabel->setGeometry(0, 0, rest, height());
            break;
        case kOutgoing:
            m_voiceImageView->setGeometry(0, imageTop, side, side);
            m_secondsLabel->setGeometry(side, 0, rest, height());
            break;
        default:
            m_voiceImageView->setGeometry(0, imageTop, 0, 0);
            m_secondsLabel->setGeometry(rect());
            break;
    }
}

void QBIMBubbleVoiceView::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    layoutParts();
}
