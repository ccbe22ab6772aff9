#pragma once

#include "ui/kit/QBBaseTableRowView.h"

// A row of the public-notice list: the chosen notice is filled with the theme's conversation-list
// highlight, whatever the desktop's accent colour.
class QBPublicNoticeRowView : public QBBaseTableRowView {
    Q_OBJECT

public:
    using QBBaseTableRowView::QBBaseTableRowView;

    static QString identifier() { return QStringLiteral("QBPublicNoticeRowView"); }

protected:
    void paintSelection(QPainter* painter, const QRect& rect) override;
};
