#include "ui/shell/QBSplitViewController.h"

#include <QColor>
#include <QEvent>
#include <QPainter>
#include <QSplitter>

#include "ui/kit/QBTabOrder.h"
#include "ui/shell/QBDetailViewController.h"
#include "ui/shell/QBMasterViewController.h"

QBSplitViewController::QBSplitViewController(QObject* parent)
    : QBBaseViewController(parent),
      m_master(new QBMasterViewController(this)),
      m_detail(new QBDetailViewController(this)),
      m_first(m_master),
      m_last(m_detail) {}

QBSplitViewController::QBSplitViewController(Qt::Orientation orientation,
                                             QBBaseViewController* first,
                                             QBBaseViewController* last, QObject* parent)
    : QBBaseViewController(parent), m_orientation(orientation), m_first(first), m_last(last) {
    m_first->setParent(this);
    m_last->setParent(this);
}

QWidget* QBSplitViewController::loadView() {
    auto* splitter = new QSplitter(m_orientation);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(1);
    splitter->addWidget(m_first->view());
    splitter->addWidget(m_last->view());
    // The divider is painted here rather than by a style sheet: a style sheet on the splitter
    // would style every widget of both panes through the style-sheet style, which keeps rules
    // for each widget and polishes a row's widgets again whenever a row is bound (nearly half
    // of a kept chat view's memory).
    for (int i = 0; i < splitter->count(); ++i) {
        splitter->handle(i)->installEventFilter(this);
    }
    // Side by side the detail grows with the window; stacked the first pane (the chat) does.
    const bool firstGrows = m_orientation == Qt::Vertical;
    splitter->setStretchFactor(0, firstGrows ? 1 : 0);
    splitter->setStretchFactor(1, firstGrows ? 0 : 1);
    // Panes are made, filled and swapped at any time, each adding its controls at the end of
    // the window's chain: their stops are put back in the order they stand in whenever they
    // change. A split placed inside another leaves that to the outer one. (Before this
    // controller watches the splitter: the keeper's arrival is an event there.)
    QBTabOrder::keepInReadingOrder(splitter);
    splitter->installEventFilter(this);
    return splitter;
}

QSplitter* QBSplitViewController::splitView() {
    return static_cast<QSplitter*>(view());
}

bool QBSplitViewController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        if (auto* handle = qobject_cast<QSplitterHandle*>(watched)) {
            QPainter(handle).fillRect(handle->rect(), QColor(0xE1, 0xE3, 0xE6));
            return true;
        }
    }
    if (watched == view() && event->type() == QEvent::Show) {
        viewWillAppear();
    }
    return QBBaseViewController::eventFilter(watched, event);
}

void QBSplitViewController::viewWillAppear() {
    if (m_defaultPosition == 0) {
        return;
    }
    QSplitter* splitter = splitView();
    const int position = static_cast<int>(m_defaultPosition);
    const int length = m_orientation == Qt::Horizontal ? splitter->width() : splitter->height();
    const int total = length - splitter->handleWidth();
    splitter->setSizes({position, std::max(0, total - position)});
}
