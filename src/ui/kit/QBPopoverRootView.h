#pragma once

#include <QColor>
#include <QPointer>

#include "ui/kit/QBBaseView.h"

// The root view of a popover's contents. When it comes into a window it lays a backing panel in
// its colour under everything in that window, so the whole popup, margins and arrow included,
// takes one colour. The view itself is not painted; the colour is the one set when the view
// came into the window.
class QBPopoverRootView : public QBBaseView {
    Q_OBJECT

public:
    static inline const QString kBackingViewName = QStringLiteral("qb_popoverBacking");

    explicit QBPopoverRootView(QWidget* parent = nullptr);

    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }
    const QColor& backgroundColor() const { return m_backgroundColor; }

    // The backing panel of the window the view is in, null when it is in none.
    QWidget* backingView() const;

protected:
    bool event(QEvent* event) override;

private:
    void QBPopoverRootView_commonInit();
    void viewDidMoveToWindow();

    QColor m_backgroundColor;
    QPointer<QWidget> m_window;
};
