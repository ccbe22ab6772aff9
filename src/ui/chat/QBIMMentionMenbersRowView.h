#pragma once

#include "ui/kit/QBBaseTableRowView.h"

class QBBaseView;

// A row of the mention picker: grey under the pointer (from the base), and the contact list's
// highlight colour when picked.
class QBIMMentionMenbersRowView : public QBBaseTableRowView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("MentionRowView"); }

    explicit QBIMMentionMenbersRowView(QWidget* parent = nullptr);

    QBBaseView* backgroundView() const { return m_backgroundView; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintSelection(QPainter* painter, const QRect& rect) override;

private:
    QBBaseView* m_backgroundView = nullptr;
};
