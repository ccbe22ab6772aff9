#pragma once

#include <QList>

#include "ui/contacts/QBContactTabViewItem.h"
#include "ui/kit/QBBaseView.h"

class QBContactTabButtonContainerView;
class QBHighlightButton;

// The contacts list's strip of icon tabs, each an equal share of the strip's width. A click
// runs the tab's block and then marks that tab as chosen (highlighted icon, underline). Screen
// readers read the tabs as page tabs, the chosen one selected.
class QBContactTabView : public QBBaseView {
    Q_OBJECT

public:
    static constexpr int kButtonSize = 40;
    static constexpr int kIconSize = 24;

    explicit QBContactTabView(QWidget* parent = nullptr);

    // Replaces the tabs; the first one is shown chosen.
    void setupItems(const QList<QBContactTabViewItem>& items);
    const QList<QBContactTabViewItem>& items() const { return m_items; }
    const QList<QBHighlightButton*>& tabButtons() const { return m_tabButtons; }
    const QList<QBContactTabButtonContainerView*>& tabButtonContainerViews() const {
        return m_tabButtonContainerViews;
    }
    void clickTabButton(QBHighlightButton* sender);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutTabs();

    QList<QBContactTabViewItem> m_items;
    QList<QBHighlightButton*> m_tabButtons;
    QList<QBContactTabButtonContainerView*> m_tabButtonContainerViews;
};
