#include "ui/contacts/QBContactMediator.h"

#include "ui/contacts/QBContactDetailContainerViewController.h"
#include "ui/contacts/QBContactListContainerViewController.h"

QBContactMediator& QBContactMediator::sharedInstance() {
    static QBContactMediator mediator;
    return mediator;
}

QBContactListContainerViewController* QBContactMediator::fetchContactListContainerVC(
    QObject* owner) const {
    return new QBContactListContainerViewController(owner);
}

QBContactDetailPage* QBContactMediator::fetchContactDetailContainerVC(QObject* owner) const {
    return new QBContactDetailContainerViewController(owner);
}
