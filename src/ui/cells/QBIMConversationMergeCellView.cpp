/*
 * Shows a merged chat record in its bubble and sizes that bubble to its text. The message is bound
 * to the merge view first, since contentSize() measures the labels the view has filled; the height
 * comes from the layout model. Clicks on the bubble go to the cell's preview block if one is set.
 */
#include "ui/cells/QBIMConversationMergeCellView.h"

#include <QEvent>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

#include "model/im/QBIMMessageModel.h"
#include "ui/cells/QBIMBubbleMergeView.h"
#include "ui/cells/QBIMConversationMergeCellViewLayoutModel.h"
#include "ui/kit/QBLabel.h"

namespace {

using MergeLayout = QBIMConversationMergeCellViewLayoutModel;

// Measures the label's shown text in the label's own font, so a font change carries over to the
// bubble's width.
double textWidth(const QBLabel& label) {
    return QFontMetricsF(label.font()).horizontalAdvance(label.shownText());
}

}  // namespace

QBIMConversationMergeCellView::QBIMConversationMergeCellView(QWidget* parent)
    : QBIMConversationBaseAvatarCellView(parent) {
    QBIMConversationMergeCellView_commonInit();
}

void QBIMConversationMergeCellView::QBIMConversationMergeCellView_commonInit() {
    m_mergeView = new QBIMBubbleMergeView(this);
    m_mergeView->hide();
    QPointer<QBIMConversationMergeCellView> self(this);
    m_mergeView->setPreviewBlock([self](const std::shared_ptr<QBIMMessageModel>& message) {
        // The block is looked up at the click, so one set or replaced after construction is the
        // one that runs.
        if (self && self->mergePreviewBlock()) {
            self->mergePreviewBlock()(message);
        }
    });
    adoptBubbleActions(m_mergeView);
}

void QBIMConversationMergeCellView::bindFlags() {
    m_mergeView->setIsMergePreview(isMergePreview());
    m_mergeView->setIsSelect(isSelectionButtonShown());
}

void QBIMConversationMergeCellView::setMessageModel(
    const std::shared_ptr<QBIMMessageModel>& message) {
    QBIMConversationBaseAvatarCellView::setMessageModel(message);
    m_mergeView->setMessageModel(message);
    bindFlags();
}

void QBIMConversationMergeCellView::setLayoutModel(
    const std::shared_ptr<QBIMConversationBaseCellViewLayoutModel>& layoutModel) {
    QBIMConversationBaseAvatarCellView::setLayoutModel(layoutModel);
    // Multi-select mode may have changed since the message was bound.
    bindFlags();
    if (const auto* merge = dynamic_cast<const MergeLayout*>(layoutModel.get())) {
        m_mergeView->setMergeLayout(*merge);
    }
}

QSizeF QBIMConversationMergeCellView::contentSize() const {
    const auto* model = dynamic_cast<const MergeLayout*>(layoutModel().get());
    if (model == nullptr || !messageModel()) {
        return {};
    }
    double widest = textWidth(*m_mergeView->titleLab());
    for (int i = 0; i < m_mergeView->summaryLineCount(); ++i) {
        widest = std::max(widest, textWidth(*m_mergeView->summaryLab(i)));
    }
    double width = std::max(std::ceil(widest), kMinimumContentWidth);
    // Within the width the row was measured for; longer lines are cut with an ellipsis.
    const double widestAllowed =
        model->preferedWidth() -
        MergeLayout::bubbleContainerViewWidthIntervalMessageModel(*messageModel());
    // The available width wins over the minimum. A widest line of 140.3 gives 200, but only 150
    // when 150 is allowed; a line of 500.2 with 420 allowed gives 420. A limit of 0 or less is
    // ignored.
    if (widestAllowed > 0) {
        width = std::min(width, widestAllowed);
    }
    return {width, model->mergeViewFrame().height()};
}

void QBIMConversationMergeCellView::layoutParts() {
    QBIMConversationBaseAvatarCellView::layoutParts();
    // The layout is checked first, so placeContent() runs only for a merge layout. Otherwise the
    // bubble is hidden and no earlier record stays on the row.
    if (dynamic_cast<const MergeLayout*>(layoutModel().get()) == nullptr ||
        !placeContent(m_mergeView)) {
        m_mergeView->hide();
    }
}
