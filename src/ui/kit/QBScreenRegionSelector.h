#pragma once

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

// The region grab where no screenshot tool of the desktop's can be asked: a frameless window
// over all screens that shows a still picture of them, dimmed, and lets the person drag a
// rectangle. Releasing the mouse emits selected with that part of the picture; Escape or the
// right button emits cancelled. Either way the window closes and deletes itself.
class QBScreenRegionSelector : public QWidget {
    Q_OBJECT

public:
    // A drag smaller than this (points) each way is taken as a stray click and ignored.
    static constexpr int kMinimumSize = 3;
    static constexpr int kShadeAlpha = 110;
    static constexpr int kHintTop = 40;
    static constexpr int kHintPadding = 8;
    static inline const QString kHintKey = QStringLiteral("ScreenCaptureRegion");

    // desktop: the picture of the screens, covering geometry (global, in points).
    QBScreenRegionSelector(const QPixmap& desktop, const QRect& geometry,
                           QWidget* parent = nullptr);

    // Pictures every screen now, as one pixmap over their joint geometry; null when the
    // platform gives none.
    static QPixmap grabScreens(QRect* geometry);

    // Shows itself over the screens and takes the keyboard.
    void start();

    // The rectangle dragged so far (window coordinates); empty before a drag.
    QRect selection() const { return m_selection; }
    // The part of the picture under a rectangle in window coordinates, at the picture's full
    // resolution.
    QImage imageOf(const QRect& area) const;

Q_SIGNALS:
    void selected(const QImage& image);
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finish(bool chosen);

    QPixmap m_desktop;
    QPoint m_origin;
    QRect m_selection;
    bool m_dragging = false;
    bool m_finished = false;
};
