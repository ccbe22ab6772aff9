#include "ui/cells/QBIMConversationBaseCellView.h"

#include <QPalette>

#include "foundation/QBBoundedText.h"
#include "foundation/QBDateText.h"
#include "model/im/QBIMMessageModel.h"
#include "ui/cells/QBIMConversationBaseCellViewLayoutModel.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBThemeManager.h"

QBIMConversationBaseCellView::QBIMConversationBaseCellView(QWidget* parent)
    : QBBaseTableCellView(parent) {
    QBIMConversationBaseCellView_commonInit();
}

QBIMConversationBaseCellView::~QBIMConversationBaseCellView() = default;

void QBIMConversationBaseCellView::QBIMConversationBaseCellView_commonInit() {
    const auto theme = QBThemeManager::sharedManager().currentTheme();
    m_style = theme->imBubbleStyle();
    // The chat's colours whatever the desktop's palette. The table fills the chat's background;
    // the cell leaves it clear so the tint of the row the keys are on shows through.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, theme->imConversationStyle()->conversationBackground);
    setPalette(colours);

    m_timeLabel = new QBLabel(this);
    m_timeLabel->setAlignment(Qt::AlignCenter);
    m_timeLabel->setTextColor(m_style->timeTextColor);
    m_timeLabel->setFontSize(
        QBThemeManager::sharedManager().currentTheme()->chatListStyle()->timeSize);
    m_timeLabel->hide();
}

void QBIMConversationBaseCellView::setTime(const std::optional<QDateTime>& time) {
    m_time = time;
    if (time) {
        m_timeLabel->setText(QBDateText::formatSocialLongTime(*time));
        m_timeLabel->show();
    } else {
        m_timeLabel->setText(QString());
        m_timeLabel->hide();
    }
    layoutParts();
}

int QBIMConversationBaseCellView::timeLineBottom() const {
    return kTimeLabelTop + (m_time ? kTimeLabelHeight : 0);
}

void QBIMConversationBaseCellView::setMessageModel(
    const std::shared_ptr<QBIMMessageModel>& message) {
    m_messageModel = message;
    // What a screen reader says of the row until a subclass names it better (the start of a
    // peer's long text, as the row shows it).
    setAccessibleName(message ? QBBoundedText::prefix(message->shortDescription()) : QString());
}

void QBIMConversationBaseCellView::setLayoutModel(
    const std::shared_ptr<QBIMConversationBaseCellViewLayoutModel>& layoutModel) {
    m_layoutModel = layoutModel;
    layoutParts();
}

void QBIMConversationBaseCellView::resizeEvent(QResizeEvent* event) {
    QBBaseTableCellView::resizeEvent(event);
    layoutParts();
}

void QBIMConversationBaseCellView::layoutParts() {
    if (!m_time) {
        return;
    }
    const int width = std::min(m_timeLabel->sizeHint().width(), std::max(0, this->width()));
    m_timeLabel->setGeometry((this->width() - width) / 2, kTimeLabelTop, width, kTimeLabelHeight);
}
