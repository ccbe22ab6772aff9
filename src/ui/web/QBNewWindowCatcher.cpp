/*
 * Catches the first address from either of two routes, a navigation request or a changed address,
 * and reports it through catchUrl.
 */
#include "ui/web/QBNewWindowCatcher.h"

QBNewWindowCatcher::QBNewWindowCatcher(QObject* parent) : QWebEnginePage(parent) {
    // Some openings reach the page as a changed address without asking first.
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (!url.isEmpty() && url != QUrl(QStringLiteral("about:blank"))) {
            catchUrl(url);
        }
    });
}

bool QBNewWindowCatcher::acceptNavigationRequest(const QUrl& url, NavigationType type,
                                                 bool isMainFrame) {
    Q_UNUSED(type);
    if (isMainFrame && !url.isEmpty()) {
        catchUrl(url);
    }
    return false;
}

void QBNewWindowCatcher::catchUrl(const QUrl& url) {
    if (m_caught) {
        return;
    }
    // Set before the signal, because both routes can fire before the deferred deletion happens.
    m_caught = true;
    Q_EMIT didCatchUrl(url);
    deleteLater();
}
