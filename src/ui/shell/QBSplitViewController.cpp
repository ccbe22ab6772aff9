#include "ui/shell/QBSplitViewController.h"

#include <QEvent>
#include <QSplitter>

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
    splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: #E1E3E6; }"));
    splitter->addWidget(m_first->view());
    splitter->addWidget(m_last->view());
    // Side by side the detail grows with the window; stacked the first pane (the chat) does.
    const bool firstGrows = m_orientation == Qt::Vertical;
    splitter->setStretchFactor(0, firstGrows ? 1 : 0);
    splitter->setStretchFactor(1, firstGrows ? 0 : 1);
    splitter->installEventFilter(this);
    return splitter;
}

QSplitter* QBSplitViewController::splitView() {
    return static_cast<QSplitter*>(view());
}

bool QBSplitViewController::eventFilter(QObject* watched, QEvent* event) {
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
