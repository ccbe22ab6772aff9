/*
 * Shows a merged chat record as a title and up to three lines, using labels that are made once and
 * refilled for each message. setMessageModel fills the text, picks the colour and blanks the lines
 * left over, while setMergeLayout supplies a minimum row width; both end in layoutRows, as does a
 * resize. A left press hands the current message to the preview block, and a context menu request
 * builds its items at that moment.
 */
#include "ui/cells/QBIMBubbleMergeView.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "foundation/QBBoundedText.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"
#include "model/im/QBIMMessageModel.h"
#include "ui/cells/QBIMConversationMergeCellViewLayoutModel.h"
#include "ui/cells/QBIMMergeRecordNames.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"

QBIMBubbleMergeView::QBIMBubbleMergeView(QWidget* parent) : QBBaseView(parent) {
    QBIMBubbleMergeView_commonInit();
}

void QBIMBubbleMergeView::QBIMBubbleMergeView_commonInit() {
    const auto style = QBThemeManager::sharedManager().currentTheme()->chatListStyle();
    m_titleLab = new QBLabel(this);
    m_titleLab->setFontSize(style->titleSize);
    for (QBLabel*& label : m_summaryLabs) {
        label = new QBLabel(this);
        label->setFontSize(style->subtitleSize);
        label->hide();
    }
    setTextColor(style->titleColor);
    setCursor(Qt::PointingHandCursor);
    layoutRows();
}

void QBIMBubbleMergeView::setTextColor(const QColor& color) {
    m_titleLab->setTextColor(color);
    for (QBLabel* label : m_summaryLabs) {
        label->setTextColor(color);
    }
}

void QBIMBubbleMergeView::setMessageModel(const std::shared_ptr<QBIMMessageModel>& message) {
    // The click preview reads this member and the QBIMBubbleActions base holds its own binding, so
    // the two are set together.
    m_messageModel = message;
    setBoundMessage(message);
    QStringList spoken;
    if (!message) {
        m_titleLab->setText(QString());
        m_summaryLineCount = 0;
    } else {
        const auto theme = QBThemeManager::sharedManager().currentTheme();
        // Chosen again for each message, since the same view may show an outgoing record after an
        // incoming one.
        setTextColor(message->isSender() ? theme->imBubbleStyle()->outgoingLinkColor
                                         : theme->chatListStyle()->titleColor);
        m_titleLab->setText(QBIMMergeRecordNames::title(*message));
        spoken.append(m_titleLab->text());
        const auto records = message->messages();
        // Two records give 2 lines, five give 3; an empty list gives 0 and only the title shows.
        m_summaryLineCount = static_cast<int>(std::min<qsizetype>(records.size(), kSummaryLines));
        for (int i = 0; i < m_summaryLineCount; ++i) {
            // Both values go into one arg() call: a sender named %2 stays as written, where a
            // second chained call would replace it.
            const QBIMMessageModel& record = *records[i];
            // A record's text is a peer's: a line holds no more of it than its label shows.
            const QString line = QBBoundedText::prefix(
                QBLocalized(kSummaryFormatKey)
                    .arg(QBIMMergeRecordNames::senderName(*message, record.from()),
                         QBString::getMessageTypeTip(static_cast<int>(record.type()),
                                                     record.content())),
                QBBoundedText::upTo(QBLabel::kMaxShownCharacters));
            m_summaryLabs[static_cast<size_t>(i)]->setText(line);
            spoken.append(line);
        }
    }
    // A reused view must not keep an earlier record's lines.
    for (int i = 0; i < kSummaryLines; ++i) {
        QBLabel* label = m_summaryLabs[static_cast<size_t>(i)];
        if (i >= m_summaryLineCount) {
            label->setText(QString());
        }
        label->setVisible(i < m_summaryLineCount);
    }
    setAccessibleName(spoken.join(u'\n'));
    // A view sized while hidden has not been told yet.
    layoutRows();
}

// A frame 210 wide asks for rows of at least 200.
void QBIMBubbleMergeView::setMergeLayout(const QBIMConversationMergeCellViewLayoutModel& layout) {
    // The frame's width is 0 for content-sized bubbles: no minimum then.
    m_minimumRowWidth = std::max(0.0, layout.mergeViewFrame().width() - kRowInset);
    layoutRows();
}

void QBIMBubbleMergeView::layoutRows() {
    const int rowWidth = std::max(width(), static_cast<int>(std::ceil(m_minimumRowWidth)));
    // Negative when the rows are wider than the view: 180 against a minimum of 200 gives -10, so
    // they overhang by 10 on both sides and stay centred.
    const int left = (width() - rowWidth) / 2;
    m_titleLab->setGeometry(left, kTitleTop, rowWidth, kRowHeight);
    for (int i = 0; i < kSummaryLines; ++i) {
        m_summaryLabs[static_cast<size_t>(i)]->setGeometry(left, kTitleTop + kRowStep * (i + 1),
                                                           rowWidth, kRowHeight);
    }
}

void QBIMBubbleMergeView::resizeEvent(QResizeEvent* event) {
    QBBaseView::resizeEvent(event);
    layoutRows();
}

void QBIMBubbleMergeView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QBBaseView::mousePressEvent(event);
        return;
    }
    event->accept();
    if (m_previewBlock && m_messageModel) {
        m_previewBlock(m_messageModel);
    }
}

void QBIMBubbleMergeView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click: the first one has already asked for the preview.
    event->accept();
}

QBIMBubbleMenu::Items QBIMBubbleMergeView::menuItems() {
    // The empty second argument is the copy action, so the menu gets no Copy entry.
    return messageMenuItems(this, {});
}

void QBIMBubbleMergeView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    QBIMBubbleMenu::popup(this, menuItems(), event->globalPos());
}
