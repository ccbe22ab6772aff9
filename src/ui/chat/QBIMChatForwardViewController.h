#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include "im/QBIMSendPermission.h"
#include "ui/chat/QBIMChatEnvironment.h"
#include "ui/chat/QBIMConversationListEnvironment.h"
#include "ui/kit/ExtendedTableViewDelegate.h"
#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBTableViewDataSource.h"

class QBBaseTableView;
class QBBaseView;
class QBHighlightButton;
class QBIMConversationModel;
class QBIMConversationTopView;
class QBIMConversationViewModel;
class QBIMMessageForwarder;
class QBIMMessageModel;
class QBLabel;
class QLabel;

// The content of the forward window: the title bar, the forward-to-contact entry and the
// account's conversations, one 40-point row each. One press on a conversation forwards the
// chosen messages there at once, one by one (oldest first) or as one merged record; the
// window closes when the forward has started. The entry hands the job to the create-chat
// window instead. A refusal (the account may not send there, the record could not be made)
// shows on the picker, which stays open for another choice.
//
// Since a press forwards at once, the rows keep the order they had when the window opened: a
// conversation that changes meanwhile is rebound in its place, a new one comes at the end, and
// a press acts on the conversation its row showed.
//
// Its list is a list-only model: it never hears received messages, notifies, replies or asks
// the server, and it goes with the window.
class QBIMChatForwardViewController : public QBBaseViewController,
                                      public QBTableViewDataSource,
                                      public ExtendedTableViewDelegate {
    Q_OBJECT

public:
    using Message = std::shared_ptr<QBIMMessageModel>;
    using Messages = QList<Message>;
    using ConversationPtr = std::shared_ptr<QBIMConversationModel>;

    // What the picker works with: the chat's account and IM data (its conversations, groups,
    // sender and notification center) and the network watch.
    struct Environment {
        QBIMChatEnvironment chat;
        // The operator's mail domains (people there are always reachable); none: the
        // installed deployment's.
        std::optional<QStringList> operatorDomains;

        static Environment forCurrentAccount();
        // The list model's share of it.
        QBIMConversationListEnvironment listEnvironment() const;
    };

    static constexpr int kTopHeight = 30;
    static constexpr int kEntryTop = 5;
    static constexpr int kEntryInset = 10;
    static constexpr int kEntryHeight = 40;
    static constexpr int kEntryRadius = 4;
    static constexpr int kEntryImageSize = 40;
    static constexpr int kEntryImageRadius = 15;
    static constexpr double kEntryImageLeft = 16.5;
    static constexpr QRgb kEntryTextColor = 0x3E82DC;
    static constexpr QRgb kEntryHoverColor = 0xEFEFEF;
    static constexpr int kListTop = 5;
    static constexpr int kRowHeight = 40;
    static inline const QString kTitleKey = QStringLiteral("PM_FORWARD_ForwardTo");
    static inline const QString kForwardContactKey = QStringLiteral("PM_Main_ForwardContact");
    static inline const QString kForwardContactImage = QStringLiteral("ContactAdd_HL");
    static inline const QString kFailedToSendKey = QStringLiteral("FailedToSend");

    explicit QBIMChatForwardViewController(QObject* parent = nullptr);
    explicit QBIMChatForwardViewController(Environment environment, QObject* parent = nullptr);
    ~QBIMChatForwardViewController() override;

    // The chosen messages (in the order chosen), the forward source (1 one by one, 2 merged)
    // and the peer id of the chat they come from.
    void initWithObject(const Messages& messages, qint64 source, const QString& peerId);

    // The forwarding; true when it went ahead (the window closes, or closes once the merged
    // record is made).
    bool sendMessageToConversation(const ConversationPtr& conversation);
    // The merged forward.
    void getChatHistory(const ConversationPtr& conversation);
    // The forward-to-contact entry: the picker closes and the create-chat window takes the job
    // over the same window.
    void createChatAction();
    void closeCurrentWindow();

    // What the permission check says of forwarding the chosen messages there.
    QBIMSendPermission::Verdict verdictFor(const ConversationPtr& conversation) const;

    const Messages& dataArray() const { return m_dataArray; }
    qint64 sourceFrom() const { return m_sourceFrom; }
    const QString& peerId() const { return m_peerId; }
    const Environment& environment() const { return m_environment; }
    QBIMConversationViewModel* viewModel() const;
    // The rows, in the order the window opened with.
    const QList<ConversationPtr>& conversations() const { return m_conversations; }
    int rowOfConversation(const ConversationPtr& conversation) const;
    QBIMConversationTopView* topView() const;
    QBBaseView* createChatView() const;
    QBHighlightButton* createChatButton() const;
    QBLabel* createChatLabel() const;
    QBBaseTableView* tableView() const;
    // A merged record is being made: presses wait for it.
    bool isWorking() const;

    // ---- the list ----
    int numberOfRowsInTableView(QBBaseTableView* tableView) override;
    int heightOfRow(QBBaseTableView* tableView, int row) override;
    QWidget* viewForRow(QBBaseTableView* tableView, int row) override;
    QBBaseTableRowView* rowViewForRow(QBBaseTableView* tableView, int row) override;
    void tableViewDidClickedRow(QBBaseTableView* tableView, int row) override;
    void tableViewDidRightClickedRow(QBBaseTableView*, int) override {}

Q_SIGNALS:
    // The window should close: the job is done, started or handed on.
    void closeWindow();

protected:
    void viewDidLoad() override;
    void viewDidLayout() override;

private:
    ConversationPtr conversationAtRow(int row) const;
    // Takes the model's changes without moving rows, and rebinds the list.
    void updateRows();
    void layoutContent();
    void setEntryHovered(bool hovered);
    void showError(const QString& text);
    void forwardStarted();
    QBIMMessageForwarder& forwarder();

    Environment m_environment;
    Messages m_dataArray;
    qint64 m_sourceFrom = 0;
    QString m_peerId;
    QPointer<QBIMConversationViewModel> m_viewModel;
    QList<ConversationPtr> m_conversations;
    std::unique_ptr<QBIMMessageForwarder> m_forwarder;
    bool m_forwardStarted = false;

    QPointer<QBIMConversationTopView> m_topView;
    QPointer<QBBaseView> m_createChatView;
    QPointer<QLabel> m_createChatImage;
    QPointer<QBLabel> m_createChatLabel;
    QPointer<QBHighlightButton> m_createChatButton;
    QPointer<QBBaseTableView> m_tableView;
};
