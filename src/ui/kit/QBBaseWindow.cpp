/*
 * Implements a frameless top-level window that draws its own outline and does the work a window
 * frame would do: buttons, moving, resizing and maximizing. Changes of size, state, children or
 * button layout lead to placeButtons, which positions the three buttons and, when their geometry
 * changed, emits buttonsMoved and queues a repaint of their backdrops from the contents beneath.
 * Resizing is handled in an event filter on the native window, ahead of the child widgets, while
 * moving starts from presses the children left alone. Which buttons show depends on the layout,
 * the withheld kinds and what the window allows.
 */
#include "ui/kit/QBBaseWindow.h"

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBDesktopButtonLayout.h"
#include "ui/kit/QBWindowManagerHints.h"

namespace {

// Corners are tested before single sides, since a corner has two edges set. An empty set would
// also end at the vertical cursor, so the caller checks for edges first.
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

// The mean colour of a picture.
QColor averageColor(const QImage& image) {
    // The sums are 64 bits wide because a large picture could overflow an int: at 255 a pixel that
    // takes about 8.4 million pixels. The division drops the fraction, so reds of 10 and 13
    // average to 11. An empty picture gives an invalid colour.
    qint64 red = 0;
    qint64 green = 0;
    qint64 blue = 0;
    const qint64 count = qint64(image.width()) * image.height();
    if (count == 0) {
        return {};
    }
    for (int y = 0; y < image.height(); ++y) {
        // Reading a line as QRgb needs a 32-bit format, which the caller ensures with
        // Format_RGB32.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            red += qRed(line[x]);
            green += qGreen(line[x]);
            blue += qBlue(line[x]);
        }
    }
    return QColor(int(red / count), int(green / count), int(blue / count));
}

}  // namespace

QBBaseWindow::QBBaseWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    QBBaseWindow_commonInit();
}

