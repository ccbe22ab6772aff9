/*
 * Shows a title bar over an empty white page for whatever conversation, person, department or
 * notice it is given. The setup methods all end in setTitle(), and the title alone decides what is
 * seen: an empty one hides the bar. The conversation is held only while it is the thing shown;
 * setting up anything else lets it go.
 */
#include "ui/shell/QBBlankDetailViewController.h"

#include <QVBoxLayout>

#include "model/contacts/QBBranchInfo.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMPeerModelProtocol.h"
#include "model/im/QBPublicNoticeModel.h"
#include "ui/kit/QBBaseView.h"

namespace {

// A conversation in this state was deleted: it shows nothing.
constexpr quint64 kDeletedState = 1;
constexpr double kTitleFontSize = 15;

}  // namespace

QBBlankDetailViewController::QBBlankDetailViewController(QObject* parent)
    : QBBaseViewController(parent) {}

// The bar starts hidden because there is no title yet; setTitle() brings it up. The stretch below
// takes the remaining height and keeps the bar at the top.
QWidget* QBBlankDetailViewController::loadView() {
    auto* view = new QBBaseView();
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Qt::white);
    view->setPalette(palette);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_topBar = new QBBaseView(view);
    m_topBar->setFixedHeight(kTopBarHeight);
    // The style sheet selects by this name, so the border goes to the bar and not to the label
    // inside it. A QWidget subclass needs WA_StyledBackground to paint a style sheet's background.
    m_topBar->setObjectName(QStringLiteral("topBar"));
    m_topBar->setAttribute(Qt::WA_StyledBackground);
    m_topBar->setStyleSheet(
        QStringLiteral("#topBar { border-bottom: 1px solid #E1E3E6; background: white; }"));
    auto* barLayout = new QVBoxLayout(m_topBar);
    barLayout->setContentsMargins(20, 0, 120, 0);
    m_titleLabel = new QBLabel(m_topBar);
    QFont font = m_titleLabel->font();
    font.setPointSizeF(kTitleFontSize);
    m_titleLabel->setFont(font);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    barLayout->addWidget(m_titleLabel);
    layout->addWidget(m_topBar);
    layout->addStretch(1);
    m_topBar->hide();
    return view;
}

QBLabel* QBBlankDetailViewController::titleLabel() {
    view();
    return m_titleLabel;
}

// Unlike titleLabel(), this does not load the view; before loading, the title is empty.
QString QBBlankDetailViewController::title() const {
    return m_titleLabel ? m_titleLabel->text() : QString();
}

// loadView() makes the label and the bar, so the view must be loaded before either is touched.
void QBBlankDetailViewController::setTitle(const QString& title) {
    view();
    m_titleLabel->setText(title);
    m_topBar->setVisible(!title.isEmpty());
}

void QBBlankDetailViewController::setupConversation(
    const std::shared_ptr<QBIMConversationModel>& conversation) {
    // A null or deleted conversation also releases the one held before, so conversation() returns
    // null on the blank page.
    if (!conversation || conversation->state() == kDeletedState) {
        m_conversation.reset();
        setTitle({});
        return;
    }
    m_conversation = conversation;
    // Without a peer model the title falls back on the peer's id. A peer with an empty name hides
    // the bar, though the conversation is still held.
    const auto& peer = conversation->peer();
    setTitle(peer ? peer->peerName() : conversation->peerId());
}

// A null contact gives the blank page.
void QBBlankDetailViewController::setupWithContact(const std::shared_ptr<QBContactModel>& contact) {
    m_conversation.reset();
    setTitle(contact ? contact->displayName() : QString());
}

void QBBlankDetailViewController::setupWithBranch(const QBBranchInfo& branch) {
    m_conversation.reset();
    setTitle(branch.name());
}

void QBBlankDetailViewController::showBlankPage() {
    m_conversation.reset();
    setTitle({});
}

void QBBlankDetailViewController::setDidSelectedDiskBlock(std::function<void(qint64 row)> block) {
    // A blank page has no rows to choose.
    (void)block;
}

// An empty title here amounts to showBlankPage().
void QBBlankDetailViewController::setTopViewTitle(const QString& title) {
    m_conversation.reset();
    setTitle(title);
}

// The text is dropped; title and conversation stay as they are.
void QBBlankDetailViewController::setContentViewText(const QString& text) {
    (void)text;
}

void QBBlankDetailViewController::setDidSelectedNoticeBlock(
    std::function<void(const NoticePtr&)> block) {
    // A blank page has no notices to choose.
    (void)block;
}

void QBBlankDetailViewController::setupNotice(const std::shared_ptr<QBPublicNoticeModel>& notice) {
    m_conversation.reset();
    setTitle(notice ? notice->subject() : QString());
}

void QBBlankDetailViewController::setBackNotice(std::function<void()> block) {
    // Nothing here goes back.
    (void)block;
}
