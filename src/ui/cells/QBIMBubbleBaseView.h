#pragma once

#include <QImage>
#include <QPointF>
#include <QString>

#include <functional>

#include "ui/kit/QBBaseView.h"

class QBAvatarImageView;
class QBHandCursorButton;
class QBIMBubbleBackgroundView;

// The frame every message bubble shares: the sender's round avatar, the gradient bubble and,
// inside it, the content view a cell fills with the message's own view. One subclass per
// direction; the cell keeps whichever its row needs and sizes it (content width + the
// container's horizontal margin); the container places its parts by hand when resized.
class QBIMBubbleBaseView : public QBBaseView {
    Q_OBJECT

public:
    using Block = std::function<void()>;

    // Nib names of the containers: the class names.
    static inline const QString kIncomingNibName = QStringLiteral("QBIMBubbleIncomingView");
    static inline const QString kOutgoingNibName = QStringLiteral("QBIMBubbleOutgoingView");
    // Localized name of the avatar button.
    static inline const QString kAvatarKey = QStringLiteral("PM_IMChat_Avatar");

    explicit QBIMBubbleBaseView(QWidget* parent = nullptr);

    // Describes both containers to QBViewUtility under their nib names, so cells load them with
    // loadViewWithNibName; later calls change nothing.
    static void registerNibs();

    // Space a container adds around its content view; 0 here, each direction has its own.
    static constexpr double bubbleContainerViewWidthInterval() { return 0; }
    static constexpr double bubbleContainerViewHeighInterval() { return 0; }

    // The view a cell puts the message's content into; none in the base.
    QWidget* bubbleContainerView() const { return m_bubbleContainerView; }
    // The avatar's centre in this view's coordinates; (0, 0) without an avatar.
    QPointF avatarCenterPoint() const;
    // Shows the picture at the address, the placeholder until it arrives (and for good when
    // it does not).
    void setupAvatarUrl(const QString& url, const QImage& placeHolder);

    QBAvatarImageView* avatarImageView() const { return m_avatarImageView; }
    QBHandCursorButton* avatarButton() const { return m_avatarButton; }

    const Block& clickAvatarBlock() const { return m_clickAvatarBlock; }
    void setClickAvatarBlock(Block block) { m_clickAvatarBlock = std::move(block); }

protected:
    static constexpr int kAvatarSide = 32;
    // Between the avatar and the container's edge, and between the avatar and the bubble.
    static constexpr int kAvatarMargin = 8;
    static constexpr int kContentInsetX = 10;
    static constexpr int kContentInsetY = 8;

    // The avatar button's action: runs the block when one is set.
    void clickAvatar();

    // Makes the parts every direction has: the round avatar, the transparent button over it
    // (running clickAvatar), the given bubble body and the content view inside it.
    void makeParts(QBIMBubbleBackgroundView* background);
    // Where the avatar sits, from the current size (so it holds before a hidden container's
    // resize is delivered too); empty in the base.
    virtual QRect avatarFrame() const { return {}; }
    // Places the parts for the current size.
    virtual void layoutParts() {}
    // Places the avatar and its button at avatarFrame(), and the content view inside the body.
    void placeAvatarAndContent();
    void resizeEvent(QResizeEvent* event) override;
    // A menu asked for over the bubble's margin, or by the keys for the whole row, is the
    // message's own menu: the request goes on to the content view.
    void contextMenuEvent(QContextMenuEvent* event) override;

    QBIMBubbleBackgroundView* bubbleBackgroundView() const { return m_backgroundView; }

private:
    Block m_clickAvatarBlock;
    QBAvatarImageView* m_avatarImageView = nullptr;
    QBHandCursorButton* m_avatarButton = nullptr;
    QBIMBubbleBackgroundView* m_backgroundView = nullptr;
    QWidget* m_bubbleContainerView = nullptr;
    // Set while a request is handed to the content view: one it ignores comes back up here.
    bool m_forwardingMenu = false;
};
