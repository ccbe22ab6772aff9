#include "ui/kit/QBPopover.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>

#include "ui/kit/QBTabOrder.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/kit/QBWindowOverlayView.h"

namespace {

// A frameless window has no edge of its own: a hairline keeps the card apart from a page of
// the same colour beneath it.
constexpr int kFrameWidth = 1;

// Drawn over the content, so whatever the content lays under itself cannot cover it.
class FrameView : public QBWindowOverlayView {
public:
    explicit FrameView(QWidget* window) : QBWindowOverlayView(window) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor colour = palette().color(QPalette::WindowText);
        colour.setAlphaF(0.25f);
        painter.setPen(QPen(colour, kFrameWidth));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

QRect placedOn(const QRect& anchor, const QSize& size, Qt::Edge edge) {
    const int centredX = anchor.x() + (anchor.width() - size.width()) / 2;
    const int centredY = anchor.y() + (anchor.height() - size.height()) / 2;
    switch (edge) {
        case Qt::TopEdge:
            return {QPoint(centredX, anchor.y() - QBPopover::kAnchorGap - size.height()), size};
        case Qt::BottomEdge:
            return {QPoint(centredX, anchor.y() + anchor.height() + QBPopover::kAnchorGap), size};
        case Qt::LeftEdge:
            return {QPoint(anchor.x() - QBPopover::kAnchorGap - size.width(), centredY), size};
        case Qt::RightEdge:
            break;
    }
    return {QPoint(anchor.x() + anchor.width() + QBPopover::kAnchorGap, centredY), size};
}

Qt::Edge opposite(Qt::Edge edge) {
    switch (edge) {
        case Qt::TopEdge:
            return Qt::BottomEdge;
        case Qt::BottomEdge:
            return Qt::TopEdge;
        case Qt::LeftEdge:
            return Qt::RightEdge;
        case Qt::RightEdge:
            break;
    }
    return Qt::LeftEdge;
}

// The room between the anchor and the screen's edge on that side (negative when the anchor
// reaches past it).
int roomOn(const QRect& anchor, const QRect& area, Qt::Edge edge) {
    switch (edge) {
        case Qt::TopEdge:
            return anchor.y() - area.y();
        case Qt::BottomEdge:
            return area.y() + area.height() - (anchor.y() + anchor.height());
        case Qt::LeftEdge:
            return anchor.x() - area.x();
        case Qt::RightEdge:
            break;
    }
    return area.x() + area.width() - (anchor.x() + anchor.width());
}

int needOn(const QSize& size, Qt::Edge edge) {
    const bool vertical = edge == Qt::TopEdge || edge == Qt::BottomEdge;
    return (vertical ? size.height() : size.width()) + QBPopover::kAnchorGap;
}

// Moves the rectangle the least so that it lies inside the area (its top-left corner inside
// when it is larger than the area).
QRect keptInside(QRect frame, const QRect& area) {
    const int x = std::max(area.x(), std::min(frame.x(), area.x() + area.width() - frame.width()));
    const int y =
        std::max(area.y(), std::min(frame.y(), area.y() + area.height() - frame.height()));
    frame.moveTo(x, y);
    return frame;
}

}  // namespace

QBPopover::QBPopover(QObject* parent)
    : QObject(parent),
      m_window(
          new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)),
      m_frame(new FrameView(m_window)) {
    m_window->setAttribute(Qt::WA_ShowWithoutActivating);
    m_window->setObjectName(QStringLiteral("qb_popover"));
    m_window->setFocusPolicy(Qt::NoFocus);
    m_window->setAutoFillBackground(true);
    // A card's controls are reached in the order they stand, whichever was made first.
    QBTabOrder::keepInReadingOrder(m_window);
    // A hover card leaves its owner's hover state alone when the pointer moves onto it.
    QBViewExtension::setMouseExited(m_window, [this] {
        if (m_mouseExited) {
            m_mouseExited();
        }
    });
}

QBPopover::~QBPopover() {
    stopWatching();
    delete m_window;
}

void QBPopover::setContentWidget(QWidget* content) {
    if (content == m_content) {
        return;
    }
    delete m_content;
    m_content = content;
    if (content != nullptr) {
        content->setParent(m_window);
        content->move(kFrameWidth, kFrameWidth);
        content->show();
        m_frame->raise();
    }
    setContentSize(m_contentSize);
}

void QBPopover::setContentSize(const QSize& size) {
    m_contentSize = size;
    const QSize content = contentSize();
    if (m_content != nullptr) {
        m_content->resize(content);
    }
    m_window->resize(content + QSize(2 * kFrameWidth, 2 * kFrameWidth));
}

QSize QBPopover::contentSize() const {
    if (!m_contentSize.isEmpty() || m_content == nullptr) {
        return m_contentSize;
    }
    return m_content->sizeHint().expandedTo(QSize(1, 1));
}

QRect QBPopover::frameForAnchor(const QRect& anchor, const QSize& size, Qt::Edge preferredEdge,
                                const QRect& area) {
    Qt::Edge edge = preferredEdge;
    if (roomOn(anchor, area, edge) < needOn(size, edge)) {
        const Qt::Edge other = opposite(edge);
        // Neither side has the room: the side with more of it, the card then covering part of
        // the anchor rather than leaving the screen.
        if (roomOn(anchor, area, other) >= needOn(size, other) ||
            roomOn(anchor, area, other) > roomOn(anchor, area, edge)) {
            edge = other;
        }
    }
    return keptInside(placedOn(anchor, size, edge), area);
}

