#pragma once

#include "ui/kit/QBBaseTableCellView.h"

class QBLabel;

// The section header row of the search results ("Contacts", "GroupChat"): a title on the
// contact list's section colour.
class QBSearchContentSectionCell : public QBBaseTableCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBSearchContentSectionCell"); }
    static constexpr int kTitleLeft = 10;
    static constexpr int kTitleHeight = 18;

    explicit QBSearchContentSectionCell(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QBLabel* titleLabel() const { return m_titleLabel; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QBLabel* m_titleLabel = nullptr;
    QColor m_background;
};
