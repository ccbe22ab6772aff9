#pragma once

#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

// The page of a web pane: it asks its owner about every navigation, hands each page that wants
// a new window to its owner as an address instead of opening a window, and tells when a new
// document of its main frame has been made, which is when a loading page starts to arrive.
class QBForceWebPage : public QWebEnginePage {
    Q_OBJECT

public:
    // True lets the navigation go on.
    using NavigationPolicy = std::function<bool(const QUrl& url)>;
    using NewWindowHandler = std::function<void(const QUrl& url)>;

    explicit QBForceWebPage(QObject* parent = nullptr);

    void setNavigationPolicy(NavigationPolicy policy) { m_policy = std::move(policy); }
    void setNewWindowHandler(NewWindowHandler handler) { m_newWindow = std::move(handler); }

Q_SIGNALS:
    void didCommitNavigation();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    // Returns a page that never shows: its first navigation names the address the new window
    // was meant for (see QBNewWindowCatcher).
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceId) override;

private:
    NavigationPolicy m_policy;
    NewWindowHandler m_newWindow;
    // Written to the console, from a world of its own the page's scripts cannot reach, by each
    // new main-frame document. Random per page, so a page cannot fake it.
    QString m_commitToken;
};
