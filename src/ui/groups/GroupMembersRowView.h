#pragma once

#include "ui/kit/QBBaseTableRowView.h"

// A row of the members picker: the chosen row is filled with the conversation list's
// highlight colour of the current theme.
class GroupMembersRowView : public QBBaseTableRowView {
    Q_OBJECT

public:
    using QBBaseTableRowView::QBBaseTableRowView;

    static QString identifier() { return QStringLiteral("GroupMembersRowView"); }

protected:
    void paintSelection(QPainter* painter, const QRect& rect) override;
};
