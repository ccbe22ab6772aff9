#pragma once

#include <QUrl>
#include <QWebEnginePage>

// Stands in for a window a page asked for: it is never shown or loaded; the first address it
// is sent to is reported once, its navigation is refused and the catcher deletes itself.
class QBNewWindowCatcher : public QWebEnginePage {
    Q_OBJECT

public:
    explicit QBNewWindowCatcher(QObject* parent = nullptr);

Q_SIGNALS:
    void didCatchUrl(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    void catchUrl(const QUrl& url);

    bool m_caught = false;
};
