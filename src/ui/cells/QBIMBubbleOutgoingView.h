#pragma once

#include "ui/cells/QBIMBubbleBaseView.h"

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

    QBIMBubbleOutgoingBackgroundView* backgroundView() const;

protected:
    QRect avatarFrame() const override;
    void layoutParts() override;

private:
    void QBIMBubbleOutgoingView_commonInit();
};
