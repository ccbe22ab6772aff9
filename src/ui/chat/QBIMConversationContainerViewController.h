#pragma once

#include <QList>
#include <QPointer>

#include <memory>

#include "ui/chat/QBIMChatEnvironment.h"
#include "ui/chat/QBIMChatViewController.h"
#include "ui/kit/QBBaseViewController.h"
#include "ui/shell/QBIMConversationContainerPage.h"

class IMMessageMergeView;
class QBIMConversationInputViewController;
class QBIMConversationTopView;
class QStackedWidget;
class QWidget;

// The chat tab's right-hand pane: the open conversation's title over its chat view, or an
// empty pane while none is open, and under it the input. The chat views of the last
// conversations opened are kept (a chat switched back to shows at once, where it was left); the
// oldest made goes first. One input serves them all. While the chat view is in multi-select mode
// the input's multi-select bar covers the input.
class QBIMConversationContainerViewController : public QBBaseViewController,
                                                public QBIMConversationContainerPage {
    Q_OBJECT

public:
    static constexpr int kKeptChatViews = 20;

    // Over the current account.
    explicit QBIMConversationContainerViewController(QObject* parent = nullptr);
    explicit QBIMConversationContainerViewController(QBIMChatEnvironment environment,
                                                     QObject* parent = nullptr);
    ~QBIMConversationContainerViewController() override;

    QBBaseViewController* pageViewController() override { return this; }
    void setupConversation(const std::shared_ptr<QBIMConversationModel>& conversation) override;

    // The chat view shown; null while none is.
    QBIMChatViewController* currentChatViewController() const { return m_current; }
    const QList<QBIMChatViewController*>& keptChatViewControllers() const { return m_kept; }
    QBIMConversationTopView* topView() const { return m_topView; }
    QBIMConversationInputViewController* inputViewController() const { return m_input; }
    // The multi-select bar (the input's).
    IMMessageMergeView* mergeView() const;

protected:
    QWidget* loadView() override;

private:
    QBIMChatViewController* chatViewControllerFor(
        const std::shared_ptr<QBIMConversationModel>& conversation);

    QBIMChatEnvironment m_environment;
    QBIMConversationTopView* m_topView = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_blank = nullptr;
    QBIMConversationInputViewController* m_input = nullptr;
    QList<QBIMChatViewController*> m_kept;
    QPointer<QBIMChatViewController> m_current;
};
