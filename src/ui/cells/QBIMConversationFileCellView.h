#pragma once

#include <functional>

#include "ui/cells/QBIMConversationBaseAvatarCellView.h"

class QBIMBubbleFileView;

// The row of a file message: the file card in the bubble of the row's direction. The card's
// buttons run the cell's callbacks, which the chat answers (open, reveal, upload again,
// download, cancel), with the message the card showed when the button was pressed; the card's
// menu runs the cell's quote and select.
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

    void setOpenFileBlock(MessageBlock block) { m_openFileBlock = std::move(block); }
    void setOpenFolderBlock(MessageBlock block) { m_openFolderBlock = std::move(block); }
    void setUploadBlock(MessageBlock block) { m_uploadBlock = std::move(block); }
    void setDownloadBlock(MessageBlock block) { m_downloadBlock = std::move(block); }
    void setCancelBlock(MessageBlock block) { m_cancelBlock = std::move(block); }
    const MessageBlock& openFileBlock() const { return m_openFileBlock; }
    const MessageBlock& openFolderBlock() const { return m_openFolderBlock; }
    const MessageBlock& uploadBlock() const { return m_uploadBlock; }
    const MessageBlock& downloadBlock() const { return m_downloadBlock; }
    const MessageBlock& cancelBlock() const { return m_cancelBlock; }

protected:
    QSizeF contentSize() const override;
    void layoutParts() override;

private:
    void QBIMConversationFileCellView_commonInit();

    QBIMBubbleFileView* m_bubbleFileView = nullptr;
    MessageBlock m_openFileBlock;
    MessageBlock m_openFolderBlock;
    MessageBlock m_uploadBlock;
    MessageBlock m_downloadBlock;
    MessageBlock m_cancelBlock;
};
