/*
 * Takes the theme's style once, at construction, so derived constructors can already read it.
 */
#include "ui/kit/QBContactListBaseCellView.h"

#include "ui/kit/QBThemeManager.h"

QBContactListBaseCellView::QBContactListBaseCellView(QWidget* parent)
    : QBBaseTableCellView(parent),
      m_style(QBThemeManager::sharedManager().currentTheme()->contactListStyle()) {}
