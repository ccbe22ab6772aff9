#pragma once

#include <QPointer>

#include "ui/kit/QBBaseView.h"
#include "ui/shell/QBTabBarBadgeView.h"

class QBTabBarButton;

// One tab's place in the tab bar: its button centred, 24 × 24, and its badge centred on the
// button's top right corner, hidden while there is nothing to count.
class QBTabBarItemContainerView : public QBBaseView {
    Q_OBJECT

public:
    static constexpr int kWidth = 60;
    static constexpr int kHeight = 40;
    static constexpr int kButtonSize = 24;

    explicit QBTabBarItemContainerView(QWidget* parent = nullptr);

    void setupButton(QBTabBarButton* button);
    QBTabBarButton* button() const { return m_button; }
    QBTabBarBadgeView* badge() const { return m_badge; }
    // Shows the text in the badge, re-centred on the button's corner; an empty text hides it.
    void showBadgeText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeBadge();

    QPointer<QBTabBarButton> m_button;
    QPointer<QBTabBarBadgeView> m_badge;
};
