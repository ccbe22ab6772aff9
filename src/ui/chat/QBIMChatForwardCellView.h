#pragma once

#include "ui/chat/QBChatListCellViewItem.h"
#include "ui/kit/QBBaseTableCellView.h"

class QBAvatarImageView;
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

    const QBChatListCellViewItem& item() const { return m_item; }
    QBAvatarImageView* avatarImageView() const { return m_avatarImageView; }
    QBLabel* nameLabel() const { return m_nameLabel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void QBIMChatForwardCellView_commonInit();
    void layoutViews();

    QBChatListCellViewItem m_item;
    QBAvatarImageView* m_avatarImageView = nullptr;
    QBLabel* m_nameLabel = nullptr;
};
