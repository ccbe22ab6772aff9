#include "ui/kit/QBBaseTableRowView.h"

#include <QAccessible>
#include <QFocusFrame>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

#include "ui/kit/QBKeyboardReach.h"
#include "ui/kit/QBTableRowAccessible.h"
#include "ui/kit/QBViewExtension.h"

namespace {

// Lies over the row's cell along its left edge and draws only the bar. A focus frame: screen
// readers do not see it (the row is what they read as focused), and it takes neither the
// pointer nor the keys.
class QBRowKeyboardBar : public QFocusFrame {
public:
    explicit QBRowKeyboardBar(QWidget* row) : QFocusFrame(row) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgb(QBKeyboardReach::kRingColor));
        const QRectF bar = QRectF(rect()).adjusted(0, kBarInset, 0, -kBarInset);
        const qreal radius = bar.width() / 2;
        painter.drawRoundedRect(bar, radius, radius);
    }

private:
    static constexpr int kBarInset = 2;
};

}  // namespace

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
    // A cell put into the row lands over the bar: the bar goes back on top.
    if (m_keyboardMark != nullptr) {
        m_keyboardMark->raise();
    }
}

void QBBaseTableRowView::setKeyboardMarked(bool marked) {
    if (m_keyboardMarked == marked) {
        return;
    }
    m_keyboardMarked = marked;
    if (m_keyboardMark == nullptr) {
        m_keyboardMark = new QBRowKeyboardBar(this);
        m_keyboardMark->setGeometry(keyboardMarkRect());
    }
    m_keyboardMark->raise();
    m_keyboardMark->setVisible(marked);
    // A row may paint its selection differently while it is the keys' (a message's).
    update();
}

QRect QBBaseTableRowView::keyboardMarkRect() const {
    return {0, 0, kKeyboardMarkWidth, height()};
}

void QBBaseTableRowView::setSelected(bool selected) {
    if (m_selected == selected) {
        return;
    }
    m_selected = selected;
    markAccessibleChanged();
    update();
}

namespace {

// The states a row's reader is told of when they change: which of them differ. The focus is
// told by the table's focus events, as the keys move.
QAccessible::State changedStates(const QAccessible::State& was, const QAccessible::State& now) {
    QAccessible::State changed;
    changed.selected = was.selected != now.selected;
    changed.checkable = was.checkable != now.checkable;
    changed.checked = was.checked != now.checked;
    changed.expandable = was.expandable != now.expandable;
    changed.expanded = was.expanded != now.expanded;
    changed.collapsed = was.collapsed != now.collapsed;
    return changed;
}

bool anyState(const QAccessible::State& states) {
    return states.selected || states.checkable || states.checked || states.expandable ||
           states.expanded || states.collapsed;
}

}  // namespace

void QBBaseTableRowView::noteAccessibleChange() {
    if (!QAccessible::isActive()) {
        return;
    }
    // Parked in the pool: outside the viewport.
    const QWidget* parent = parentWidget();
    const bool shown = isVisible() && parent != nullptr && parent->rect().intersects(geometry());
    if (shown == m_told.shown && (!shown || !m_accessibleChanged)) {
        return;
    }
    m_accessibleChanged = false;
    if (!shown) {
        m_told.shown = false;
        QAccessibleEvent hidden(this, QAccessible::ObjectHide);
        QAccessible::updateAccessibility(&hidden);
        return;
    }
    QAccessibleInterface* self = QAccessible::queryAccessibleInterface(this);
    if (self == nullptr) {
        return;
    }
    const bool wasShown = m_told.shown;
    const QString name = self->text(QAccessible::Name);
    const QAccessible::State states = self->state();
    const Told before = m_told;
    m_told = {true, name, states};
    if (!wasShown) {
        QAccessibleEvent appeared(this, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&appeared);
    }
    if (name != before.name) {
        QAccessibleEvent renamed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
    if (const QAccessible::State changed = changedStates(before.states, states);
        anyState(changed)) {
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void QBBaseTableRowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Placed by hand: a layout would redo the cell's text layout on every reuse.
    if (m_cellView != nullptr && m_cellView->parentWidget() == this) {
        m_cellView->setGeometry(rect());
    }
    if (m_keyboardMark != nullptr) {
        m_keyboardMark->setGeometry(keyboardMarkRect());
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
