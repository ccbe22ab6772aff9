#pragma once

#include <QObject>

class QBContactDetailPage;
class QBContactListContainerViewController;

// Makes the two halves of the contacts tab for the main window: the list container and the
// detail side. Each call makes a new page, owned by `owner`.
class QBContactMediator {
public:
    static QBContactMediator& sharedInstance();

    QBContactListContainerViewController* fetchContactListContainerVC(QObject* owner) const;
    QBContactDetailPage* fetchContactDetailContainerVC(QObject* owner) const;
    // Makes QBCreateChatOpener open the create-chat window (of the current account) for every
    // page that asks.
    void installCreateChatWindow() const;
};
