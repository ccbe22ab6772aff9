#pragma once

#include <QPointer>

#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBLabel.h"
#include "ui/shell/QBContactListPage.h"
#include "ui/shell/QBIMConversationListPage.h"

// The list pane of a tab whose own list this build does not have: a quiet line of text in an
// empty pane. As the chat list it still reports a conversation it is asked to select as
// chosen, so a conversation opened from elsewhere (a search, a notification) reaches the
// detail pane; it counts nothing unread.
class QBBlankListViewController : public QBBaseViewController,
                                  public QBIMConversationListPage,
                                  public QBContactListPage {
    Q_OBJECT

public:
    // The text is a string key.
    explicit QBBlankListViewController(QString textKey, QObject* parent = nullptr);

    QBBaseViewController* pageViewController() override { return this; }
    QBLabel* textLabel() const { return m_textLabel; }

    void selectConversation(const ConversationPtr& conversation) override;
    void setDidSelectedConversationBlock(
        std::function<void(const ConversationPtr&)> block) override;
    void setDidChangeUnreadCountBlock(std::function<void(qint64)> block) override;

    void setDidSelectedEmplyoeesBlock(
        std::function<void(const std::shared_ptr<QBContactModel>&)> block) override;
    void setDidSelectedBranchBlock(std::function<void(const QBBranchInfo&)> block) override;
    void setShowBlankPageBlock(std::function<void()> block) override;

protected:
    QWidget* loadView() override;

private:
    QString m_textKey;
    QPointer<QBLabel> m_textLabel;
    std::function<void(const ConversationPtr&)> m_didSelectedConversationBlock;
    std::function<void(qint64)> m_didChangeUnreadCountBlock;
    std::function<void(const std::shared_ptr<QBContactModel>&)> m_didSelectedEmplyoeesBlock;
    std::function<void(const QBBranchInfo&)> m_didSelectedBranchBlock;
    std::function<void()> m_showBlankPageBlock;
};
