#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QBBaseView;
class QBWindowButton;
class QHBoxLayout;

// A top-level window without a visible title bar: its contents reach the top edge, and it draws
// its own close, minimize and maximize buttons at the top right, above the contents. It still
// behaves as a window: dragging any background part moves it, dragging within a few pixels of
// an edge or corner resizes it, and a double click on the background toggles maximizing. Both
// go through the window system (QWindow::startSystemMove / startSystemResize), so they work on
// X11 and Wayland; where that is refused, dragging moves the window by hand.
class QBBaseWindow : public QWidget {
    Q_OBJECT

public:
    // Resize handles: how close to an edge a press must be.
    static constexpr int kResizeMargin = 5;
    static constexpr int kButtonSpacing = 8;
    static constexpr int kButtonInset = 12;

    explicit QBBaseWindow(QWidget* parent = nullptr);

    // The panel filling the window; pages put their widgets into it.
    QBBaseView* contentView() const { return m_contentView; }
    // Puts a view in the content panel, filling it; the window owns it.
    void setContentView(QWidget* view);

    // Centres a window in its screen's free area (the primary screen's when it has none yet).
    static void centerOnScreen(QWidget* window);

    // Where the window's buttons lie over the contents: pages keep this corner free.
    QRect buttonArea() const;

    QBWindowButton* closeButton() const { return m_closeButton; }
    QBWindowButton* minimizeButton() const { return m_minimizeButton; }
    QBWindowButton* maximizeButton() const { return m_maximizeButton; }

    // The edges a press at pos (window coordinates) would resize in a window of that size.
    static Qt::Edges resizeEdgesAt(const QSize& size, const QPoint& pos,
                                   int margin = kResizeMargin);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void QBBaseWindow_commonInit();
    void placeButtons();
    void toggleMaximized();
    bool canResize() const;

    QBBaseView* m_contentView = nullptr;
    QBWindowButton* m_closeButton = nullptr;
    QBWindowButton* m_minimizeButton = nullptr;
    QBWindowButton* m_maximizeButton = nullptr;
    QPointer<QObject> m_filteredWindow;
    bool m_edgeCursor = false;
    bool m_manualMove = false;
    QPoint m_manualMoveOffset;
};
