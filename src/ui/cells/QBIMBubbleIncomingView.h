#pragma once

#include "ui/cells/QBIMBubbleBaseView.h"

class QBLabel;
class QBIMBubbleIncomingBackgroundView;

// The container of someone else's message: avatar at the left, in group chats the sender's
// name above the bubble, the bubble to the right of the avatar.
//
// Geometry (points): avatar 32 x 32 at (8, 0); name label at (48, 3), 20 high (0 while hidden);
// bubble from x 48 and y 25 (0 while the name is hidden) to the container's right and bottom
// edges; the content view inset 8 top and bottom, 10 left and right inside the bubble.
class QBIMBubbleIncomingView : public QBIMBubbleBaseView {
    Q_OBJECT

public:
    explicit QBIMBubbleIncomingView(QWidget* parent = nullptr);

    // 8 + 32 + 8 + 10 + 10: avatar margin, avatar, gap, content insets.
    static constexpr double bubbleContainerViewWidthInterval() { return 68; }
    // 25 (name line) + 8 + 8.
    static constexpr double bubbleContainerViewHeighInterval() { return 41; }
    // The name line's share of the vertical margin.
    static constexpr double nameLabelHeighInterval() { return 25; }

    bool hiddenNameLabel() const { return m_hiddenNameLabel; }
    void setHiddenNameLabel(bool hidden);
    const QString& name() const { return m_name; }
    // Plain text, cut with an ellipsis when too long.
    void setName(const QString& name);

    // The width of the avatar and the bubble; the container may be wider, so that a long name
    // over a short message still shows whole. Below 0 (the default) the bubble fills it.
    int bodyWidth() const { return m_bodyWidth; }
    void setBodyWidth(int width);
    // The width the name takes on its line, its left edge included.
    int nameLineWidth() const;

    QBLabel* nameLabel() const { return m_nameLabel; }
    QBIMBubbleIncomingBackgroundView* backgroundView() const;

protected:
    QRect avatarFrame() const override;
    void layoutParts() override;

private:
    void QBIMBubbleIncomingView_commonInit();

    QBLabel* m_nameLabel = nullptr;
    bool m_hiddenNameLabel = false;
    int m_bodyWidth = -1;
    QString m_name;
};
