/*
 * Works out the start address and reload keywords for the current account, then applies them when
 * the view loads. The user manager is read once per load, and the choice itself needs no view.
 */
#include "ui/web/QBMailHomeViewController.h"

#include "accounts/QBUserManager.h"
#include "model/accounts/QBAccount.h"
#include "foundation/QBLog.h"
#include "foundation/QBString.h"

QBMailHomeViewController::QBMailHomeViewController(QBUserManager* userManager, QObject* parent)
    : QBBaseForceWebViewController(parent),
      m_userManager(userManager != nullptr ? userManager : &QBUserManager::sharedManager()) {}

QBMailHomeViewController::Start QBMailHomeViewController::startFor(
    const QBUserManager& userManager) {
    const std::shared_ptr<QBAccount> account = userManager.currentAccount();
    Start start;
    if (QBUserManager::is72Account(account)) {
        start.keywords = kSignOnReloadKeywords;
        QBError error;
        const QString address = userManager.fetchMailUrl(&error);
        // A null address is only logged; the caller still gets the keywords, with an empty start
        // address.
        if (address.isNull()) {
            QB_LOG_WARN("ui", "mail pane: no sign-on address: {}", error.text().toStdString());
        }
        start.url = QUrl(address);
        return start;
    }
    const QString domain = account ? QBString::mailDomain(account->email()) : QString();
    if (domain.isEmpty()) {
        QB_LOG_WARN("ui", "mail pane: the current account has no mail domain");
        return start;
    }
    start.url = QUrl(kPlainMailAddressFormat.arg(domain));
    return start;
}

void QBMailHomeViewController::viewDidLoad() {
    // The base class sets up its view before an address is loaded into it.
    QBBaseForceWebViewController::viewDidLoad();
    const Start start = startFor(*m_userManager);
    setForceReloadKeywords(start.keywords);
    loadUrl(start.url);
}
