#pragma once

#include "ui/kit/QBBaseTableRowView.h"

// A row of the login history list: the picked row is filled grey.
class QBLoginHistoryRowView : public QBBaseTableRowView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBLoginHistoryRowView"); }

    explicit QBLoginHistoryRowView(QWidget* parent = nullptr);

protected:
    void paintSelection(QPainter* painter, const QRect& rect) override;
};
