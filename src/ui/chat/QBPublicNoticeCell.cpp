/*
 * Fills one row of a list from a notice model and places its labels by hand. The model's values
 * are copied into the labels only in setNModel, so a model that changes later has to be set again
 * to show. Both a new model and a resize end in layoutViews, which gives the time the width its
 * text needs and leaves the sender the rest of that line.
 */
#include "ui/chat/QBPublicNoticeCell.h"

#include <QDateTime>

#include "foundation/QBDateText.h"
#include "model/im/QBPublicNoticeModel.h"
#include "ui/kit/QBChatListStyle.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"

namespace {

// The time of a notice stamp in milliseconds since 1970; none for 0 or a stamp out of range.
QString timeText(double ts) {
    // Beyond year 9999 QDateTime has no text to give.
    constexpr double kLatestMilliseconds = 253402300799000.0;
    // Written as a negated comparison so that NaN is turned away too, before the cast to an
    // integer below.
    if (!(ts > 0) || ts > kLatestMilliseconds) {
        return {};
    }
    return QBDateText::minuteDescription(
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ts)).toLocalTime());
}

}  // namespace

QBPublicNoticeCell::QBPublicNoticeCell(QWidget* parent)
    : QBBaseTableCellView(parent),
      m_style(QBThemeManager::sharedManager().currentTheme()->chatListStyle()) {
    m_readImage = new QLabel(this);
    // Clicks on the point pass through to the row under it.
    m_readImage->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_readImage->setAlignment(Qt::AlignCenter);
    m_readImage->setPixmap(
        QBImageResource::pixmap(kReadImageName, QSize(kReadImageSize, kReadImageSize)));
    m_readImage->hide();

    m_subjectLab = new QBLabel(this);
    m_subjectLab->setTextColor(m_style->titleColor);
    m_subjectLab->setFontSize(m_style->titleSize);
    m_senderLab = new QBLabel(this);
    m_senderLab->setTextColor(m_style->subtitleColor);
    m_senderLab->setFontSize(m_style->subtitleSize);
    m_timeLab = new QBLabel(this);
    m_timeLab->setTextColor(m_style->subtitleColor);
    m_timeLab->setFontSize(m_style->subtitleSize);
    m_timeLab->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

// A null model empties the three texts and hides the point, so a reused row keeps nothing of its
// former notice.
void QBPublicNoticeCell::setNModel(const std::shared_ptr<QBPublicNoticeModel>& nModel) {
    m_nModel = nModel;
    m_subjectLab->setText(nModel ? nModel->subject() : QString());
    m_senderLab->setText(nModel ? nModel->sender() : QString());
    m_timeLab->setText(nModel ? timeText(nModel->ts()) : QString());
    // The point marks what is still to be read.
    m_readImage->setVisible(nModel && nModel->unread());
    // The time's width follows its text, so the row is laid out again even though its size is
    // unchanged.
    layoutViews();
}

void QBPublicNoticeCell::setBackgroundStyle() {
    m_subjectLab->setTextColor(m_style->titleColor);
    m_senderLab->setTextColor(m_style->subtitleColor);
    m_timeLab->setTextColor(m_style->timeColor);
}

void QBPublicNoticeCell::resizeEvent(QResizeEvent* event) {
    QBBaseTableCellView::resizeEvent(event);
    layoutViews();
}

void QBPublicNoticeCell::layoutViews() {
    m_readImage->setGeometry(0, 0, kReadImageSize, kReadImageSize);
    const int textLeft = kReadImageSize;
    const int right = width() - kTimeRight;
    m_subjectLab->setGeometry(textLeft, kSubjectTop, qMax(0, right - textLeft), kLabelHeight);
    const int lineTop = kSubjectTop + kLabelHeight;
    // In a row 300 wide, right is 285: a time 60 wide starts at 225 and the sender gets 285 - 60 -
    // 4 - 20 = 201. In a row 30 wide, right is 15 and timeWidth becomes -5, which puts the time at
    // textLeft with its width held at 0.
    const int timeWidth = m_timeLab->shownText().isEmpty()
                              ? 0
                              : qMin(m_timeLab->sizeHint().width(), right - textLeft);
    m_timeLab->setGeometry(right - timeWidth, lineTop, qMax(0, timeWidth), kLabelHeight);
    // The sender stops short of the time.
    const int senderWidth = qMax(0, right - timeWidth - (timeWidth > 0 ? 4 : 0) - textLeft);
    m_senderLab->setGeometry(textLeft, lineTop, senderWidth, kLabelHeight);
}
