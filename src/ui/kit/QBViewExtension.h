#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

// Hover callbacks, a background colour and a thin bottom separator for any widget, without
// subclassing it. The first setter attaches a small event filter object, parented to the
// widget, that keeps these values; readers never attach one (except bottomLineView, which
// makes the line). Main thread only, like the widgets themselves.
//
// Hover: the entered block runs when the pointer enters the widget, when a hidden widget under
// the pointer is shown again, and when the widget moves to a window under the pointer. The
// exited block runs when the pointer leaves, when the widget is hidden or leaves its window
// while the pointer is over it, and when the widget repaints with the pointer no longer over
// it. The two always alternate: neither runs twice in a row. The widget's own enter and leave
// handling still runs.
class QBViewExtension : public QObject {
    Q_OBJECT

public:
    using Block = std::function<void()>;

    static void setBackgroundColor(QWidget* widget, const QColor& color);
    static QColor backgroundColor(const QWidget* widget);  // invalid when never set

    static void setHasBottomLine(QWidget* widget, bool hasLine);
    static bool hasBottomLine(const QWidget* widget);
    // A child widget along the bottom edge, made (shown) on first read.
    static QWidget* bottomLineView(QWidget* widget);
    static void setBottomLineHeight(QWidget* widget, double height);
    static double bottomLineHeight(const QWidget* widget);  // 0 when never set

    // A new block replaces the old one; an empty one clears it.
    static void setMouseEntered(QWidget* widget, Block block);
    static void setMouseExited(QWidget* widget, Block block);
    static Block mouseEntered(const QWidget* widget);
    static Block mouseExited(const QWidget* widget);

    // Runs the entered or exited block when the pointer's being over the widget changed without
    // an enter or leave event: Qt sends none when the widget moves under a still pointer
    // (scrolled, re-sorted or reused list rows). Nothing for a widget without hover blocks.
    static void recheckMouse(QWidget* widget);

    // True when the widget is shown in a shown window and the pointer lies inside the part of
    // the widget its ancestors do not clip away.
    static bool mouseInView(const QWidget* widget);

    // Line colour: mid grey, faint enough to separate rows without drawing the eye.
    static QColor bottomLineColor();
    static constexpr double kDefaultBottomLineHeight = 1.0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit QBViewExtension(QWidget* widget);

    static QBViewExtension* find(const QWidget* widget);
    static QBViewExtension* attach(QWidget* widget);

    QWidget* widget() const;
    QWidget* ensureBottomLine();
    void layoutBottomLine();
    void handleEnter();
    void handleExit();
    void scheduleRepaintCheck();

    QColor m_backgroundColor;
    bool m_hasBottomLine = false;
    std::optional<float> m_bottomLineHeight;
    QPointer<QWidget> m_bottomLine;
    Block m_mouseEntered;
    Block m_mouseExited;
    bool m_inside = false;
    bool m_repaintCheckPending = false;
};