void QBPopover::showRelativeToRect(const QRect& rect, QWidget* anchor, Qt::Edge preferredEdge) {
    if (anchor == nullptr || !anchor->isVisible()) {
        return;
    }
    const QRect global(anchor->mapToGlobal(rect.topLeft()), rect.size());
    QScreen* screen = QGuiApplication::screenAt(global.center());
    if (screen == nullptr) {
        screen = anchor->screen();
    }
    setContentSize(m_contentSize);
    QRect area = screen->availableGeometry();
    if (m_horizontalBounds && m_horizontalBounds->isVisible()) {
        const QRect bounds(m_horizontalBounds->mapToGlobal(QPoint(0, 0)),
                           m_horizontalBounds->size());
        const int left = std::max(area.left(), bounds.left());
        const int right = std::min(area.right(), bounds.right());
        // Only where the popover fits between them.
        if (right - left + 1 >= m_window->width()) {
            area.setLeft(left);
            area.setRight(right);
        }
    }
    const QRect frame = frameForAnchor(global, m_window->size(), preferredEdge, area);

    watchAnchor(anchor);
    if (!m_filtering) {
        qApp->installEventFilter(this);
        m_filtering = true;
    }
    if (!isShown()) {
        m_focusBefore = QGuiApplication::focusWindow();
    }
    m_window->move(frame.topLeft());
    // Above the anchor's window, and closed with it by the window manager. The native window
    // is made first, so it has its transient parent from the start.
    m_window->winId();
    if (QWindow* handle = m_window->windowHandle()) {
        handle->setTransientParent(anchor->window()->windowHandle());
    }
    if (!m_focusConnection) {
        m_focusConnection = connect(qApp, &QGuiApplication::focusWindowChanged, this,
                                    &QBPopover::focusWindowChanged);
    }
    m_window->show();
    m_window->raise();
}

void QBPopover::showWithKeysRelativeToRect(const QRect& rect, QWidget* anchor,
                                           Qt::Edge preferredEdge) {
    if (anchor == nullptr || !anchor->isVisible()) {
        return;
    }
    if (!m_withKeys) {
        QWidget* keys = QApplication::focusWidget();
        m_keysBefore = keys != nullptr && keys->window() != m_window ? keys : nullptr;
        // A card the pointer raised is shown again, now able to take the focus.
        m_window->hide();
        acceptFocus(true);
        m_withKeys = true;
    }
    showRelativeToRect(rect, anchor, preferredEdge);
    m_window->activateWindow();
    // The first control as the card reads, whether or not its chain was ordered since it
    // was laid out.
    if (QWidget* first = QBTabOrder::firstStop(m_window)) {
        first->setFocus(Qt::TabFocusReason);
    }
}

void QBPopover::acceptFocus(bool accept) {
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, !accept);
    m_window->setWindowFlag(Qt::WindowDoesNotAcceptFocus, !accept);
}

void QBPopover::giveKeysBack() {
    const QPointer<QWidget> keys = m_keysBefore;
    m_keysBefore = nullptr;
    m_withKeys = false;
    acceptFocus(false);
    if (keys && keys->isVisible()) {
        keys->activateWindow();
        keys->setFocus(Qt::PopupFocusReason);
    }
}

void QBPopover::close() {
    const bool wasShown = isShown();
    stopWatching();
    m_window->hide();
    if (m_withKeys) {
        giveKeysBack();
    }
    if (wasShown) {
        Q_EMIT closed();
    }
}

bool QBPopover::isShown() const {
    return m_window->isVisible();
}

bool QBPopover::mouseIn() const {
    return isShown() && QBViewExtension::mouseInView(m_window);
}

void QBPopover::setMouseExited(Handler handler) {
    m_mouseExited = std::move(handler);
}

void QBPopover::watchAnchor(QWidget* anchor) {
    if (anchor == m_anchor) {
        return;
    }
    if (m_anchor) {
        m_anchor->removeEventFilter(this);
        disconnect(m_anchorDestroyed);
    }
    m_anchor = anchor;
    anchor->installEventFilter(this);
    m_anchorDestroyed = connect(anchor, &QObject::destroyed, this, &QBPopover::close);
}

void QBPopover::stopWatching() {
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    if (m_anchor) {
        m_anchor->removeEventFilter(this);
    }
    disconnect(m_anchorDestroyed);
    disconnect(m_focusConnection);
    m_focusConnection = {};
    m_anchor = nullptr;
    m_focusBefore = nullptr;
}

void QBPopover::focusWindowChanged(QWindow* window) {
    // Some platforms activate every window they show, whatever its hints: the focus goes back
    // to where the person was typing.
    if (!m_withKeys && window != nullptr && window == m_window->windowHandle() &&
        m_focusBefore) {
        m_focusBefore->requestActivate();
    }
}

bool QBPopover::isInside(QObject* receiver) const {
    if (receiver->isWidgetType()) {
        return static_cast<QWidget*>(receiver)->window() == m_window;
    }
    return receiver == m_window->windowHandle();
}

bool QBPopover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_anchor && event->type() == QEvent::Hide) {
        close();
        return false;
    }
    if (!m_filtering) {
        return false;
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::TabletPress:
        case QEvent::TouchBegin:
            if (!isInside(watched)) {
                close();
            }
            return false;
        case QEvent::ShortcutOverride:
            // Escape is the popover's first: no shortcut of the page beneath takes it.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                event->accept();
                return true;
            }
            return false;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                close();
                return true;
            }
            return false;
        case QEvent::ApplicationDeactivate:
            close();
            return false;
        default:
            return false;
    }
}
