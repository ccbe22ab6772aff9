#pragma once

#include <QAbstractButton>

#include "ui/shell/QBTabBarButtonItem.h"

// One tab's button: only its image, the item's highlighted image while the tab is selected and
// its normal image otherwise. Pressing it shows nothing of its own; the tab bar's owner decides
// which tab is highlighted. Screen readers read it as a page tab, selected while highlighted.
class QBTabBarButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit QBTabBarButton(QWidget* parent = nullptr);

    static QBTabBarButton* createTabBarButtonWithItem(const QBTabBarButtonItem& item);

    const QBTabBarButtonItem& item() const { return m_item; }
    void setItem(const QBTabBarButtonItem& item);
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }
    // The image shown now.
    const QPixmap& image() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QBTabBarButtonItem m_item;
    bool m_highlighted = false;
};
