/*
 * Looks the two incoming gradient colours up in the current theme on each call and stores neither,
 * so a later call follows a changed theme.
 */
#include "ui/cells/QBIMBubbleIncomingBackgroundView.h"

#include "ui/kit/QBIMBubbleStyle.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"

QBIMBubbleIncomingBackgroundView::QBIMBubbleIncomingBackgroundView(QWidget* parent)
    : QBIMBubbleBackgroundView(parent) {}

std::pair<QColor, QColor> QBIMBubbleIncomingBackgroundView::gradientColors() const {
    const auto style = QBThemeManager::sharedManager().currentTheme()->imBubbleStyle();
    return {style->incomingBackgroundColorStart, style->incomingBackgroundColorEnd};
}
