#pragma once

#include <QColor>

#include "ui/kit/QBBaseTableRowView.h"

// A row of the forward picker's conversation list: a chosen row is a flat light grey.
class QBIMChatForwardRowView : public QBBaseTableRowView {
    Q_OBJECT

public:
    static constexpr QRgb kSelectionColor = 0xEFEFEF;

    using QBBaseTableRowView::QBBaseTableRowView;

    static QString identifier() { return QStringLiteral("QBIMChatForwardRowView"); }

protected:
    void paintSelection(QPainter* painter, const QRect& rect) override;
};
