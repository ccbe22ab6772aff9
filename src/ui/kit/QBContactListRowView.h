#pragma once

#include "ui/kit/QBBaseTableRowView.h"

// The row of every contact list: the picked row is filled with the contact list's highlight
// colour.
class QBContactListRowView : public QBBaseTableRowView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBContactListRowView"); }

    explicit QBContactListRowView(QWidget* parent = nullptr);

protected:
    void paintSelection(QPainter* painter, const QRect& rect) override;
};
