/*
 * Stands in for a conversation or contact list that has no rows: the base class's search bar above
 * a centred grey text. The kind given at construction settles both what is searched and which text
 * is shown. For conversations a picked result opens its conversation; otherwise only people are
 * searched, and the pick is handed to the owner's block.
 */
#include "ui/shell/QBBlankListViewController.h"

#include <QVBoxLayout>

#include "foundation/QBLocalization.h"

QBBlankListViewController::QBBlankListViewController(Kind kind, QObject* parent)
    : QBBlankListViewController(kind, QBSearchEnvironment::forCurrentAccount(), parent) {}

QBBlankListViewController::QBBlankListViewController(Kind kind, QBSearchEnvironment environment,
                                                     QObject* parent)
    : QBBaseSearchViewController(std::move(environment), parent), m_kind(kind) {
    const QPointer<QBBlankListViewController> self(this);
    if (kind == Kind::Conversations) {
        openPickedResultsAsConversations();
    } else {
        setSearchType(kSearchContacts);
        // The owner's block is looked up when a person is picked, not copied here, so it can be
        // set or replaced after construction. Until one is set, a pick only closes the results.
        setSelectedContactBlock([self](const std::shared_ptr<QBContactModel>& contact) {
            if (self && self->m_didSelectedEmplyoeesBlock) {
                self->m_didSelectedEmplyoeesBlock(contact);
            }
        });
    }
}

void QBBlankListViewController::viewDidLoad() {
    // Must come first: the base class creates the vertical layout that is looked up at the end of
    // this method.
    QBBaseSearchViewController::viewDidLoad();
    QWidget* root = view();
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, QColor(0xF5, 0xF6, 0xF7));
    root->setPalette(palette);
    m_textLabel = new QLabel(root);
    // Plain text keeps Qt from reading anything in the localized string as markup.
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setText(QBLocalized(m_kind == Kind::Conversations
                                         ? QStringLiteral("PM_Main_NoConversationList")
                                         : QStringLiteral("PM_Main_NoContactList")));
    m_textLabel->setAlignment(Qt::AlignCenter);
    m_textLabel->setWordWrap(true);
    m_textLabel->setContentsMargins(16, 0, 16, 0);
    QPalette textPalette = m_textLabel->palette();
    textPalette.setColor(QPalette::WindowText, QColor(0x99, 0x9E, 0xA6));
    m_textLabel->setPalette(textPalette);
    if (auto* layout = qobject_cast<QVBoxLayout*>(root->layout())) {
        // Centred in the room below the search bar.
        layout->addStretch(1);
        // The equal stretches share what the label leaves: in a room 500 high, a label of 40 gets
        // 230 above and 230 below.
        layout->addWidget(m_textLabel);
        layout->addStretch(1);
    }
}

// Only passes the conversation on, null included; no selection is kept here, and without a block
// the call has no effect.
void QBBlankListViewController::selectConversation(const ConversationPtr& conversation) {
    if (m_didSelectedConversationBlock) {
        m_didSelectedConversationBlock(conversation);
    }
}

void QBBlankListViewController::setDidSelectedConversationBlock(
    std::function<void(const ConversationPtr&)> block) {
    m_didSelectedConversationBlock = std::move(block);
}

// This list has nothing unread, no departments and no inner tabs: those blocks never run.
void QBBlankListViewController::setDidChangeUnreadCountBlock(std::function<void(qint64)>) {}

// The constructor wires picks to this block only for the contact kind; in a conversation list it
// is stored, but picks go to the conversation opener.
void QBBlankListViewController::setDidSelectedEmplyoeesBlock(
    std::function<void(const std::shared_ptr<QBContactModel>&)> block) {
    m_didSelectedEmplyoeesBlock = std::move(block);
}

void QBBlankListViewController::setDidSelectedBranchBlock(
    std::function<void(const QBBranchInfo&)>) {}

void QBBlankListViewController::setShowBlankPageBlock(std::function<void()>) {}
