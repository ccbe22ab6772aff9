#pragma once

#include <memory>

#include "ui/kit/QBBaseTableCellView.h"
#include "ui/kit/QBChatListStyle.h"

class QBLabel;

// A row of the disk module's lists: one line of text in the conversation list's title style.
// Selected rows keep the same text colour.
class QBDiskTableCellView : public QBBaseTableCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBDiskTableCellView"); }
    // Both lists' rows.
    static constexpr int kRowHeight = 40;
    static constexpr int kLabelTop = 10;
    static constexpr int kLabelLeft = 15;
    static constexpr int kLabelHeight = 20;

    explicit QBDiskTableCellView(QWidget* parent = nullptr);

    QBLabel* subjectLab() const { return m_subjectLab; }
    const std::shared_ptr<const QBChatListStyle>& style() const { return m_style; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBLabel* m_subjectLab = nullptr;
    std::shared_ptr<const QBChatListStyle> m_style;
};
