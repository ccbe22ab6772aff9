#include "ui/kit/QBLabel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QStyle>

#include <cmath>

#include "foundation/QBBoundedText.h"
#include "foundation/QBString.h"
#include "foundation/QBVisibleText.h"

QBLabel::QBLabel(QWidget* parent) : QLabel(parent) {
    QBLabel_commonInit();
}

void QBLabel::QBLabel_commonInit() {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setBgColor(Qt::transparent);
}

void QBLabel::setText(const QString& text) {
    m_text = text;
    // Sized and elided at every paint: a peer's megabyte would freeze each one. A line shows
    // its breaks as spaces: a direction control of one line is closed before the next.
    QLabel::setText(QBString::isBlank(text)
                        ? QString()
                        : QBVisibleText::withDirectionClosed(QBBoundedText::prefix(
                              text, QBBoundedText::upTo(kMaxShownCharacters))));
}

void QBLabel::setFontSize(double size) {
    m_fontSize = size;
    setFont(systemFont(size));
}

QFont QBLabel::systemFont(double size) {
    QFont font = QApplication::font();
    if (size > 0) {
        font.setPointSizeF(size);
    }
    return font;
}

void QBLabel::setTextColor(const QColor& color) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    setPalette(palette);
    // A label inside a button would otherwise paint in the button's text colour, which is the
    // desktop's (light under a dark theme).
    setForegroundRole(QPalette::WindowText);
}

void QBLabel::setIsDrawsBackground(bool draws) {
    m_isDrawsBackground = draws;
    setAutoFillBackground(draws);
    update();
}

void QBLabel::setBgColor(const QColor& color) {
    m_bgColor = color;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, color);
    setPalette(palette);
    update();
}

QString QBLabel::oneLine() const {
    // One line: breaks show as spaces rather than stacking lines in a fixed-height label.
    QString line = QLabel::text();
    for (QChar& c : line) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            c = u' ';
        }
    }
    return line;
}

QString QBLabel::displayedText() const {
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    return fontMetrics().elidedText(oneLine(), m_elideMode, area.width());
}

void QBLabel::setElideMode(Qt::TextElideMode mode) {
    m_elideMode = mode;
    update();
}

QSize QBLabel::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const int extra = 2 * margin() + frameWidth() * 2;
    // Rounded up from the exact width: a label sized to its hint must not cut its own text.
    const int width =
        static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(oneLine())));
    return {width + extra, metrics.height() + extra};
}

QSize QBLabel::minimumSizeHint() const {
    // A label may be squeezed down to its ellipsis.
    const QFontMetrics metrics = fontMetrics();
    const int extra = 2 * margin() + frameWidth() * 2;
    return {metrics.horizontalAdvance(QStringLiteral("…")) + extra, metrics.height() + extra};
}

void QBLabel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    style()->drawItemText(&painter, area, static_cast<int>(align) | Qt::TextSingleLine, palette(),
                          isEnabled(), displayedText(), foregroundRole());
}
