#pragma once

#include "ui/cells/QBIMBubbleBackgroundView.h"

// The gradient body of someone else's message bubble, in the theme's incoming colours.
class QBIMBubbleIncomingBackgroundView : public QBIMBubbleBackgroundView {
    Q_OBJECT

public:
    explicit QBIMBubbleIncomingBackgroundView(QWidget* parent = nullptr);

    std::pair<QColor, QColor> gradientColors() const override;
};
