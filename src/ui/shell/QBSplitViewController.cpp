#include "ui/shell/QBSplitViewController.h"

#include <QEvent>
#include <QSplitter>

#include "ui/shell/QBDetailViewController.h"
#include "ui/shell/QBMasterViewController.h"

QBSplitViewController::QBSplitViewController(QObject* parent)
    : QBBaseViewController(parent),
      m_master(new QBMasterViewController(this)),
      m_detail(new QBDetailViewController(this)) {}

QWidget* QBSplitViewController::loadView() {
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(1);
    splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: #E1E3E6; }"));
    splitter->addWidget(m_master->view());
    splitter->addWidget(m_detail->view());
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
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
    const int total = splitter->width() - splitter->handleWidth();
    splitter->setSizes({position, std::max(0, total - position)});
}
