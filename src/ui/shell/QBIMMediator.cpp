#include "ui/shell/QBIMMediator.h"

#include "ui/shell/QBBlankDetailViewController.h"
#include "ui/shell/QBBlankListViewController.h"

QBIMMediator& QBIMMediator::sharedInstance() {
    static QBIMMediator instance;
    return instance;
}

void QBIMMediator::setMakers(Makers makers) {
    m_makers = std::move(makers);
}

QBIMConversationListPage* QBIMMediator::fetchIMListVC(QObject* owner) const {
    if (m_makers.listPage) {
        return m_makers.listPage(owner);
    }
    return new QBBlankListViewController(QBBlankListViewController::Kind::Conversations, owner);
}

QBIMConversationContainerPage* QBIMMediator::fetchIMConversationContainerVC(QObject* owner) const {
    if (m_makers.containerPage) {
        return m_makers.containerPage(owner);
    }
    return new QBBlankDetailViewController(owner);
}
