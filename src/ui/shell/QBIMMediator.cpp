/*
 * Hands out pages through makers that can be installed from outside, so callers depend on the page
 * interfaces alone. Each fetch asks its maker for a page and falls back to a blank one when that
 * maker is unset.
 */
#include "ui/shell/QBIMMediator.h"

#include "ui/shell/QBBlankDetailViewController.h"
#include "ui/shell/QBBlankListViewController.h"

namespace {

// The installed maker's page, or a blank detail page while none is installed.
template <typename Page>
Page* makeOrBlank(const std::function<Page*(QObject*)>& maker, QObject* owner) {
    if (maker) {
        return maker(owner);
    }
    // This conversion compiles only while the blank detail page implements every interface the
    // template is used with.
    return new QBBlankDetailViewController(owner);
}

}  // namespace

QBIMMediator& QBIMMediator::sharedInstance() {
    static QBIMMediator instance;
    return instance;
}

void QBIMMediator::setMakers(Makers makers) {
    // Replaces the whole set: a maker left empty here drops the one installed before.
    m_makers = std::move(makers);
}

QBIMConversationListPage* QBIMMediator::fetchIMListVC(QObject* owner) const {
    if (m_makers.listPage) {
        return m_makers.listPage(owner);
    }
    // The conversation list has its own blank page, so it does not go through makeOrBlank.
    return new QBBlankListViewController(QBBlankListViewController::Kind::Conversations, owner);
}

QBIMConversationContainerPage* QBIMMediator::fetchIMConversationContainerVC(QObject* owner) const {
    return makeOrBlank(m_makers.containerPage, owner);
}

QBIMNoticeListPage* QBIMMediator::fetchIMNoticeVC(QObject* owner) const {
    return makeOrBlank(m_makers.noticePage, owner);
}

QBIMNoticeDetailPage* QBIMMediator::fetchIMNoticeDetailVC(QObject* owner) const {
    return makeOrBlank(m_makers.noticeDetailPage, owner);
}

QBDiskListPage* QBIMMediator::fetchDiskVC(QObject* owner) const {
    return makeOrBlank(m_makers.diskPage, owner);
}

QBDiskDetailPage* QBIMMediator::fetchDiskDetailVC(QObject* owner) const {
    return makeOrBlank(m_makers.diskDetailPage, owner);
}

QBDiskLogDetailPage* QBIMMediator::fetchDiskLogDetailVC(QObject* owner) const {
    return makeOrBlank(m_makers.diskLogDetailPage, owner);
}
