/*
 * Shows a file message as a card inside the bubble of the avatar cell. The card is made once with
 * the cell and refilled by setMessageModel; layoutParts then places it in the container of the
 * row's direction, or hides it when the layout model is not a file's. Clicks on the card pass
 * through the base's press capture, so each block gets the message that was pressed.
 */
#include "ui/cells/QBIMConversationFileCellView.h"

#include <QAbstractButton>
#include <QPointer>

#include "model/im/QBIMFileModel.h"
#include "ui/cells/QBIMBubbleFileView.h"
#include "ui/cells/QBIMConversationFileCellViewLayoutModel.h"

namespace {

// Null when the cell has no layout model or one of another kind.
const QBIMConversationFileCellViewLayoutModel* fileLayout(
    const QBIMConversationBaseCellView& cell) {
    return dynamic_cast<const QBIMConversationFileCellViewLayoutModel*>(cell.layoutModel().get());
}

}  // namespace

QBIMConversationFileCellView::QBIMConversationFileCellView(QWidget* parent)
    : QBIMConversationBaseAvatarCellView(parent) {
    QBIMConversationFileCellView_commonInit();
}

QBIMConversationFileCellView::~QBIMConversationFileCellView() = default;

void QBIMConversationFileCellView::QBIMConversationFileCellView_commonInit() {
    m_bubbleFileView = new QBIMBubbleFileView(this);
    m_bubbleFileView->hide();
    adoptBubbleActions(m_bubbleFileView);
    // The card's buttons act on the file the card showed when they were pressed.
    QPointer<QBIMConversationFileCellView> self(this);
    // Takes a pointer to the member, not the block itself, so a block set or replaced after
    // construction is the one that runs. The guarded pointer makes a call after the cell is gone
    // do nothing.
    const auto forward = [self](MessageBlock QBIMConversationFileCellView::*block) {
        return [self, block] {
            if (self) {
                self->runWithPressedMessage(self.data()->*block);
            }
        };
    };
    m_bubbleFileView->setOpenFileBlock(forward(&QBIMConversationFileCellView::m_openFileBlock));
    m_bubbleFileView->setOpenFolderBlock(forward(&QBIMConversationFileCellView::m_openFolderBlock));
    m_bubbleFileView->setUploadBlock(forward(&QBIMConversationFileCellView::m_uploadBlock));
    m_bubbleFileView->setDownloadBlock(forward(&QBIMConversationFileCellView::m_downloadBlock));
    m_bubbleFileView->setCancelBlock(forward(&QBIMConversationFileCellView::m_cancelBlock));
    // The card is itself a button and its direct child buttons are captured too. A button nested
    // deeper or added later would not be, and its action would run with the message bound at that
    // moment.
    capturePresses(m_bubbleFileView);
    for (QAbstractButton* button :
         m_bubbleFileView->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
        capturePresses(button);
    }
}

void QBIMConversationFileCellView::setMessageModel(
    const std::shared_ptr<QBIMMessageModel>& message) {
    QBIMConversationBaseAvatarCellView::setMessageModel(message);
    // The cast gives null for a missing message or one that is not a file, and the card is then
    // set up with null.
    m_bubbleFileView->setupFileModel(qobject_cast<QBIMFileModel*>(message.get()));
    m_bubbleFileView->setIsMergePreview(isMergePreview());
    // The card is told whether multi-select mode is on, not whether this message is picked.
    m_bubbleFileView->setIsSelect(isSelectionButtonShown());
}

QSizeF QBIMConversationFileCellView::contentSize() const {
    const auto* model = fileLayout(*this);
    // Without a file layout the size is the invalid default, -1 by -1, not zero.
    return model != nullptr ? model->fileViewFrame().size() : QSizeF();
}

void QBIMConversationFileCellView::layoutParts() {
    QBIMConversationBaseAvatarCellView::layoutParts();
    if (m_bubbleFileView == nullptr) {
        return;  // laid out while the base is being made
    }
    // Multi-select mode may start or end without a new message.
    m_bubbleFileView->setIsMergePreview(isMergePreview());
    m_bubbleFileView->setIsSelect(isSelectionButtonShown());

    // The layout's kind is checked first, so the card is never placed by another kind's layout;
    // placeContent shows it again once a file layout arrives.
    if (fileLayout(*this) == nullptr || !placeContent(m_bubbleFileView)) {
        m_bubbleFileView->hide();
    }
}
