#pragma once

#include <QImage>
#include <QPointF>
#include <QString>

#include <functional>

#include "ui/kit/QBBaseView.h"

// The frame every message bubble shares: the sender's round avatar, the gradient bubble and,
// inside it, the content view a cell fills with the message's own view. One subclass per
// direction; the cell keeps whichever its row needs and sizes it (content width + the
// container's horizontal margin); the container places its parts by hand when resized.
class QBIMBubbleBaseView : public QBBaseView {
    Q_OBJECT

public:
    using Block = std::function<void()>;

    explicit QBIMBubbleBaseView(QWidget* parent = nullptr);

    // Space a container adds around its content view; 0 here, each direction has its own.
    static constexpr double bubbleContainerViewWidthInterval() { return 0; }
    static constexpr double bubbleContainerViewHeighInterval() { return 0; }

    // The view a cell puts the message's content into.
    virtual QWidget* bubbleContainerView() const { return nullptr; }
    // The avatar's centre in this view's coordinates; (0, 0) without an avatar.
    virtual QPointF avatarCenterPoint() const { return {}; }
    // Shows the picture at the address, the placeholder until it arrives (and for good when
    // it does not).
    virtual void setupAvatarUrl(const QString& url, const QImage& placeHolder);

    const Block& clickAvatarBlock() const { return m_clickAvatarBlock; }
    void setClickAvatarBlock(Block block) { m_clickAvatarBlock = std::move(block); }

protected:
    // The avatar button's action: runs the block when one is set.
    void clickAvatar();

private:
    Block m_clickAvatarBlock;
};