void QBBaseWindow::QBBaseWindow_commonInit() {
    setWindowFlag(Qt::FramelessWindowHint, true);
    setAttribute(Qt::WA_Hover, true);
    // Without tracking, moves would arrive only while a button is held.
    setMouseTracking(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_contentView = new QBBaseView(this);
    layout->addWidget(m_contentView);

    // GNOME's preference may arrive after the window has shown.
    QBDesktopButtonLayout& desktop = QBDesktopButtonLayout::shared();
    m_buttonLayout = desktop.layout();
    connect(&desktop, &QBDesktopButtonLayout::changed, this,
            [this](const QBWindowButtonLayout& layout) {
                // Once setButtonLayout has been called, changes of the desktop's preference no
                // longer touch this window.
                if (m_followsDesktop) {
                    m_buttonLayout = layout;
                    placeButtons();
                }
            });
    m_minimizeButton = new QBWindowButton(QBWindowButton::Kind::Minimize, this);
    m_maximizeButton = new QBWindowButton(QBWindowButton::Kind::Maximize, this);
    m_closeButton = new QBWindowButton(QBWindowButton::Kind::Close, this);
    connect(m_closeButton, &QAbstractButton::clicked, this, &QWidget::close);
    connect(m_minimizeButton, &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(m_maximizeButton, &QAbstractButton::clicked, this, &QBBaseWindow::toggleMaximized);
    placeButtons();
}

QBWindowButton* QBBaseWindow::button(QBWindowButton::Kind kind) const {
    switch (kind) {
        case QBWindowButton::Kind::Close:
            return m_closeButton;
        case QBWindowButton::Kind::Minimize:
            return m_minimizeButton;
        case QBWindowButton::Kind::Maximize:
            return m_maximizeButton;
    }
    return nullptr;
}

void QBBaseWindow::setButtonLayout(const QBWindowButtonLayout& layout) {
    m_followsDesktop = false;
    m_buttonLayout = layout;
    placeButtons();
}

void QBBaseWindow::setOffersButton(QBWindowButton::Kind kind, bool offers) {
    // Removing first keeps each kind in the list at most once, however often this is called.
    m_withheldButtons.removeAll(kind);
    if (!offers) {
        m_withheldButtons.append(kind);
    }
    placeButtons();
    // A hidden window needs no hints yet; its Show event sets them from the same state.
    if (isVisible()) {
        QBWindowManagerHints::setFunctions(this, QBWindowManagerHints::functionsOf(*this));
    }
}

// A window whose minimum and maximum sizes are equal has a fixed size and cannot grow.
bool QBBaseWindow::canMaximize() const {
    return minimumSize() != maximumSize() &&
           !m_withheldButtons.contains(QBWindowButton::Kind::Maximize);
}

bool QBBaseWindow::canMinimize() const {
    // Dialogs go with the window they belong to.
    return parentWidget() == nullptr && windowModality() == Qt::NonModal;
}

// A button shows only if it is not withheld, the layout names it and the window can do what it
// stands for. Close has no condition of its own beyond the first two.
bool QBBaseWindow::showsButton(QBWindowButton::Kind kind) const {
    if (m_withheldButtons.contains(kind) || !m_buttonLayout.contains(kind)) {
        return false;
    }
    switch (kind) {
        case QBWindowButton::Kind::Close:
            return true;
        case QBWindowButton::Kind::Minimize:
            return canMinimize();
        case QBWindowButton::Kind::Maximize:
            return canMaximize();
    }
    return false;
}

// Replaces whatever the content panel holds. The previous view is deleted on the spot, so pointers
// to it dangle afterwards; the new one becomes a child of the panel, and null leaves the panel
// empty.
void QBBaseWindow::setContentView(QWidget* view) {
    auto* layout = qobject_cast<QVBoxLayout*>(m_contentView->layout());
    if (layout == nullptr) {
        layout = new QVBoxLayout(m_contentView);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    // takeAt hands over the item but not its widget, so both have to be deleted.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (view != nullptr) {
        layout->addWidget(view);
    }
    placeButtons();
    scheduleBackdropUpdate();
}

// With a size of 400 by 300 and a margin of 8, the point (3, 295) gives left and bottom, because 3
// < 8 and 295 >= 292. Points outside the size give no edges. In a window narrower than two
// margins, left wins over right, and top over bottom in the same way.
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
    // Adding a child sends ChildAdded at once, so event() gets here from within
    // QBBaseWindow_commonInit, before the buttons exist.
    if (m_closeButton == nullptr || m_maximizeButton == nullptr || m_minimizeButton == nullptr) {
        return;  // still being made
    }
    m_maximizeButton->setRestores(isMaximized());
    const int step = QBWindowButton::kSize + kButtonSpacing;
    int x = kButtonInset;
    for (const QBWindowButton::Kind kind : m_buttonLayout.left) {
        if (showsButton(kind)) {
            button(kind)->move(x, kButtonInset);
            x += step;
        }
    }
    // The right side is filled from the window's edge inwards, so its list is walked backwards:
    // for Minimize, Maximize, Close, Close lands at the edge and Minimize furthest in. Kinds that
    // do not show take no step and leave no gap.
    x = width() - kButtonInset - QBWindowButton::kSize;
    for (auto kind = m_buttonLayout.right.crbegin(); kind != m_buttonLayout.right.crend(); ++kind) {
        if (showsButton(*kind)) {
            button(*kind)->move(x, kButtonInset);
            x -= step;
        }
    }
    QList<QRect> placed;
    for (QBWindowButton* shown : {m_closeButton, m_maximizeButton, m_minimizeButton}) {
        shown->setVisible(showsButton(shown->kind()));
        // Children added later would otherwise lie over the buttons.
        shown->raise();
        // isHidden tells whether the button itself was hidden, whereas isVisible would also be
        // false for as long as the window has not been shown. A hidden button counts as an empty
        // rectangle, so showing or hiding one registers as a change.
        placed.append(shown->isHidden() ? QRect() : shown->geometry());
    }
    // This runs on many events, and the comparison keeps listeners and the backdrop from being
    // bothered when nothing moved.
    if (placed != m_placedGeometries) {
        m_placedGeometries = placed;
        scheduleBackdropUpdate();
        Q_EMIT buttonsMoved();
    }
}

// Unites the visible buttons of one side, as placeButtons last put them, and widens the result by
// the inset towards the window's edges and by the spacing towards the contents. The area therefore
// reaches into the window's corner. It is empty when that side shows no button, and any side but
// the left is taken as the right.
QRect QBBaseWindow::buttonArea(Qt::Edge side) const {
    const QList<QBWindowButton::Kind>& kinds =
        side == Qt::LeftEdge ? m_buttonLayout.left : m_buttonLayout.right;
    QRect area;
    for (const QBWindowButton::Kind kind : kinds) {
        if (showsButton(kind)) {
            area = area.united(button(kind)->geometry());
        }
    }
    if (area.isEmpty()) {
        return {};
    }
    return side == Qt::LeftEdge ? area.marginsAdded(QMargins(kButtonInset, kButtonInset,
                                                             kButtonSpacing, kButtonSpacing))
                                : area.marginsAdded(QMargins(kButtonSpacing, kButtonInset,
                                                             kButtonInset, kButtonSpacing));
}

void QBBaseWindow::scheduleBackdropUpdate() {
    // Once the contents have settled into their new places.
    if (m_backdropUpdatePending) {
        return;
    }
    m_backdropUpdatePending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the update, so a request made while it runs queues another one.
        m_backdropUpdatePending = false;
        updateButtonBackdrops();
    });
}

