#include "ui/kit/QBBaseWindow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBWindowButton.h"

namespace {

Qt::CursorShape cursorForEdges(Qt::Edges edges) {
    const bool left = edges.testFlag(Qt::LeftEdge);
    const bool right = edges.testFlag(Qt::RightEdge);
    const bool top = edges.testFlag(Qt::TopEdge);
    const bool bottom = edges.testFlag(Qt::BottomEdge);
    if ((left && top) || (right && bottom)) {
        return Qt::SizeFDiagCursor;
    }
    if ((right && top) || (left && bottom)) {
        return Qt::SizeBDiagCursor;
    }
    if (left || right) {
        return Qt::SizeHorCursor;
    }
    return Qt::SizeVerCursor;
}

}  // namespace

QBBaseWindow::QBBaseWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    QBBaseWindow_commonInit();
}

void QBBaseWindow::QBBaseWindow_commonInit() {
    setWindowFlag(Qt::FramelessWindowHint, true);
    setAttribute(Qt::WA_Hover, true);
    setMouseTracking(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_contentView = new QBBaseView(this);
    layout->addWidget(m_contentView);

    m_minimizeButton = new QBWindowButton(QBWindowButton::Kind::Minimize, this);
    m_maximizeButton = new QBWindowButton(QBWindowButton::Kind::Maximize, this);
    m_closeButton = new QBWindowButton(QBWindowButton::Kind::Close, this);
    connect(m_closeButton, &QAbstractButton::clicked, this, &QWidget::close);
    connect(m_minimizeButton, &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(m_maximizeButton, &QAbstractButton::clicked, this, &QBBaseWindow::toggleMaximized);
    placeButtons();
}

void QBBaseWindow::setContentView(QWidget* view) {
    auto* layout = qobject_cast<QVBoxLayout*>(m_contentView->layout());
    if (layout == nullptr) {
        layout = new QVBoxLayout(m_contentView);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (view != nullptr) {
        layout->addWidget(view);
    }
    placeButtons();
}

Qt::Edges QBBaseWindow::resizeEdgesAt(const QSize& size, const QPoint& pos, int margin) {
    Qt::Edges edges;
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= size.width() || pos.y() >= size.height()) {
        return edges;
    }
    if (pos.x() < margin) {
        edges |= Qt::LeftEdge;
    } else if (pos.x() >= size.width() - margin) {
        edges |= Qt::RightEdge;
    }
    if (pos.y() < margin) {
        edges |= Qt::TopEdge;
    } else if (pos.y() >= size.height() - margin) {
        edges |= Qt::BottomEdge;
    }
    return edges;
}

bool QBBaseWindow::canResize() const {
    return !isMaximized() && !isFullScreen() && minimumSize() != maximumSize();
}

void QBBaseWindow::placeButtons() {
    if (m_closeButton == nullptr || m_maximizeButton == nullptr || m_minimizeButton == nullptr) {
        return;  // still being made
    }
    // Right to left: close at the corner, where desktops on Linux put it.
    int x = width() - kButtonInset - QBWindowButton::kSize;
    for (QBWindowButton* button : {m_closeButton, m_maximizeButton, m_minimizeButton}) {
        button->move(x, kButtonInset);
        button->raise();
        x -= QBWindowButton::kSize + kButtonSpacing;
    }
}

QRect QBBaseWindow::buttonArea() const {
    return m_closeButton->geometry()
        .united(m_minimizeButton->geometry())
        .marginsAdded(QMargins(kButtonSpacing, kButtonInset, kButtonInset, kButtonSpacing));
}

void QBBaseWindow::toggleMaximized() {
    if (isMaximized()) {
        showNormal();
    } else {
        showMaximized();
    }
}

bool QBBaseWindow::event(QEvent* event) {
    // The resize handles lie over the contents' edges too, so presses are looked at on the
    // native window, before any child widget takes them.
    if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange) {
        QWindow* handle = windowHandle();
        if (handle != nullptr && m_filteredWindow != handle) {
            if (m_filteredWindow) {
                m_filteredWindow->removeEventFilter(this);
            }
            handle->installEventFilter(this);
            m_filteredWindow = handle;
        }
    }
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::LayoutRequest) {
        placeButtons();
    }
    return QWidget::event(event);
}

bool QBBaseWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_filteredWindow || !canResize()) {
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->buttons() == Qt::NoButton) {
            const Qt::Edges edges = resizeEdgesAt(size(), mouse->position().toPoint());
            if (edges) {
                setCursor(cursorForEdges(edges));
                m_edgeCursor = true;
            } else if (m_edgeCursor) {
                unsetCursor();
                m_edgeCursor = false;
            }
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const Qt::Edges edges = resizeEdgesAt(size(), mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && edges &&
            windowHandle()->startSystemResize(edges)) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QBBaseWindow::mousePressEvent(QMouseEvent* event) {
    // Only presses no child took reach here: the window's background.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    QWindow* handle = windowHandle();
    if (handle != nullptr && handle->startSystemMove()) {
        return;
    }
    m_manualMove = true;
    m_manualMoveOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void QBBaseWindow::mouseMoveEvent(QMouseEvent* event) {
    if (m_manualMove && event->buttons().testFlag(Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_manualMoveOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void QBBaseWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_manualMove = false;
    }
    QWidget::mouseReleaseEvent(event);
}

void QBBaseWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_manualMove = false;
        toggleMaximized();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void QBBaseWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeButtons();
}

void QBBaseWindow::paintEvent(QPaintEvent* /*event*/) {
    // Without a frame from the window system, a faint outline keeps the window's edge visible
    // on a background of the same colour.
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (!isMaximized() && !isFullScreen()) {
        painter.setPen(QColor(0, 0, 0, 40));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void QBBaseWindow::centerOnScreen(QWidget* window) {
    if (window == nullptr) {
        return;
    }
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}
