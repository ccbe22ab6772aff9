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

QBDiskListPage* QBIMMediator::fetchDiskVC(QObject* owner) const {
    if (m_makers.diskPage) {
        return m_makers.diskPage(owner);
    }
    return new QBBlankDetailViewController(owner);
}

QBDiskDetailPage* QBIMMediator::fetchDiskDetailVC(QObject* owner) const {
    if (m_makers.diskDetailPage) {
        return m_makers.diskDetailPage(owner);
    }
    return new QBBlankDetailViewController(owner);
}

QBDiskLogDetailPage* QBIMMediator::fetchDiskLogDetailVC(QObject* owner) const {
    if (m_makers.diskLogDetailPage) {
        return m_makers.diskLogDetailPage(owner);
    }
    return new QBBlankDetailViewController(owner);
}
