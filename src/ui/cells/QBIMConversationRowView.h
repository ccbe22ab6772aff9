#pragma once

#include "ui/kit/QBBaseTableRowView.h"

// The row of the chat's message table and of the merged-record preview: no hover shade and no
// selection colour, so messages sit on the chat's own background whatever the pointer selected;
// the message the keys are on is tinted behind its bubble, besides the bar every row shows then.
class QBIMConversationRowView : public QBBaseTableRowView {
    Q_OBJECT

public:
    explicit QBIMConversationRowView(QWidget* parent = nullptr);

    static QString identifier() { return QStringLiteral("QBIMConversationRowView"); }

protected:
    void paintSelection(QPainter* painter, const QRect& rect) override;
};
