#include "ui/web/QBBaseForceWebViewController.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>

#include "foundation/QBLog.h"
#include "foundation/QBString.h"
#include "ui/kit/QBIndicator.h"
#include "ui/web/QBForceWebPage.h"

QBBaseForceWebViewController::QBBaseForceWebViewController(QObject* parent)
    : QBBaseViewController(parent),
      m_openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {}

QBBaseForceWebViewController::~QBBaseForceWebViewController() {
    disconnect(m_becomeKeyConnection);
    // Out of the pane the spinner has no parent to delete it.
    if (m_indicator && m_indicator->parentWidget() == nullptr) {
        delete m_indicator.data();
    }
}

void QBBaseForceWebViewController::setOpenUrl(OpenUrl openUrl) {
    m_openUrl = std::move(openUrl);
}

void QBBaseForceWebViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    QWidget* pane = view();
    disconnect(m_becomeKeyConnection);
    m_becomeKeyConnection = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
                                    &QBBaseForceWebViewController::becomeKeyWindow);

    m_indicator = new QBIndicator();
    m_indicator->hide();

    m_webView = new QWebEngineView(pane);
    m_page = new QBForceWebPage(m_webView);
    m_page->setNavigationPolicy([this](const QUrl& url) { return decideNavigation(url); });
    m_page->setNewWindowHandler([this](const QUrl& url) { openExternally(url); });
    connect(m_page, &QBForceWebPage::didCommitNavigation, this,
            &QBBaseForceWebViewController::stopIndicatorAnimation);
    // A load that fails before its page arrives leaves the spinner to us; a finished one whose
    // document never reported itself (scripts off) must not leave it spinning either.
    connect(m_page, &QWebEnginePage::loadFinished, this,
            &QBBaseForceWebViewController::stopIndicatorAnimation);
    m_webView->setPage(m_page);

    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_webView);
    pane->installEventFilter(this);
}

bool QBBaseForceWebViewController::eventFilter(QObject* watched, QEvent* event) {
    if (isViewLoaded() && watched == view()) {
        if (event->type() == QEvent::Show) {
            viewWillAppear();
        } else if (event->type() == QEvent::Resize && isIndicatorShown()) {
            m_indicator->move(view()->rect().center() - m_indicator->rect().center());
        }
    }
    return QBBaseViewController::eventFilter(watched, event);
}

void QBBaseForceWebViewController::viewWillAppear() {
    shouldReloadUrlIfNeed();
}

void QBBaseForceWebViewController::becomeKeyWindow(QWindow* window) {
    if (window == nullptr || !isViewLoaded()) {
        return;
    }
    // Only a pane that is part of a window on screen checks; a pane never shown has no page.
    if (view()->window()->windowHandle() == nullptr) {
        return;
    }
    shouldReloadUrlIfNeed();
}

void QBBaseForceWebViewController::loadUrl(const QUrl& url) {
    m_url = url;
    shouldLoadUrl();
}

QString QBBaseForceWebViewController::matchingKeyword(const QString& address,
                                                      const QStringList& keywords) {
    if (address.isEmpty()) {
        return {};
    }
    for (const QString& keyword : keywords) {
        if (address.contains(keyword, Qt::CaseSensitive)) {
            return keyword;
        }
    }
    return {};
}

void QBBaseForceWebViewController::shouldReloadUrlIfNeed() {
    if (!m_webView) {
        return;
    }
    const QString address = m_webView->url().toString(QUrl::FullyEncoded);
    if (!matchingKeyword(address, m_forceReloadKeywords).isNull()) {
        shouldLoadUrl();
    }
}

void QBBaseForceWebViewController::shouldLoadUrl() {
    view();  // the web view is made with the view
    if (m_url.isEmpty()) {
        // Nothing to load (no start address could be made): the pane stays as it is.
        QB_LOG_WARN("ui", "web pane: no start address to load");
        return;
    }
    startIndicatorAnimation();
    m_webView->load(m_url);
}

bool QBBaseForceWebViewController::isIndicatorShown() const {
    return m_indicator && isViewLoaded() && m_indicator->parentWidget() != nullptr;
}

void QBBaseForceWebViewController::startIndicatorAnimation() {
    QWidget* pane = view();
    if (m_indicator->parentWidget() == pane) {
        return;  // a load while one is still arriving keeps the one spinner
    }
    m_indicator->setParent(pane);
    m_indicator->resize(m_indicator->sizeHint());
    m_indicator->move(pane->rect().center() - m_indicator->rect().center());
    m_indicator->raise();
    m_indicator->show();
    m_indicator->startAnimation();
}

void QBBaseForceWebViewController::stopIndicatorAnimation() {
    if (!m_indicator) {
        return;
    }
    m_indicator->hide();
    m_indicator->setParent(nullptr);
    m_indicator->stopAnimation();
}

bool QBBaseForceWebViewController::isAttachmentUrl(const QUrl& url) {
    const QString decoded = QUrl::fromPercentEncoding(url.toEncoded());
    return decoded.contains(kAttachmentKeyword);
}

bool QBBaseForceWebViewController::decideNavigation(const QUrl& url) {
    if (url.isEmpty() || !isAttachmentUrl(url)) {
        return true;
    }
    openExternally(url);
    return false;
}

void QBBaseForceWebViewController::openExternally(const QUrl& url) {
    if (url.isEmpty()) {
        return;
    }
    if (!QBString::isWebAddress(url)) {
        // Only the scheme: the rest of a sign-on address is a secret.
        QB_LOG_WARN("ui", "web pane: not opening a \"{}\" address outside the application",
                    url.scheme().toStdString());
        return;
    }
    if (!m_openUrl(url)) {
        QB_LOG_WARN("ui", "web pane: the default browser did not take an address");
    }
}
