#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

#include "im/QBIMSendPermission.h"
#include "ui/cells/IMMessageQuoteView.h"
#include "ui/chat/QBIMChatEnvironment.h"
#include "ui/kit/QBBaseViewController.h"

class IMMessageMergeView;
class QBContactModel;
class QBIMConversationModel;
class QBIMEmojiViewController;
class QBIMGroupMember;
class QBIMGroupModel;
class QBIMInputToolView;
class QBIMMentionMenbersViewController;
class QBIMMessageModel;
class QBIMMessageSender;
class QBInputTextView;
class QBLabel;
class QBScreenCapturer;
class QFileDialog;
class QImage;
class QPushButton;

// The input area under the open chat: the tool bar (emoji, shake, image, file, screenshot), the
// text being written, the Send button, the strip of a quoted message and, in multi-select mode,
// the bar of the forward buttons over all of it. One input serves every conversation: a switch
// keeps the unsent text of the chat left (as plain text) and brings back the one of the chat
// opened. Everything that leaves it goes through the account's message sender, after the one
// permission check every sending path asks.
class QBIMConversationInputViewController : public QBBaseViewController,
                                            public IMMessageQuoteViewDelegate {
    Q_OBJECT

public:
    using Block = std::function<void()>;
    using ContactPtr = std::shared_ptr<QBContactModel>;
    using ConversationPtr = std::shared_ptr<QBIMConversationModel>;

    static constexpr int kMinimumHeight = 144;
    static constexpr int kMaximumHeight = 303;
    static constexpr int kToolBarHeight = 40;
    static constexpr int kSendButtonWidth = 90;
    static constexpr int kSendButtonHeight = 30;
    static constexpr int kSendButtonBottom = 15;
    static constexpr int kSendButtonRight = 10;
    static constexpr int kTextMargin = 10;
    static constexpr int kTextBottom = 5;
    static constexpr int kQuoteLeft = 15;
    static constexpr int kQuoteBottom = 17;
    static constexpr int kQuoteGap = 10;
    // A shake at most this often per conversation.
    static constexpr qint64 kJitterIntervalMs = 10'000;

    static inline const QString kSendKey = QStringLiteral("Send");
    static inline const QString kJitterTooFrequentlyKey = QStringLiteral("JitterTooFrequently");
    static inline const QString kNetworkErrorKey = QStringLiteral("NetworkDisconneted");
    // Said of a file named like a picture that does not read as one: nothing of it goes.
    static inline const QString kPictureUnreadableKey =
        QStringLiteral("PM_IMChat_PictureUnreadable");

    explicit QBIMConversationInputViewController(QBIMChatEnvironment environment,
                                                 QObject* parent = nullptr);
    ~QBIMConversationInputViewController() override;

    // ---- the chat split's calls ----
    // Moves the input to another conversation (null: none).
    void setupConversation(const ConversationPtr& conversation);
    const ConversationPtr& conversation() const { return m_conversation; }
    // Quotes the message in what is sent next.
    void showQuoteMessageView(const std::shared_ptr<QBIMMessageModel>& message);
    void showMergeView();
    // Hides the multi-select bar and tells the chat split (dismissViewBlock).
    void dismissView();
    void setDismissViewBlock(Block block) { m_dismissViewBlock = std::move(block); }
    void setOneForwardBlock(Block block) { m_oneForwardBlock = std::move(block); }
    void setMergeForwardBlock(Block block) { m_mergeForwardBlock = std::move(block); }

    // ---- sending ----
    // Sends what is typed: the text (with its mentions and the pending quote), then each picture
    // in it as a message of its own; the input is emptied.
    void sendMsg();
    void sendBtnClick() { sendMsg(); }
    void sendImage(const QImage& image);
    void senderFileWithUrl(const QUrl& url);
    // The shake of one-to-one chats.
    void sendJitter();
    // How sendFiles sends a file named like a picture.
    enum class Pictures { AsImages, AsFiles };
    // Each file in order, to the chat open now: with AsImages (a drop, the image button) a
    // picture as a picture (when it reads as one) and anything else as a file; with AsFiles
    // (the file button) every one as a file. Pictures are read off the main thread one at a
    // time, each sent before the next is read; the messages keep the order given.
    void sendFiles(const QList<QUrl>& urls, Pictures pictures = Pictures::AsImages);

    static bool localUrlIsImage(const QUrl& url);
    // Nothing to send: no text, or only white space once the line breaks are gone.
    static bool contentIsBlank(const QString& text);
    // Mentions are for groups only.
    bool shouldMentionMember() const;

    // ---- the tool bar's buttons ----
    void emojiClick();
    void jitterClick();
    void imageClick();
    void fileClick();
    void screenshotClick();

    // ---- quote ----
    bool quote() const { return m_quote; }
    const QString& quoteId() const { return m_quoteId; }
    const QString& quoteMessage() const { return m_quoteMessage; }
    int quoteWidth() const;
    bool respondsToQuoteViewClose() const override { return true; }
    void imMessageQuoteViewClose() override;

    // ---- mentions ----
    // The input's "@" callback: opens the member list unless the "@" ends an address.
    void mentionTriggered(int location, int length);
    void insertMentionContact(const ContactPtr& contact);
    // A deletion that touched mentions: those mentions are dropped, their words stay.
    void invalidateUserAttributedRangeAtRange(int location, int length);
    // The entries of the member list for the group: everyone first, then the owner, then the
    // others; the user is left out.
    void reloadData(const std::shared_ptr<QBIMGroupModel>& group);
    const QList<ContactPtr>& members() const { return m_members; }

    // ---- drafts ----
    // The unsent text kept for the conversation (empty when none).
    QString draftFor(const ConversationPtr& conversation) const;

    // ---- parts ----
    QBInputTextView* intputTextView() const { return m_intputTextView; }
    QBIMInputToolView* toolView() const { return m_toolView; }
    QPushButton* sendBtn() const { return m_sendBtn; }
    QBLabel* tipLabel() const { return m_tipLabel; }
    // Made on first use; null before.
    IMMessageQuoteView* quoteView() const { return m_quoteView; }
    // Made with the view; hidden until showMergeView.
    IMMessageMergeView* mergeView() const { return m_mergeView; }
    QBIMEmojiViewController* emojiVC() const;
    QBIMMentionMenbersViewController* mentionVC() const;
    QFileDialog* openPanel() const;
    QBScreenCapturer* screenCapturer() const { return m_screenCapturer; }
    bool isMergeViewShown() const;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewDidLayout() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Verdict = QBIMSendPermission::Verdict;
    using Content = QBIMSendPermission::Content;

    // What the permission check said of a send: go on now, refused (and told), or asking: the
    // group's rights are being learnt and the send waits for them.
    enum class Gate { Pass, Refused, Asking };
    // The one permission check of a send into the conversation, its refusal shown: a sheet for
    // what the account may not do, a HUD for the network and the group. Where the group's
    // rights are not known yet it learns them: with again, then runs again (which asks once
    // more) or, when they cannot be learnt, says so and runs unknown; without again, it says
    // no at once.
    Gate askGate(const ConversationPtr& conversation, Content content, bool askNetwork,
                 std::function<void()> again, std::function<void()> unknown = {},
                 Verdict* refusal = nullptr);
    // askGate for the chat open now; again runs only while that chat is still open.
    bool mayPass(Content content, bool askNetwork, std::function<void()> again = {});
    void showRefusal(Verdict verdict);
    // The action, for running again later while this input lives.
    std::function<void()> retry(void (QBIMConversationInputViewController::*action)());
    void alertNetworkError();
    void showAlert(const QString& key);
    void tellPictureUnreadable(const QString& path);
    std::shared_ptr<QBIMGroupModel> currentGroup() const;
    std::shared_ptr<QBIMMessageSender> sender();
    QString conversationKey(const ConversationPtr& conversation) const;

    void layoutParts();
    void ensureQuoteView();
    void ensureMergeView();
    void closeMentionPopover();
    // Whether the open member list takes that key from the input.
    bool mentionPickerTakesKey(int key);
    void closeEmojiPopover();
    void presentMembers();
    void loadGroupMembers();
    QList<ContactPtr> membersOf(const QList<QBIMGroupMember>& sorted);
    void runOpenPanel(bool imagesOnly);
    void sendImageTo(const QImage& image, const ConversationPtr& conversation);
    void sendFileTo(const QUrl& url, const ConversationPtr& conversation);
    // Sends the waiting attachments up to the next picture, and starts reading that one. Each
    // asks the permission check again just before it leaves: a ban, a dismissal or a right
    // taken may have come while the panel was open or a picture was read.
    void sendWaitingAttachments();
    // Asks the permission check again for a waiting attachment about to leave: send runs when
    // it may go; while its group's rights are learnt the others wait behind it; a refusal drops
    // what it stands against too. Then goes on with the others.
    void leaveIfAllowed(const ConversationPtr& conversation, Content content,
                        const std::function<void()>& send);
    // Drops what waits for the conversation that the refusal also stands against (all of it
    // but for a picture or a file right): the one refusal said why.
    void dropWaitingAttachments(const ConversationPtr& conversation, Verdict refusal);
    void reEditNotice(const QString& content);
    void groupBannedChange(const std::shared_ptr<QBIMGroupModel>& group);
    void applyGroupState();
    // A closed input (dismissed group, or one the user is out of) takes nothing and says why.
    void setClosed(bool closed);
    // Why the shown group takes nothing: it ended, or the user is out of it.
    QString closedTextKey() const;
    void restoreAfterFailedSend(const ConversationPtr& conversation, const QString& text);

    QBIMChatEnvironment m_environment;
    QBInputTextView* m_intputTextView = nullptr;
    QWidget* m_topLine = nullptr;
    QBIMInputToolView* m_toolView = nullptr;
    QPushButton* m_sendBtn = nullptr;
    QBLabel* m_tipLabel = nullptr;
    IMMessageQuoteView* m_quoteView = nullptr;
    IMMessageMergeView* m_mergeView = nullptr;
    QPointer<QBIMEmojiViewController> m_emojiVC;
    QPointer<QBIMMentionMenbersViewController> m_mentionVC;
    QPointer<QFileDialog> m_openPanel;
    QBScreenCapturer* m_screenCapturer = nullptr;
    std::shared_ptr<QBIMMessageSender> m_sender;
    // Chosen or dropped files not sent yet, each with the chat it was meant for.
    struct WaitingAttachment {
        QUrl url;
        bool asImage = false;
        ConversationPtr conversation;
    };
    QList<WaitingAttachment> m_waitingAttachments;
    bool m_readingPicture = false;
    // The first waiting attachment waits for its group's rights to be learnt.
    bool m_askingRights = false;

    ConversationPtr m_conversation;
    QHash<QString, QString> m_draftDict;
    QHash<QString, QDateTime> m_jitterTimeDict;
    // The folder of the last files chosen in the open panel.
    QString m_lastPanelFolder;
    QList<ContactPtr> m_members;
    // The member list was asked for and not closed since: the server's members may show it.
    bool m_mentionWanted = false;
    bool m_quote = false;
    QString m_quoteId;
    QString m_quoteMessage;
    bool m_mergeShown = false;
    bool m_mergeReady = false;
    Block m_dismissViewBlock;
    Block m_oneForwardBlock;
    Block m_mergeForwardBlock;
};
