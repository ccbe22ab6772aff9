#pragma once

#include <QList>
#include <QtGlobal>

#include <functional>
#include <memory>

class QBBaseViewController;
class QWidget;
class QBIMConversationModel;

// What the main window needs of the chat tab's list, whichever page provides it.
class QBIMConversationListPage {
public:
    using ConversationPtr = std::shared_ptr<QBIMConversationModel>;

    virtual ~QBIMConversationListPage() = default;

    virtual QBBaseViewController* pageViewController() = 0;
    // Selects the conversation's row when it is listed; always reports it as chosen.
    virtual void selectConversation(const ConversationPtr& conversation) = 0;
    virtual void setDidSelectedConversationBlock(std::function<void(const ConversationPtr&)> block) = 0;
    // Told the unread total (muted conversations and the open one left out) on every change.
    virtual void setDidChangeUnreadCountBlock(std::function<void(qint64)> block) = 0;
};
