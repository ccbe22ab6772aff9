#pragma once

#include <QString>

#include <functional>

#include "ui/kit/QBBaseTableRowView.h"

// A member row of the group sidebar. It runs shouldPopover when the pointer comes onto it (the
// sidebar raises the member's card from there) and paints its selection in the contact list's
// highlight colour of the current theme. Rows are pooled: address() names the member the row
// shows now.
class QBGroupSidebarRowView : public QBBaseTableRowView {
    Q_OBJECT

public:
    using Block = std::function<void()>;

    explicit QBGroupSidebarRowView(QWidget* parent = nullptr);

    static QString identifier() { return QStringLiteral("QBGroupSidebarRowView"); }

    void setShouldPopover(Block block) { m_shouldPopover = std::move(block); }
    const QString& address() const { return m_address; }
    void setAddress(const QString& address) { m_address = address; }

protected:
    void paintSelection(QPainter* painter, const QRect& rect) override;

private:
    Block m_shouldPopover;
    QString m_address;
};
