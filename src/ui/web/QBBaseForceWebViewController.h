#pragma once

#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWebEngineView>

#include <functional>

#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBIndicator.h"
#include "ui/web/QBForceWebPage.h"

class QWindow;

// A pane that shows one web page: it loads its start address, shows a spinner until the page
// starts to arrive, sends attachment downloads and pages that want a new window to the default
// browser, and loads the start address again when the shown page has ended on an address
// holding one of its reload keywords (a login or logout page). That check runs each time the
// pane is shown and each time a window becomes the focused one. Main thread only.
class QBBaseForceWebViewController : public QBBaseViewController {
    Q_OBJECT

public:
    // A requested address holding this word (after percent-decoding) is a download.
    static inline const QString kAttachmentKeyword = QStringLiteral("attachmentServlet");

    // Opens an address in the default browser; true when it was handed over.
    using OpenUrl = std::function<bool(const QUrl& url)>;

    explicit QBBaseForceWebViewController(QObject* parent = nullptr);
    ~QBBaseForceWebViewController() override;

    // The default browser unless set (tests watch what would leave the application).
    void setOpenUrl(OpenUrl openUrl);

    const QStringList& forceReloadKeywords() const { return m_forceReloadKeywords; }
    void setForceReloadKeywords(const QStringList& keywords) { m_forceReloadKeywords = keywords; }
    const QUrl& url() const { return m_url; }
    // Null until the view is loaded.
    QWebEngineView* webView() const { return m_webView; }
    QBIndicator* indicator() const { return m_indicator; }
    bool isIndicatorShown() const;

    // Stores the start address and loads it.
    void loadUrl(const QUrl& url);
    // Loads the start address again when the shown address holds a reload keyword.
    void shouldReloadUrlIfNeed();
    void shouldLoadUrl();
    void startIndicatorAnimation();
    void stopIndicatorAnimation();
    void viewWillAppear();

    // The first keyword the address text holds (plain, case-sensitive); null when none does.
    static QString matchingKeyword(const QString& address, const QStringList& keywords);
    // Whether the address, percent-decoded, names an attachment download.
    static bool isAttachmentUrl(const QUrl& url);

protected:
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void becomeKeyWindow(QWindow* window);
    bool decideNavigation(const QUrl& url);
    void openExternally(const QUrl& url);

    QStringList m_forceReloadKeywords;
    QUrl m_url;
    QPointer<QWebEngineView> m_webView;
    QPointer<QBForceWebPage> m_page;
    QPointer<QBIndicator> m_indicator;
    OpenUrl m_openUrl;
    QMetaObject::Connection m_becomeKeyConnection;
};
