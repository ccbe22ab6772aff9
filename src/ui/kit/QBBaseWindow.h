#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include "ui/kit/QBWindowButton.h"
#include "ui/kit/QBWindowButtonLayout.h"

class QBBaseView;

// A top-level window without a visible title bar: its contents reach the top edge, and it draws
// its own close, minimize and maximize buttons above the contents, in the order and on the
// sides the desktop lays them out (QBWindowButtonLayout). Only the buttons that apply show: no
// maximize on a window of fixed size, no minimize on a dialog. It still behaves as a window:
// dragging any background part moves it, dragging within a few pixels of an edge or corner
// resizes it, and a double click on the background of its title area toggles maximizing. Moves
// and resizes go through the window system (QWindow::startSystemMove / startSystemResize), so
// they work on X11 and Wayland; where that is refused, dragging moves the window by hand.
class QBBaseWindow : public QWidget {
    Q_OBJECT

public:
    // Resize handles: how close to an edge a press must be.
    static constexpr int kResizeMargin = 5;
    static constexpr int kButtonSpacing = 6;
    static constexpr int kButtonInset = 6;
    // The band along the top edge that stands for a title bar: as high as the buttons' row.
    static constexpr int kTitleAreaHeight = 2 * kButtonInset + QBWindowButton::kSize;

    explicit QBBaseWindow(QWidget* parent = nullptr);

    // The panel filling the window; pages put their widgets into it.
    QBBaseView* contentView() const { return m_contentView; }
    // Puts a view in the content panel, filling it; the window owns it.
    void setContentView(QWidget* view);

    // Centres a window in its screen's free area (the primary screen's when it has none yet).
    static void centerOnScreen(QWidget* window);

    // Where the window's buttons on one side (Qt::LeftEdge or Qt::RightEdge) lie over the
    // contents, reaching into that corner: pages keep it free. Empty when none shows there.
    QRect buttonArea(Qt::Edge side) const;

    // The layout of the buttons; the desktop's, as it becomes known, unless set.
    void setButtonLayout(const QBWindowButtonLayout& layout);
    const QBWindowButtonLayout& buttonLayout() const { return m_buttonLayout; }
    // Whether the window offers a button at all (all do unless told otherwise).
    void setOffersButton(QBWindowButton::Kind kind, bool offers);
    // Whether the button shows: offered, in the layout and of use for this window.
    bool showsButton(QBWindowButton::Kind kind) const;
    // False for a window of one size and for one that withholds its maximize button.
    bool canMaximize() const;
    bool canMinimize() const;

    QBWindowButton* closeButton() const { return m_closeButton; }
    QBWindowButton* minimizeButton() const { return m_minimizeButton; }
    QBWindowButton* maximizeButton() const { return m_maximizeButton; }
    QBWindowButton* button(QBWindowButton::Kind kind) const;

    // Looks at what lies under each shown button now and lets it take a colour that stands out
    // there (done by itself after every layout change).
    void updateButtonBackdrops();

    // The edges a press at pos (window coordinates) would resize in a window of that size.
    static Qt::Edges resizeEdgesAt(const QSize& size, const QPoint& pos,
                                   int margin = kResizeMargin);

Q_SIGNALS:
    // The buttons moved, showed or hid: pages that keep their corners free lay out again.
    void buttonsMoved();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void QBBaseWindow_commonInit();
    void placeButtons();
    void scheduleBackdropUpdate();
    void toggleMaximized();
    bool canResize() const;

    QBBaseView* m_contentView = nullptr;
    QBWindowButton* m_closeButton = nullptr;
    QBWindowButton* m_minimizeButton = nullptr;
    QBWindowButton* m_maximizeButton = nullptr;
    QBWindowButtonLayout m_buttonLayout;
    bool m_followsDesktop = true;
    QList<QBWindowButton::Kind> m_withheldButtons;
    QList<QRect> m_placedGeometries;
    bool m_backdropUpdatePending = false;
    QPointer<QObject> m_filteredWindow;
    bool m_edgeCursor = false;
    bool m_manualMove = false;
    QPoint m_manualMoveOffset;
};
