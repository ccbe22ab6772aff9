#pragma once

#include "ui/cells/QBIMBubbleBaseView.h"

class QBAvatarImageView;
class QBHandCursorButton;
class QBIMBubbleOutgoingBackgroundView;

// The container of one's own message: avatar at the right, the bubble to its left.
//
// Geometry (points): avatar 32 x 32 with its right edge 8 in from the container's right, top
// 0; bubble from the container's left, top and bottom to 8 left of the avatar; the content
// view inset 8 top and bottom, 10 left and right inside the bubble.
class QBIMBubbleOutgoingView : public QBIMBubbleBaseView {
    Q_OBJECT

public:
    explicit QBIMBubbleOutgoingView(QWidget* parent = nullptr);

    static constexpr double bubbleContainerViewWidthInterval() { return 68; }
    static constexpr double bubbleContainerViewHeighInterval() { return 16; }

    QWidget* bubbleContainerView() const override;
    QPointF avatarCenterPoint() const override;
    void setupAvatarUrl(const QString& url, const QImage& placeHolder) override;

    QBAvatarImageView* avatarImageView() const { return m_avatarImageView; }
    QBHandCursorButton* avatarButton() const { return m_avatarButton; }
    QBIMBubbleOutgoingBackgroundView* backgroundView() const { return m_backgroundView; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void QBIMBubbleOutgoingView_commonInit();
    void layoutParts();
    // From the current size, so it holds before a hidden container's resize is delivered too.
    QRect avatarFrame() const;

    QBAvatarImageView* m_avatarImageView = nullptr;
    QBHandCursorButton* m_avatarButton = nullptr;
    QBIMBubbleOutgoingBackgroundView* m_backgroundView = nullptr;
    QWidget* m_bubbleContainerView = nullptr;
};
