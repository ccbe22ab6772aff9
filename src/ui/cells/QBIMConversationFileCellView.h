#pragma once

#include <functional>

#include "ui/cells/QBIMConversationBaseAvatarCellView.h"

class QBIMBubbleFileView;

// The row of a file message: the file card in the bubble of the row's direction. The card's
// buttons run the cell's callbacks, which the chat answers (open, reveal, upload again,
// download, cancel); the card's menu runs the cell's quote and select.
class QBIMConversationFileCellView : public QBIMConversationBaseAvatarCellView {
    Q_OBJECT

public:
    explicit QBIMConversationFileCellView(QWidget* parent = nullptr);
    ~QBIMConversationFileCellView() override;

    static QString identifier() { return QStringLiteral("QBIMConversationFileCellView"); }

    // Binds the card to the message when it is a file (a file message is its own file model);
    // any other message leaves the card unbound.
    void setMessageModel(const std::shared_ptr<QBIMMessageModel>& message) override;

    QBIMBubbleFileView* bubbleFileView() const { return m_bubbleFileView; }

    void setOpenFileBlock(Block block) { m_openFileBlock = std::move(block); }
    void setOpenFolderBlock(Block block) { m_openFolderBlock = std::move(block); }
    void setUploadBlock(Block block) { m_uploadBlock = std::move(block); }
    void setDownloadBlock(Block block) { m_downloadBlock = std::move(block); }
    void setCancelBlock(Block block) { m_cancelBlock = std::move(block); }
    const Block& openFileBlock() const { return m_openFileBlock; }
    const Block& openFolderBlock() const { return m_openFolderBlock; }
    const Block& uploadBlock() const { return m_uploadBlock; }
    const Block& downloadBlock() const { return m_downloadBlock; }
    const Block& cancelBlock() const { return m_cancelBlock; }

protected:
    QSizeF contentSize() const override;
    void layoutParts() override;

private:
    void QBIMConversationFileCellView_commonInit();

    QBIMBubbleFileView* m_bubbleFileView = nullptr;
    Block m_openFileBlock;
    Block m_openFolderBlock;
    Block m_uploadBlock;
    Block m_downloadBlock;
    Block m_cancelBlock;
};
