/*
 * Builds the sync-log page: a title bar, a small gap and a text area that takes the remaining
 * height. loadView creates the widgets and viewDidLoad gives them their colours and default title.
 * The setters reach the widgets through getters that ask for the view first, so they can be called
 * before the page has been shown.
 */
#include "ui/disk/QBDiskLogDetailViewController.h"

#include <QVBoxLayout>

#include "foundation/QBLocalization.h"
#include "ui/chat/QBIMConversationTopView.h"
#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBTextView.h"
#include "ui/kit/QBViewExtension.h"

QBDiskLogDetailViewController::QBDiskLogDetailViewController(QObject* parent)
    : QBBaseViewController(parent) {}

QWidget* QBDiskLogDetailViewController::loadView() {
    auto* view = new QBBaseView();
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_topView = new QBIMConversationTopView(view);
    layout->addWidget(m_topView);
    layout->addSpacing(kTextTop);
    m_contentTextView = new QBTextView(view);
    m_contentTextView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Lets the layout shrink the text area freely, so the text doesn't impose a smallest size on
    // the page.
    m_contentTextView->setMinimumSize(0, 0);
    layout->addWidget(m_contentTextView, 1);
    return view;
}

void QBDiskLogDetailViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    QBViewExtension::setBackgroundColor(view(), Qt::white);
    QBViewExtension::setBackgroundColor(m_topView, Qt::white);
    m_topView->backBtn()->hide();
    m_topView->setTitle(QBLocalized(QStringLiteral("PM_Disk_FileSyncLog")));
    // The text colour is set along with the white page background, so it doesn't depend on the
    // platform's palette.
    QPalette palette = m_contentTextView->palette();
    palette.setColor(QPalette::Text, Qt::black);
    m_contentTextView->setPalette(palette);
}

void QBDiskLogDetailViewController::setTopViewTitle(const QString& title) {
    topView()->setTitle(title);
}

// Replaces the whole text; nothing is appended to what was there.
void QBDiskLogDetailViewController::setContentViewText(const QString& text) {
    contentTextView()->setText(text);
}

// view() comes first because m_topView is null before loadView has run; contentTextView() follows
// the same rule.
QBIMConversationTopView* QBDiskLogDetailViewController::topView() {
    view();
    return m_topView;
}

QBTextView* QBDiskLogDetailViewController::contentTextView() {
    view();
    return m_contentTextView;
}

void QBDiskLogDetailViewController::setCurrentViewController(QBBaseViewController* controller) {
    m_currentPage.setCurrent(view(), controller);
}
