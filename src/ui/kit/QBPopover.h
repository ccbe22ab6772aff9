#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;
class QWindow;

// The application's popover for cards that hover or typing raises (a contact's summary, a
// member's card, the mention picker). It is a frameless tool window shown without taking the
// focus, so the page under the pointer keeps its hover and the input keeps the keyboard; a
// Qt::Popup would grab the mouse and the keys. While shown, an application event filter closes
// it on a mouse press outside it, on Escape, and when the application becomes inactive; it also
// closes when its anchor is hidden or deleted. Otherwise the owner closes it. Main thread only.
//
// Made once by its owner and reused:
//   auto* popover = new QBPopover(owner);
//   popover->setContentWidget(card);            // the popover takes the widget
//   popover->setContentSize({400, 250});
//   popover->showRelativeToRect(avatar->rect(), avatar, Qt::RightEdge);
//   ...
//   popover->close();
class QBPopover : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void()>;

    // Room between the anchor's rectangle and the popover.
    static constexpr int kAnchorGap = 4;

    explicit QBPopover(QObject* parent = nullptr);
    ~QBPopover() override;

    // The top-level window that holds the content.
    QWidget* window() const { return m_window; }

    // The popover owns the widget and lays it over its whole content area; a new one replaces
    // (and deletes) the old.
    void setContentWidget(QWidget* content);
    QWidget* contentWidget() const { return m_content; }

    // The content's size; empty: the content's size hint.
    void setContentSize(const QSize& size);
    QSize contentSize() const;

    // Shows the popover beside rect (in the anchor's coordinates) on the preferred edge: TopEdge
    // above it, BottomEdge below, LeftEdge and RightEdge to its sides. When the popover does not
    // fit on that side of the anchor's screen it goes to the opposite one; it is always kept
    // whole on that screen. Showing it again moves it to the new anchor.
    void showRelativeToRect(const QRect& rect, QWidget* anchor, Qt::Edge preferredEdge);
    // Shows it as showRelativeToRect does, for a person at the keyboard: the popover's window
    // takes the keys on its first control, Tab walks its controls, and closing it (Escape, or
    // any other way) gives the keys back to the widget that had them.
    void showWithKeysRelativeToRect(const QRect& rect, QWidget* anchor, Qt::Edge preferredEdge);
    // Shown by showWithKeysRelativeToRect and not closed since.
    bool hasKeys() const { return m_withKeys; }
    // Keeps the popover between the left and right edges of that widget as well (the pane it
    // belongs to, so it never hangs over the pane's border); null: the screen's only.
    void setHorizontalBounds(QWidget* widget) { m_horizontalBounds = widget; }
    // Hides the popover; nothing when it is not shown.
    void close();
    bool isShown() const;

    // True when the popover is shown and the pointer lies inside it.
    bool mouseIn() const;
    // Runs when the pointer leaves the popover; empty: nothing.
    void setMouseExited(Handler handler);

    // Where a popover of that size goes beside the anchor rectangle (global coordinates) on a
    // screen whose available area is area.
    static QRect frameForAnchor(const QRect& anchor, const QSize& size, Qt::Edge preferredEdge,
                                const QRect& area);

Q_SIGNALS:
    // The popover was closed, by its owner or by its own rules.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isInside(QObject* receiver) const;
    void watchAnchor(QWidget* anchor);
    void stopWatching();
    void focusWindowChanged(QWindow* window);
    // Whether the popover's window may take the focus; set while it is hidden.
    void acceptFocus(bool accept);
    void giveKeysBack();

    QWidget* m_window;
    QWidget* m_frame;
    QPointer<QWidget> m_content;
    QSize m_contentSize;
    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_horizontalBounds;
    QMetaObject::Connection m_anchorDestroyed;
    QMetaObject::Connection m_focusConnection;
    // The window that had the focus when the popover was shown: it gets it back should the
    // platform hand the focus to the popover anyway.
    QPointer<QWindow> m_focusBefore;
    Handler m_mouseExited;
    // The widget that had the keys before a popover shown with them.
    QPointer<QWidget> m_keysBefore;
    bool m_withKeys = false;
    bool m_filtering = false;
};
