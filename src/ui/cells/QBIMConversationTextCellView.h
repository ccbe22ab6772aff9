#pragma once

#include <QSizeF>

#include "ui/cells/QBIMConversationBaseAvatarCellView.h"

class QBIMBubbleTextView;

// The row of a text message, a tip, and of the stand-in texts of kinds without a row of their
// own (voice, unsupported): the text its layout model holds, in a text bubble whose menu still
// acts on the real message.
class QBIMConversationTextCellView : public QBIMConversationBaseAvatarCellView {
    Q_OBJECT

public:
    explicit QBIMConversationTextCellView(QWidget* parent = nullptr);

    static QString identifier() { return QStringLiteral("QBIMConversationTextCellView"); }

    void setMessageModel(const std::shared_ptr<QBIMMessageModel>& message) override;
    void setLayoutModel(
        const std::shared_ptr<QBIMConversationBaseCellViewLayoutModel>& layoutModel) override;

    QBIMBubbleTextView* textView() const { return m_textView; }

protected:
    QSizeF contentSize() const override;
    void layoutParts() override;

private:
    void QBIMConversationTextCellView_commonInit();

    QBIMBubbleTextView* m_textView = nullptr;
    // The layout model whose text the view holds: a rebind of the same row lays nothing out.
    const void* m_shownLayout = nullptr;
};
