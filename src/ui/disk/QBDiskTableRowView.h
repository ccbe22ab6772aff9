#pragma once

#include "ui/kit/QBBaseTableRowView.h"

// A row of the disk module's lists: the chosen row is filled with the conversation list's
// highlight colour.
class QBDiskTableRowView : public QBBaseTableRowView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBDiskTableRowView"); }

    explicit QBDiskTableRowView(QWidget* parent = nullptr);

protected:
    void paintSelection(QPainter* painter, const QRect& rect) override;
};
