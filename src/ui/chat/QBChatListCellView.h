#pragma once

#include <QLabel>
#include <QToolButton>

#include <functional>
#include <memory>

#include "ui/chat/QBChatListCellViewItem.h"
#include "ui/kit/QBBaseTableCellView.h"
#include "ui/kit/QBContactNameFollower.h"

class QBAvatarImageView;
class QBLabel;
class QBTabBarBadgeView;
struct QBChatListStyle;

// One row of the conversation list: round avatar, name, last message, time, pin and mute marks
// and the unread badge, which gives its place to a delete button while the pointer is over the
// row. Children are placed by hand, so rebinding a row on scroll lays out no text twice.
class QBChatListCellView : public QBBaseTableCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBChatListCellView"); }

    static constexpr int kAvatarSize = 38;
    static constexpr int kAvatarLeft = 8;
    static constexpr int kAvatarToText = 5;
    static constexpr int kTimeRight = 10;
    static constexpr int kTitleHeight = 18;
    static constexpr int kSubtitleHeight = 20;
    static constexpr int kStickSize = 10;
    static constexpr int kDisturbSize = 12;
    static constexpr int kBadgeSize = 20;
    static constexpr int kBadgeBelowTime = 2;
    static constexpr int kBadgeToText = 4;
    static inline const QString kStickImage = QStringLiteral("IMStick");
    static inline const QString kDisturbImage = QStringLiteral("IMDisturb");
    static inline const QString kDeleteImage = QStringLiteral("ContactDelete");
    static inline const QString kDeleteKey = QStringLiteral("Delete");
    // The badge of a muted conversation.
    static constexpr QRgb kMutedBadgeColor = 0xC6D5F0;

    explicit QBChatListCellView(QWidget* parent = nullptr);
    ~QBChatListCellView() override;

    void setupWithModel(const QBChatListCellViewItem& item);
    void setDeleteBlock(std::function<void()> block) { m_deleteBlock = std::move(block); }
    // The delete button's action.
    void deleteConversation();
    // The row's selection changed: the texts keep their normal colours.
    void setBackgroundStyle();

    const QBChatListCellViewItem& item() const { return m_item; }
    // Keeps the title in step with the person the row shows; rebinding follows anew.
    QBContactNameFollower& nameFollower() { return m_nameFollower; }
    QBAvatarImageView* avatar() const { return m_avatar; }
    QLabel* stickView() const { return m_stickView; }
    QLabel* disturbImageView() const { return m_disturbImageView; }
    QBLabel* titleLabel() const { return m_titleLabel; }
    QBLabel* subTitleLabel() const { return m_subTitleLabel; }
    QBLabel* timeLabel() const { return m_timeLabel; }
    QBTabBarBadgeView* badge() const { return m_badge; }
    QToolButton* deleteButton() const { return m_deleteButton; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutViews();
    void mouseEntered();
    void mouseExited();

    std::shared_ptr<const QBChatListStyle> m_style;
    QBChatListCellViewItem m_item;
    QBContactNameFollower m_nameFollower{this};
    std::function<void()> m_deleteBlock;
    QBAvatarImageView* m_avatar = nullptr;
    QLabel* m_stickView = nullptr;
    QLabel* m_disturbImageView = nullptr;
    QBLabel* m_titleLabel = nullptr;
    QBLabel* m_subTitleLabel = nullptr;
    QBLabel* m_timeLabel = nullptr;
    QBTabBarBadgeView* m_badge = nullptr;
    QToolButton* m_deleteButton = nullptr;
    int m_timeWidth = 0;
};
