#pragma once

#include <QLabel>
#include <QPointer>

#include "ui/shell/QBBaseSearchViewController.h"
#include "ui/shell/QBContactListPage.h"
#include "ui/shell/QBIMConversationListPage.h"

// The list pane of a tab whose own list this build does not have: the search bar over a quiet
// line of text. As the chat list, a picked search result opens its conversation and a
// conversation it is asked to select is reported as chosen, so conversations opened from
// anywhere reach the detail pane; it counts nothing unread. As the contacts list, a picked
// person is shown in the detail pane.
class QBBlankListViewController : public QBBaseSearchViewController,
                                  public QBIMConversationListPage,
                                  public QBContactListPage {
    Q_OBJECT

public:
    enum class Kind { Conversations, Contacts };

    // Over the current account's search.
    explicit QBBlankListViewController(Kind kind, QObject* parent = nullptr);
    QBBlankListViewController(Kind kind, QBSearchEnvironment environment,
                              QObject* parent = nullptr);

    QBBaseViewController* pageViewController() override { return this; }
    QLabel* textLabel() const { return m_textLabel; }

    void selectConversation(const ConversationPtr& conversation) override;
    void setDidSelectedConversationBlock(
        std::function<void(const ConversationPtr&)> block) override;
    void setDidChangeUnreadCountBlock(std::function<void(qint64)> block) override;

    void setDidSelectedEmplyoeesBlock(
        std::function<void(const std::shared_ptr<QBContactModel>&)> block) override;
    void setDidSelectedBranchBlock(std::function<void(const QBBranchInfo&)> block) override;
    void setShowBlankPageBlock(std::function<void()> block) override;

protected:
    void viewDidLoad() override;

private:
    Kind m_kind;
    QPointer<QLabel> m_textLabel;
    std::function<void(const ConversationPtr&)> m_didSelectedConversationBlock;
    std::function<void(const std::shared_ptr<QBContactModel>&)> m_didSelectedEmplyoeesBlock;
};
