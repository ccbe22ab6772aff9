#pragma once

#include "ui/kit/QBBaseTableCellView.h"

// The cell of a recall command's row: the row takes no room and shows nothing.
class QBIMConversationPlaceHolderCellView : public QBBaseTableCellView {
    Q_OBJECT

public:
    explicit QBIMConversationPlaceHolderCellView(QWidget* parent = nullptr)
        : QBBaseTableCellView(parent) {}

    static QString identifier() { return QStringLiteral("QBIMConversationPlaceHolderCellView"); }
};