void QBBaseWindow::updateButtonBackdrops() {
    // A hidden window is skipped; its next Show event schedules the update again.
    if (m_contentView == nullptr || !isVisible()) {
        return;
    }
    for (QBWindowButton* shown : {m_closeButton, m_maximizeButton, m_minimizeButton}) {
        if (shown->isHidden()) {
            continue;
        }
        // What the contents paint there, the buttons themselves left out.
        const QRect area(m_contentView->mapFrom(this, shown->pos()), shown->size());
        QImage picture(area.size(), QImage::Format_RGB32);
        // Where the contents paint nothing, the window's own colour counts towards the average.
        picture.fill(palette().color(QPalette::Window));
        m_contentView->render(&picture, QPoint(), QRegion(area),
                              QWidget::DrawWindowBackground | QWidget::DrawChildren);
        shown->setBackdrop(averageColor(picture));
    }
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
        // The native window can be replaced during the widget's life, so the filter moves along to
        // the new one and is never installed twice on the same one.
        if (handle != nullptr && m_filteredWindow != handle) {
            if (m_filteredWindow) {
                m_filteredWindow->removeEventFilter(this);
            }
            handle->installEventFilter(this);
            m_filteredWindow = handle;
        }
    }
    // A new child may cover the buttons, and a new parent changes whether the window can be
    // minimized.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::LayoutRequest ||
        event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        placeButtons();
    }
    if (event->type() == QEvent::Show) {
        scheduleBackdropUpdate();
        // Before the window is mapped: the window manager reads the hints then.
        QBWindowManagerHints::setFunctions(this, QBWindowManagerHints::functionsOf(*this));
    }
    return QWidget::event(event);
}

bool QBBaseWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_filteredWindow || !canResize()) {
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // With a button held, a drag is under way and the cursor stays as it is.
        if (mouse->buttons() == Qt::NoButton) {
            const Qt::Edges edges = resizeEdgesAt(size(), mouse->position().toPoint());
            if (edges) {
                setCursor(cursorForEdges(edges));
                m_edgeCursor = true;
            } else if (m_edgeCursor) {
                // Only a cursor set by this filter is taken back, so one set elsewhere survives.
                unsetCursor();
                m_edgeCursor = false;
            }
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const Qt::Edges edges = resizeEdgesAt(size(), mouse->position().toPoint());
        // When the platform cannot start the resize, the press is not swallowed and goes on to the
        // contents as usual.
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
    // Fallback for platforms that cannot move the window themselves. With the pointer at (130, 90)
    // and the frame at (100, 50) the offset is (30, 40), so a move of the pointer to (150, 100)
    // puts the frame at (120, 60).
    m_manualMove = true;
    m_manualMoveOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void QBBaseWindow::mouseMoveEvent(QMouseEvent* event) {
    // The held button is checked as well, so a release that never arrived does not leave the
    // window stuck to the pointer.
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
    // Only double clicks no child took reach here: the window's background.
    if (event->button() == Qt::LeftButton) {
        m_manualMove = false;
        if (event->position().y() < kTitleAreaHeight && canMaximize()) {
            toggleMaximized();
        }
        // QWidget's own double click handler calls mousePressEvent, which would start a move, so
        // left double clicks end here, even those below the title area.
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void QBBaseWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    switch (event->type()) {
        case QEvent::WindowStateChange:
            // The maximize button switches between maximizing and restoring with the state.
            placeButtons();
            break;
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
            // The colours beneath the buttons may have changed although no button moved.
            scheduleBackdropUpdate();
            break;
        default:
            break;
    }
}

void QBBaseWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The buttons on the right are placed from the window's width.
    placeButtons();
}

void QBBaseWindow::paintEvent(QPaintEvent* /*event*/) {
    // Without a frame from the window system, a faint outline keeps the window's edge visible
    // on a background of the same colour.
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (!isMaximized() && !isFullScreen()) {
        painter.setPen(QColor(0, 0, 0, 40));
        // A one-pixel pen draws its right and bottom lines just outside the rectangle, so without
        // the adjustment both would be clipped away.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// Uses the frame's current size, so size the window before calling this. On an available area of
// 1920 by 1040 at (0, 0), a frame of 800 by 600 goes to (560, 220).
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
