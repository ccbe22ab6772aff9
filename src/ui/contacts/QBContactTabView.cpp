/*
 * Builds one cell per tab item, each holding a centred icon button, and keeps exactly one tab
 * marked after a click. The items, buttons and cells sit in three lists that share one index, so a
 * clicked button's position finds both its item's block and its underline. Setup and every resize
 * go through the same layout pass.
 */
#include "ui/contacts/QBContactTabView.h"

#include "ui/contacts/QBContactTabButtonContainerView.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBKeyboardReach.h"
#include "ui/kit/QBPageTabAccessible.h"

QBContactTabView::QBContactTabView(QWidget* parent) : QBBaseView(parent) {}

void QBContactTabView::setupItems(const QList<QBContactTabViewItem>& items) {
    // Each button is a child of its cell, so deleting the cells deletes the buttons too. Both
    // lists are then emptied before the new tabs go in, so neither keeps a dangling pointer.
    qDeleteAll(m_tabButtonContainerViews);
    m_tabButtons.clear();
    m_tabButtonContainerViews.clear();
    m_items = items;
    for (const QBContactTabViewItem& item : m_items) {
        auto* container = new QBContactTabButtonContainerView(this);
        auto* button = new QBHighlightButton(container);
        QBPageTabAccessible::makePageTab(button);
        button->setToolTip(item.toolTip);
        button->setAccessibleName(item.accessibleName);
        button->setNormalImage(item.normalImage);
        button->setHighlightedImage(item.highlightImage);
        button->setCursor(Qt::PointingHandCursor);
        QBKeyboardReach::makeReachable(button);
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { clickTabButton(button); });
        m_tabButtons.append(button);
        m_tabButtonContainerViews.append(container);
        container->show();
    }
    if (!m_tabButtons.isEmpty()) {
        m_tabButtons.first()->setHighlightedStatus(true);
        QBPageTabAccessible::setCurrent(m_tabButtons.first(), true);
        m_tabButtonContainerViews.first()->lineView()->show();
    }
    layoutTabs();
}

void QBContactTabView::clickTabButton(QBHighlightButton* sender) {
    const qsizetype index = m_tabButtons.indexOf(sender);
    // A button that is not in the strip gives -1; leaving here keeps the current mark and runs no
    // block.
    if (index < 0) {
        return;
    }
    // The block may switch pages; the strip is marked afterwards.
    if (m_items.at(index).clickBlock) {
        m_items.at(index).clickBlock();
    }
    for (qsizetype i = 0; i < m_tabButtons.size(); ++i) {
        m_tabButtons.at(i)->setHighlightedStatus(i == index);
        QBPageTabAccessible::setCurrent(m_tabButtons.at(i), i == index);
        m_tabButtonContainerViews.at(i)->lineView()->setVisible(i == index);
    }
}

void QBContactTabView::resizeEvent(QResizeEvent* event) {
    QBBaseView::resizeEvent(event);
    layoutTabs();
}

void QBContactTabView::layoutTabs() {
    const qsizetype count = m_tabButtonContainerViews.size();
    // With no tabs the loop body never runs, so the division by the count cannot divide by zero.
    for (qsizetype i = 0; i < count; ++i) {
        // Edges computed from the whole width, so the shares add up to it exactly.
        const int left = static_cast<int>(width() * i / count);
        // A tab's right edge is the next tab's left edge, so rounding leaves no gap. At width 100
        // with three tabs the edges are 0, 33, 66 and 100, giving cells of 33, 33 and 34.
        const int right = static_cast<int>(width() * (i + 1) / count);
        QBContactTabButtonContainerView* container = m_tabButtonContainerViews.at(i);
        container->setGeometry(left, 0, right - left, height());
        m_tabButtons.at(i)->setGeometry((container->width() - kButtonSize) / 2,
                                        (container->height() - kButtonSize) / 2, kButtonSize,
                                        kButtonSize);
    }
}
