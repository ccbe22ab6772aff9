#pragma once

#include <memory>

#include "ui/chat/QBChatListCellViewItem.h"
#include "ui/kit/QBBaseTableCellView.h"

class QBAvatarImageView;
class QBIMConversationModel;
class QBLabel;

// One conversation of the forward picker: the round avatar and the name. Children are placed
// by hand, so rebinding a row on scroll lays out no text twice.
class QBIMChatForwardCellView : public QBBaseTableCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBIMChatForwardCellView"); }

    static constexpr int kAvatarSize = 30;
    static constexpr int kAvatarLeft = 8;
    static constexpr int kAvatarToName = 5;
    static constexpr int kNameRight = 8;
    static constexpr double kNameFontSize = 12;

    explicit QBIMChatForwardCellView(QWidget* parent = nullptr);

    // The row's name is the conversation's title, for the eye and for screen readers.
    void setupWithModel(const QBChatListCellViewItem& item);
    // The conversation the row shows: a press acts on it, whatever the list holds by then.
    void setConversation(const std::shared_ptr<QBIMConversationModel>& conversation) {
        m_conversation = conversation;
    }
    std::shared_ptr<QBIMConversationModel> conversation() const { return m_conversation.lock(); }

    const QBChatListCellViewItem& item() const { return m_item; }
    QBAvatarImageView* avatarImageView() const { return m_avatarImageView; }
    QBLabel* nameLabel() const { return m_nameLabel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void QBIMChatForwardCellView_commonInit();
    void layoutViews();

    QBChatListCellViewItem m_item;
    std::weak_ptr<QBIMConversationModel> m_conversation;
    QBAvatarImageView* m_avatarImageView = nullptr;
    QBLabel* m_nameLabel = nullptr;
};
