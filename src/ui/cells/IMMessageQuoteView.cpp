#include "ui/cells/IMMessageQuoteView.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "foundation/QBBoundedText.h"
#include "foundation/QBLocalization.h"
#include "ui/kit/QBChatListStyle.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBIMBubbleStyle.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"

namespace {

std::shared_ptr<QBTheme> currentTheme() {
    return QBThemeManager::sharedManager().currentTheme();
}

}  // namespace

IMMessageQuoteView::IMMessageQuoteView(QWidget* parent) : QBBaseView(parent) {
    IMMessageQuoteView_commonInit();
}

void IMMessageQuoteView::IMMessageQuoteView_commonInit() {
    m_closeBtn = new QBHighlightButton(this);
    m_closeBtn->setNormalImage(
        QBImageResource::pixmap(kCloseImage, QSize(kCloseButtonSide, kCloseButtonSide)));
    m_closeBtn->setAccessibleName(QBLocalized(kCloseKey));
    m_closeBtn->setToolTip(QBLocalized(kCloseKey));
    m_closeBtn->setCursor(Qt::PointingHandCursor);
    // Follows showCloseButton, which is off until an owner turns it on.
    m_closeBtn->hide();
    connect(m_closeBtn, &QAbstractButton::clicked, this, &IMMessageQuoteView::closeAction);

    const auto style = currentTheme()->chatListStyle();
    m_quoteLab = new QBLabel(this);
    m_quoteLab->setTextColor(style->timeColor);
    m_quoteLab->setFontSize(style->timeSize);
    m_quoteLab->setAlignment(Qt::AlignCenter);
    // Clicks belong to the strip (preview).
    m_quoteLab->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    layoutParts();
}

double IMMessageQuoteView::quoteTextWidth(const QString& text) {
    // Every measured message asks, most with nothing quoted.
    if (text.isEmpty()) {
        return 0;
    }
    const QFont font = QBLabel::systemFont(currentTheme()->chatListStyle()->timeSize);
    // Measured as the label shows it: at most its start, on one line, breaks as spaces.
    QString line = QBBoundedText::prefix(text, QBBoundedText::upTo(QBLabel::kMaxShownCharacters));
    for (QChar& c : line) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            c = u' ';
        }
    }
    const double measured = std::ceil(QFontMetricsF(font).horizontalAdvance(line));
    return std::min(kMaximumTextWidth, measured);
}

void IMMessageQuoteView::setQuoteMessage(const QString& text) {
    m_quoteMessage = text;
    m_quoteLab->setText(text);
    m_closeBtn->setVisible(m_showCloseButton);
    layoutParts();
}

void IMMessageQuoteView::closeAction() {
    if (m_delegate != nullptr && m_delegate->respondsToQuoteViewClose()) {
        m_delegate->imMessageQuoteViewClose();
    }
}

void IMMessageQuoteView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // A secondary click is the owner's (its context menu).
        event->ignore();
        return;
    }
    event->accept();
    if (m_closeBtn->isHidden() && m_delegate != nullptr &&
        m_delegate->respondsToQuoteViewPreview()) {
        m_delegate->imMessageQuoteViewPreview();
    }
}

void IMMessageQuoteView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first press of a double click already asked for the preview; the second asks nothing.
    if (event->button() == Qt::LeftButton) {
        event->accept();
    } else {
        event->ignore();
    }
}

void IMMessageQuoteView::paintEvent(QPaintEvent* /*event*/) {
    if (m_quoteLab->width() <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(currentTheme()->imBubbleStyle()->incomingBackgroundColorStart);
    // Wider than the label by its left margin on both sides: the label is exactly as wide as
    // its text, which would otherwise run into the rounded ends.
    painter.drawRoundedRect(QRectF(m_quoteLab->geometry()).adjusted(-kLabelLeft, 0, kLabelLeft, 0),
                            kLabelCornerRadius, kLabelCornerRadius);
}

void IMMessageQuoteView::resizeEvent(QResizeEvent* event) {
    QBBaseView::resizeEvent(event);
    layoutParts();
}

void IMMessageQuoteView::layoutParts() {
    m_quoteLab->setGeometry(kLabelLeft, 0, static_cast<int>(quoteViewWidth()),
                            static_cast<int>(kHeight));
    m_closeBtn->setGeometry(width() - kCloseButtonSide, (height() - kCloseButtonSide) / 2,
                            kCloseButtonSide, kCloseButtonSide);
    update();
}
