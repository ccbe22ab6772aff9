#pragma once

#include <QList>

#include <memory>

class QBBaseViewController;
class QBIMConversationModel;
class QWidget;

// What the main window needs of the chat tab's detail side.
class QBIMConversationContainerPage {
public:
    virtual ~QBIMConversationContainerPage() = default;

    virtual QBBaseViewController* pageViewController() = 0;
    // Shows the conversation; null (or a deleted one) shows nothing.
    virtual void setupConversation(const std::shared_ptr<QBIMConversationModel>& conversation) = 0;
};
