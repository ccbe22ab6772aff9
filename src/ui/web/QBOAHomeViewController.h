#pragma once

#include <QStringList>
#include <QUrl>

#include "ui/web/QBBaseForceWebViewController.h"

class QBUserManager;

// The OA site of the current account, signed on. Its start page and its logout page send the
// pane back to the signed-on address.
class QBOAHomeViewController : public QBBaseForceWebViewController {
    Q_OBJECT

public:
    static inline const QStringList kReloadKeywords{QStringLiteral("startpage"),
                                                    QStringLiteral("logout")};

    // The current account and its addresses come from the user manager (the shared one unless
    // given).
    explicit QBOAHomeViewController(QBUserManager* userManager = nullptr,
                                    QObject* parent = nullptr);

protected:
    void viewDidLoad() override;

private:
    QBUserManager* m_userManager;
};
