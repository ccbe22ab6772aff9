/*
 * Sets the reload keywords, fetches the account's signed-on OA address and loads it, once the base
 * class has set up its view.
 */
#include "ui/web/QBOAHomeViewController.h"

#include "accounts/QBUserManager.h"
#include "foundation/QBLog.h"

QBOAHomeViewController::QBOAHomeViewController(QBUserManager* userManager, QObject* parent)
    : QBBaseForceWebViewController(parent),
      m_userManager(userManager != nullptr ? userManager : &QBUserManager::sharedManager()) {}

void QBOAHomeViewController::viewDidLoad() {
    QBBaseForceWebViewController::viewDidLoad();
    setForceReloadKeywords(kReloadKeywords);
    QBError error;
    const QString address = m_userManager->fetchOAUrl(&error);
    // A failed fetch is logged and does not stop the load, which then gets an empty address.
    if (address.isNull()) {
        QB_LOG_WARN("ui", "OA pane: no sign-on address: {}", error.text().toStdString());
    }
    loadUrl(QUrl(address));
}
