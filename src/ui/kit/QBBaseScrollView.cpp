#include "ui/kit/QBBaseScrollView.h"

#include <QApplication>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QWheelEvent>

#include "ui/kit/QBClearBackgroundScroller.h"

namespace {

// Scroll bars laid over the viewport instead of beside it, whatever the desktop's style says.
class OverlayScrollerStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ScrollBar_Transient) {
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle* overlayScrollerStyle() {
    static QPointer<OverlayScrollerStyle> style;
    if (style == nullptr) {
        style = new OverlayScrollerStyle;
        style->setParent(qApp);
    }
    return style;
}

}  // namespace

QBBaseScrollView::QBBaseScrollView(QWidget* parent) : QBDisableScrollView(parent) {
    commonInit();
}

void QBBaseScrollView::commonInit() {
    for (Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        auto* scroller = new QBClearBackgroundScroller(orientation, this);
        scroller->setKnobAlpha(kScrollerAlpha);
        if (orientation == Qt::Vertical) {
            setVerticalScrollBar(scroller);
        } else {
            setHorizontalScrollBar(scroller);
        }
    }
    applyOverlayScrollers();
}

void QBBaseScrollView::applyOverlayScrollers() {
    // The area lays a scroll bar over the viewport when the scroll bar's style asks for it.
    for (QScrollBar* scroller : {verticalScrollBar(), horizontalScrollBar()}) {
        if (scroller->style() != overlayScrollerStyle()) {
            scroller->setStyle(overlayScrollerStyle());
        }
    }
}

void QBBaseScrollView::changeEvent(QEvent* event) {
    QBDisableScrollView::changeEvent(event);
    // A new desktop style keeps these views' scroll bars over the content.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
        applyOverlayScrollers();
    }
}

bool QBBaseScrollView::hasDocument() const {
    return widget() != nullptr;
}

void QBBaseScrollView::wheelEvent(QWheelEvent* event) {
    if (!hasDocument() || verticalScrollBar()->value() != 0) {
        QBDisableScrollView::wheelEvent(event);
        return;
    }
    const int delta =
        event->pixelDelta().y() != 0 ? event->pixelDelta().y() : event->angleDelta().y();
    if (delta <= 0) {
        QBDisableScrollView::wheelEvent(event);
        return;
    }
    event->accept();
    if (m_scrollToTopBlock) {
        // The block may free this view; run a copy.
        Block block = m_scrollToTopBlock;
        block();
    }
}
