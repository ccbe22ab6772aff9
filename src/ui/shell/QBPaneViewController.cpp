#include "ui/shell/QBPaneViewController.h"

#include <QVBoxLayout>

#include "ui/kit/QBBaseView.h"

QBPaneViewController::QBPaneViewController(QObject* parent) : QBBaseViewController(parent) {}

QWidget* QBPaneViewController::loadView() {
    auto* view = new QBBaseView();
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return view;
}

void QBPaneViewController::setCurrentViewController(QBBaseViewController* controller) {
    QWidget* pane = view();
    // A controller's view can stand in one pane only: another pane may have taken it since.
    const auto inThisPane = [pane](QBBaseViewController* shown) {
        return shown && shown->isViewLoaded() && shown->view()->parentWidget() == pane;
    };
    if (controller == m_currentViewController && (!controller || inThisPane(controller))) {
        return;
    }
    if (inThisPane(m_currentViewController)) {
        QWidget* old = m_currentViewController->view();
        pane->layout()->removeWidget(old);
        old->hide();
        // Parentless again, the view is its controller's to keep (or delete with it).
        old->setParent(nullptr);
    }
    m_currentViewController = controller;
    if (controller) {
        QWidget* shown = controller->view();
        pane->layout()->addWidget(shown);
        shown->show();
    }
}
