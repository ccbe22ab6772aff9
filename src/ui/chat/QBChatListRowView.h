#pragma once

#include "ui/kit/QBBaseTableRowView.h"

// The row of the conversation list and of the lists that look like it: the selected row is
// filled with the theme's highlight colour, whatever the desktop's accent colour.
class QBChatListRowView : public QBBaseTableRowView {
    Q_OBJECT

public:
    using QBBaseTableRowView::QBBaseTableRowView;

    static QString identifier() { return QStringLiteral("QBChatListRowView"); }

protected:
    void paintSelection(QPainter* painter, const QRect& rect) override;
};
