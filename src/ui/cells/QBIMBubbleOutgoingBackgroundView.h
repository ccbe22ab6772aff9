#pragma once

#include "ui/cells/QBIMBubbleBackgroundView.h"

// The gradient body of one's own message bubble, in the theme's outgoing colours.
class QBIMBubbleOutgoingBackgroundView : public QBIMBubbleBackgroundView {
    Q_OBJECT

public:
    explicit QBIMBubbleOutgoingBackgroundView(QWidget* parent = nullptr);

    std::pair<QColor, QColor> gradientColors() const override;
};
