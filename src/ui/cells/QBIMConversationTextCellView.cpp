/*
 * Feeds one bubble text view from the row's message and from its layout model. The message setter
 * passes on the message and the row's state, the layout setter the laid-out text; contentSize and
 * layoutParts then look at the layout model again. A layout of another kind yields an empty size
 * and a hidden, unplaced text view.
 */
#include "ui/cells/QBIMConversationTextCellView.h"

#include "ui/cells/QBIMBubbleTextView.h"
#include "ui/cells/QBIMConversationTextCellViewLayoutModel.h"
#include "ui/kit/QBHighlightButton.h"

namespace {

const QBIMConversationTextCellViewLayoutModel* textModel(const QBIMConversationBaseCellView& cell) {
    return dynamic_cast<const QBIMConversationTextCellViewLayoutModel*>(cell.layoutModel().get());
}

}  // namespace

QBIMConversationTextCellView::QBIMConversationTextCellView(QWidget* parent)
    : QBIMConversationBaseAvatarCellView(parent) {
    QBIMConversationTextCellView_commonInit();
}

void QBIMConversationTextCellView::QBIMConversationTextCellView_commonInit() {
    m_textView = new QBIMBubbleTextView(this);
    m_textView->hide();
    adoptBubbleActions(m_textView);
}

void QBIMConversationTextCellView::setMessageModel(
    const std::shared_ptr<QBIMMessageModel>& message) {
    // The base class goes first. The preview and selection flags are copied as they stand now, so
    // the text view learns of a later change only when it is told again.
    QBIMConversationBaseAvatarCellView::setMessageModel(message);
    m_textView->setMessage(message);
    m_textView->setIsMergePreview(isMergePreview());
    m_textView->setIsSelect(isSelectionButtonShown());
}

void QBIMConversationTextCellView::setLayoutModel(
    const std::shared_ptr<QBIMConversationBaseCellViewLayoutModel>& layoutModel) {
    QBIMConversationBaseAvatarCellView::setLayoutModel(layoutModel);
    const auto* model = textModel(*this);
    if (model == nullptr) {
        m_textView->hide();
        // Forgetting the model lets the same one set its text again should it come back.
        m_shownLayout = nullptr;
        return;
    }
    // Compared by address alone: text changed inside a model already shown would not reach the
    // view.
    if (m_shownLayout != model) {
        m_textView->setAttributedText(model->attributedString(), model->layoutWidth());
        m_shownLayout = model;
    }
}

QSizeF QBIMConversationTextCellView::contentSize() const {
    const auto* model = textModel(*this);
    return model != nullptr ? model->textViewFrame().size() : QSizeF();
}

void QBIMConversationTextCellView::layoutParts() {
    QBIMConversationBaseAvatarCellView::layoutParts();
    if (textModel(*this) != nullptr) {
        placeContent(m_textView);
    }
}
