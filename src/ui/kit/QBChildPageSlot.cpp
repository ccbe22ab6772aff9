#include "ui/kit/QBChildPageSlot.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <utility>

#include "ui/kit/QBBaseViewController.h"

QBChildPageSlot::QBChildPageSlot(QObject* parent) : QObject(parent) {}

void QBChildPageSlot::setCurrent(QWidget* host, QBBaseViewController* controller) {
    if (controller == m_current) {
        return;
    }
    const bool hadKeys = m_current && m_current->isViewLoaded() &&
                         m_current->view()->isAncestorOf(QApplication::focusWidget());
    if (m_current && m_current->isViewLoaded()) {
        QWidget* old = m_current->view();
        old->hide();
        // Parentless again, the view is its controller's to keep (or delete with it).
        old->setParent(nullptr);
    }
    uncover();
    if (hadKeys && m_coveredFocus && m_coveredFocus->isVisible()) {
        m_coveredFocus->setFocus(Qt::OtherFocusReason);
    }
    m_coveredFocus = nullptr;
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
        shown->setParent(host);
        shown->setGeometry(host->rect());
        shown->raise();
        shown->show();
        cover(shown);
    }
}

void QBChildPageSlot::cover(QWidget* shown) {
    QWidget* focus = QApplication::focusWidget();
    const bool keysCovered = focus != nullptr && m_host->isAncestorOf(focus) &&
                             !shown->isAncestorOf(focus) && focus != shown;
    for (QObject* child : m_host->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && widget != shown && !widget->isWindow() &&
            widget->isVisibleTo(m_host)) {
            m_covered.append(widget);
            widget->hide();
        }
    }
    if (keysCovered) {
        m_coveredFocus = focus;
        if (QWidget* stop = firstTabStop(shown)) {
            stop->setFocus(Qt::OtherFocusReason);
        }
    }
}

void QBChildPageSlot::uncover() {
    for (const QPointer<QWidget>& widget : std::exchange(m_covered, {})) {
        // A covered view another slot took away meanwhile stays where it went.
        if (widget && widget->parentWidget() == m_host) {
            widget->show();
        }
    }
}

QWidget* QBChildPageSlot::firstTabStop(QWidget* page) {
    if (page == nullptr) {
        return nullptr;
    }
    QWidget* widget = page;
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isEnabled() &&
            widget->isVisibleTo(page) && (widget == page || page->isAncestorOf(widget))) {
            return widget;
        }
        widget = widget->nextInFocusChain();
    } while (widget != nullptr && widget != page);
    return nullptr;
}

bool QBChildPageSlot::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Resize && m_current &&
        m_current->isViewLoaded() && m_current->view()->parentWidget() == m_host) {
        m_current->view()->setGeometry(m_host->rect());
    }
    return QObject::eventFilter(watched, event);
}
