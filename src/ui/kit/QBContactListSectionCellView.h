#pragma once

#include "ui/kit/QBBaseTableCellView.h"

class QBLabel;

// The section header row of the contact lists and the search results ("A", "#", "Contacts"):
// a title on the contact list's section colour.
class QBContactListSectionCellView : public QBBaseTableCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBContactListSectionCellView"); }
    static constexpr int kTitleLeft = 10;
    static constexpr int kTitleHeight = 18;

    explicit QBContactListSectionCellView(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QBLabel* titleLabel() const { return m_titleLabel; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QBLabel* m_titleLabel = nullptr;
    QColor m_background;
};
