#pragma once

#include <QStringList>
#include <QUrl>

#include "ui/web/QBBaseForceWebViewController.h"

class QBUserManager;

// The web mail of the current account. Accounts with the company services open it signed on
// and come back to that address from its login and logout pages; others open the plain web
// mail host of their domain.
class QBMailHomeViewController : public QBBaseForceWebViewController {
    Q_OBJECT

public:
    static inline const QStringList kSignOnReloadKeywords{QStringLiteral("/accounts/login"),
                                                          QStringLiteral("logout")};
    static inline const QString kPlainMailAddressFormat = QStringLiteral("http://mail.%1");

    struct Start {
        QStringList keywords;
        QUrl url;  // empty when none can be made
    };

    // The current account and its addresses come from the user manager (the shared one unless
    // given).
    explicit QBMailHomeViewController(QBUserManager* userManager = nullptr,
                                      QObject* parent = nullptr);

    // The keywords and start address for the user manager's current account.
    static Start startFor(const QBUserManager& userManager);

protected:
    void viewDidLoad() override;

private:
    QBUserManager* m_userManager;
};
