/*
 * Swaps one controller's view at a time into a host widget and keeps it at the host's size.
 * setCurrent() first detaches the old view, then moves the event filter to the new host, and last
 * parents, sizes and shows the new view. From then on the filter handles the host's resizes.
 * Controller and host are held by guarded pointers, so either may be deleted elsewhere and then
 * reads as null.
 */
#include "ui/kit/QBChildPageSlot.h"

#include <QEvent>
#include <QWidget>

#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBCover.h"
#include "ui/kit/QBTabOrder.h"

QBChildPageSlot::QBChildPageSlot(QObject* parent) : QObject(parent) {}

void QBChildPageSlot::setCurrent(QWidget* host, QBBaseViewController* controller) {
    // The host is not compared: to move a controller to another host, set null in between.
    if (controller == m_current) {
        return;
    }
    if (m_current && m_current->isViewLoaded()) {
        QWidget* old = m_current->view();
        // Its cover gives back what it covered, and the keys if they were in it.
        old->hide();
        // Parentless again, the view is its controller's to keep (or delete with it).
        old->setParent(nullptr);
    }
    if (m_host != host) {
        if (m_host) {
            m_host->removeEventFilter(this);
        }
        m_host = host;
        if (host) {
            host->installEventFilter(this);
        }
    }
    m_current = controller;
    if (controller && host) {
        QWidget* shown = controller->view();
        QBCover::install(shown);
        shown->setParent(host);
        // Sized by hand once, because the filter reacts only to later resizes.
        shown->setGeometry(host->rect());
        shown->raise();
        // Needed even for a view that was visible before, since setParent() hides a widget.
        shown->show();
    }
}

QWidget* QBChildPageSlot::firstTabStop(QWidget* page) {
    return QBTabOrder::firstStop(page);
}

bool QBChildPageSlot::eventFilter(QObject* watched, QEvent* event) {
    // The parent check leaves alone a view that has since been put into another widget.
    if (watched == m_host && event->type() == QEvent::Resize && m_current &&
        m_current->isViewLoaded() && m_current->view()->parentWidget() == m_host) {
        m_current->view()->setGeometry(m_host->rect());
    }
    return QObject::eventFilter(watched, event);
}
