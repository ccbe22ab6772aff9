#include "ui/kit/QBBaseTableRowView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

#include "ui/kit/QBTableRowAccessible.h"
#include "ui/kit/QBViewExtension.h"

QBBaseTableRowView::QBBaseTableRowView(QWidget* parent) : QWidget(parent) {
    commonInit();
}

QColor QBBaseTableRowView::hoverColor() {
    return QColor(0xEF, 0xEF, 0xEF);
}

void QBBaseTableRowView::commonInit() {
    QBTableRowAccessible::install();
    QPointer<QBBaseTableRowView> self(this);
    QBViewExtension::setMouseEntered(this, [self] {
        if (self) {
            QBViewExtension::setBackgroundColor(self, hoverColor());
        }
    });
    QBViewExtension::setMouseExited(this, [self] {
        if (self) {
            QBViewExtension::setBackgroundColor(self, QColor(Qt::transparent));
        }
    });
}

void QBBaseTableRowView::setCellView(QWidget* cellView) {
    m_cellView = cellView;
    if (cellView != nullptr) {
        cellView->setGeometry(rect());
    }
}

void QBBaseTableRowView::setSelected(bool selected) {
    if (m_selected == selected) {
        return;
    }
    m_selected = selected;
    update();
}

void QBBaseTableRowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Placed by hand: a layout would redo the cell's text layout on every reuse.
    if (m_cellView != nullptr && m_cellView->parentWidget() == this) {
        m_cellView->setGeometry(rect());
    }
}

void QBBaseTableRowView::paintEvent(QPaintEvent* event) {
    if (!m_selected) {
        return;
    }
    QPainter painter(this);
    paintSelection(&painter, event->rect());
}

void QBBaseTableRowView::paintSelection(QPainter* painter, const QRect& rect) {
    painter->fillRect(rect, palette().color(QPalette::Active, QPalette::Highlight));
}
