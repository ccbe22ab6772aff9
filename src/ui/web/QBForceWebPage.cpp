/*
 * Asks the owner's policy before each navigation, turns requests for new windows into addresses
 * for the owner, and signals when a new main-frame document has been made. That signal is a round
 * trip: the constructor installs a script that logs this page's token, and the console override
 * recognises the token and emits didCommitNavigation.
 */
#include "ui/web/QBForceWebPage.h"

#include <QUuid>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "ui/web/QBNewWindowCatcher.h"

QBForceWebPage::QBForceWebPage(QObject* parent)
    : QWebEnginePage(parent), m_commitToken(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    QWebEngineScript probe;
    probe.setName(QStringLiteral("quillbox-commit-probe"));
    probe.setInjectionPoint(QWebEngineScript::DocumentCreation);
    probe.setWorldId(QWebEngineScript::ApplicationWorld);
    // Otherwise each embedded frame would log the token too, and a frame's load would count as a
    // commit.
    probe.setRunsOnSubFrames(false);
    probe.setSourceCode(QStringLiteral("console.debug('%1');").arg(m_commitToken));
    scripts().insert(probe);
}

bool QBForceWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type,
                                             bool isMainFrame) {
    // Without a policy the base class decides alone; with one, both must agree.
    if (m_policy && !m_policy(url)) {
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

QWebEnginePage* QBForceWebPage::createWindow(WebWindowType type) {
    Q_UNUSED(type);
    // The catcher belongs to this page until it has its address, so a window opened without
    // one goes away with the pane at the latest.
    auto* catcher = new QBNewWindowCatcher(this);
    connect(catcher, &QBNewWindowCatcher::didCatchUrl, this, [this](const QUrl& url) {
        if (m_newWindow) {
            m_newWindow(url);
        }
    });
    return catcher;
}

void QBForceWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                              const QString& message, int lineNumber,
                                              const QString& sourceId) {
    // The match is on the whole text, so ordinary messages still reach the base class.
    if (message == m_commitToken) {
        Q_EMIT didCommitNavigation();
        return;
    }
    QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceId);
}
