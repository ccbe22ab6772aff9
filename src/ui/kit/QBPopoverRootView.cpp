#include "ui/kit/QBPopoverRootView.h"

#include <QEvent>

#include "ui/kit/QBViewExtension.h"
#include "ui/kit/QBWindowOverlayView.h"

namespace {

// The backing panel, over the whole window as the window is resized.
class BackingView : public QBWindowOverlayView {
public:
    explicit BackingView(QWidget* window) : QBWindowOverlayView(window) {
        setObjectName(QBPopoverRootView::kBackingViewName);
    }
};

}  // namespace

QBPopoverRootView::QBPopoverRootView(QWidget* parent) : QBBaseView(parent) {
    QBPopoverRootView_commonInit();
}

void QBPopoverRootView::QBPopoverRootView_commonInit() {}

QWidget* QBPopoverRootView::backingView() const {
    if (window() == this) {
        return nullptr;
    }
    return window()->findChild<QWidget*>(kBackingViewName, Qt::FindDirectChildrenOnly);
}

bool QBPopoverRootView::event(QEvent* event) {
    // A view learns of a new window when it or an ancestor is re-parented and then shown.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        viewDidMoveToWindow();
    }
    return QBBaseView::event(event);
}

void QBPopoverRootView::viewDidMoveToWindow() {
    QWidget* current = window() == this ? nullptr : window();
    if (current == m_window) {
        return;
    }
    m_window = current;
    if (current == nullptr) {
        return;
    }
    // One backing panel per window however often a popover's contents come and go.
    QWidget* backing = backingView();
    if (backing == nullptr) {
        backing = new BackingView(current);
    }
    QBViewExtension::setBackgroundColor(backing, m_backgroundColor);
    backing->lower();
    backing->show();
}
