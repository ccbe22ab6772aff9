/*
 * Creates the contacts tab's controllers and plugs the create-chat window into its opener; the
 * shared instance holds no state, and each fetch gives a new object to the owner passed in.
 */
#include "ui/contacts/QBContactMediator.h"

#include "ui/contacts/QBContactDetailContainerViewController.h"
#include "ui/contacts/QBContactListContainerViewController.h"
#include "ui/contacts/QBCreateChatWindow.h"
#include "ui/shell/QBCreateChatOpener.h"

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

void QBContactMediator::installCreateChatWindow() const {
    // The lambda captures nothing, so it does not depend on any page staying alive. Each call
    // builds a new window and sets it up with the request before handing it over.
    QBCreateChatOpener::setWindowFactory([](const QBCreateChatRequest& request) -> QDialog* {
        auto* window = new QBCreateChatWindow();
        window->setupWithRequest(request);
        return window;
    });
}
