#pragma once

#include <QDialog>
#include <QPointer>
#include <QSize>

#include <memory>

#include "ui/chat/QBIMChatFileActions.h"

class QBIMConversationModel;
class QBIMMergePreviewController;
class QBIMMessageModel;

// The merged-record preview window: a dialog around the record's content, made for every
// opening and deleted when it closes. One shows at a time: opening a record nested in the one
// shown closes this window and opens a new one for it over the same parent.
class QBIMChatMergePreviewWindowController : public QDialog {
    Q_OBJECT

public:
    using Message = std::shared_ptr<QBIMMessageModel>;
    using Conversation = std::shared_ptr<QBIMConversationModel>;
    using Environment = QBIMChatFileActions::Environment;

    static constexpr QSize mainWindowsDefaultSize() { return {450, 390}; }

    explicit QBIMChatMergePreviewWindowController(Environment environment,
                                                  QWidget* parent = nullptr);
    ~QBIMChatMergePreviewWindowController() override;

    // Hands the record and the chat it was shown in to the content.
    void initWithMergeMsg(const Message& mergeMsg, const Conversation& conversation);

    QBIMMergePreviewController* contentViewController() const { return m_content; }

    // Opens the record's window, application-modal and centred over the window of over (also
    // its parent); it is deleted when it closes. Returns the window, or null without a record.
    static QBIMChatMergePreviewWindowController* openWithMergeMsg(const Message& mergeMsg,
                                                                  const Conversation& conversation,
                                                                  Environment environment,
                                                                  QWidget* over);

private:
    void openNested(const Message& record);

    Environment m_environment;
    Conversation m_conversation;
    QPointer<QBIMMergePreviewController> m_content;
};
