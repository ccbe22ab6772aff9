/*
 * Hands out the two outgoing gradient colours, read from the current theme whenever it is asked,
 * so no colour is cached in the view.
 */
#include "ui/cells/QBIMBubbleOutgoingBackgroundView.h"

#include "ui/kit/QBIMBubbleStyle.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"

QBIMBubbleOutgoingBackgroundView::QBIMBubbleOutgoingBackgroundView(QWidget* parent)
    : QBIMBubbleBackgroundView(parent) {}

std::pair<QColor, QColor> QBIMBubbleOutgoingBackgroundView::gradientColors() const {
    const auto style = QBThemeManager::sharedManager().currentTheme()->imBubbleStyle();
    return {style->outgoingBackgroundColorStart, style->outgoingBackgroundColorEnd};
}
