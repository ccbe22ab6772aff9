#pragma once

#include "ui/kit/QBBaseTableCellView.h"
#include "ui/kit/QBContactListStyle.h"

#include <memory>

// The base of the contact-list cells. Each keeps the current theme's contact-list style from its
// making; setBackgroundStyle puts the style's text colours back, so a selected row keeps them.
class QBContactListBaseCellView : public QBBaseTableCellView {
    Q_OBJECT

public:
    enum class BackgroundStyle { Normal, Emphasized };

    explicit QBContactListBaseCellView(QWidget* parent = nullptr);

    const std::shared_ptr<const QBContactListStyle>& style() const { return m_style; }
    virtual void setBackgroundStyle(BackgroundStyle backgroundStyle) { (void)backgroundStyle; }

private:
    std::shared_ptr<const QBContactListStyle> m_style;
};
