#pragma once

#include <QObject>

#include <functional>

class QBIMConversationContainerPage;
class QBIMConversationListPage;

// The one place that makes the chat tab's pages. The pages themselves live in the chat layer
// above this one, which installs its makers at start-up; until then (and in tests that do not
// care) the tab shows blank pages.
class QBIMMediator {
public:
    struct Makers {
        // Each makes a new page owned by `owner`.
        std::function<QBIMConversationListPage*(QObject* owner)> listPage;
        std::function<QBIMConversationContainerPage*(QObject* owner)> containerPage;
    };

    static QBIMMediator& sharedInstance();
    // A mediator of its own (tests); the application uses the shared one.
    QBIMMediator() = default;

    // Unset makers fall back to the blank pages.
    void setMakers(Makers makers);

    QBIMConversationListPage* fetchIMListVC(QObject* owner) const;
    QBIMConversationContainerPage* fetchIMConversationContainerVC(QObject* owner) const;

private:
    Makers m_makers;
};
