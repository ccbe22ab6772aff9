#pragma once

#include "ui/kit/QBBaseTableRowView.h"

// A row of the search results: the picked row is filled with the chat list's highlight colour.
class QBSearchContentRowView : public QBBaseTableRowView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBSearchContentRowView"); }

    explicit QBSearchContentRowView(QWidget* parent = nullptr);

protected:
    void paintSelection(QPainter* painter, const QRect& rect) override;
};
