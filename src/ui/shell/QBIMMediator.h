#pragma once

#include <QObject>

#include <functional>

class QBDiskDetailPage;
class QBDiskListPage;
class QBDiskLogDetailPage;
class QBIMConversationContainerPage;
class QBIMConversationListPage;
class QBIMNoticeDetailPage;
class QBIMNoticeListPage;

// The one place that makes the chat tab's pages and those of the notice and disk modules. The pages
// themselves live in layers above this one, whose makers the application installs at start-up;
// until then (and in tests that do not care) blank pages stand in.
class QBIMMediator {
public:
    struct Makers {
        // Each makes a new page owned by `owner`.
        std::function<QBIMConversationListPage*(QObject* owner)> listPage;
        std::function<QBIMConversationContainerPage*(QObject* owner)> containerPage;
        std::function<QBIMNoticeListPage*(QObject* owner)> noticePage;
        std::function<QBIMNoticeDetailPage*(QObject* owner)> noticeDetailPage;
        std::function<QBDiskListPage*(QObject* owner)> diskPage;
        std::function<QBDiskDetailPage*(QObject* owner)> diskDetailPage;
        std::function<QBDiskLogDetailPage*(QObject* owner)> diskLogDetailPage;
    };

    static QBIMMediator& sharedInstance();
    // A mediator of its own (tests); the application uses the shared one.
    QBIMMediator() = default;

    // Unset makers fall back to the blank pages.
    void setMakers(Makers makers);

    QBIMConversationListPage* fetchIMListVC(QObject* owner) const;
    QBIMConversationContainerPage* fetchIMConversationContainerVC(QObject* owner) const;
    QBIMNoticeListPage* fetchIMNoticeVC(QObject* owner) const;
    QBIMNoticeDetailPage* fetchIMNoticeDetailVC(QObject* owner) const;
    QBDiskListPage* fetchDiskVC(QObject* owner) const;
    QBDiskDetailPage* fetchDiskDetailVC(QObject* owner) const;
    QBDiskLogDetailPage* fetchDiskLogDetailVC(QObject* owner) const;

private:
    Makers m_makers;
};
