#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "foundation/QBError.h"
#include "im/QBIMClientDelegate.h"
#include "im/QBIMMessageManager.h"
#include "im/QBIMMsgData.h"

class QBAccount;
class QBContactModel;
class QBFAliyunClient;
class QBImageCache;
class QBIMClient;
class QBIMCommandModel;
class QBIMConversationManager;
class QBIMConversationModel;
class QBIMFileModel;
class QBIMFileTransfer;
class QBIMImageModel;
class QBIMMessageModel;
class QBIMSystemModel;
class QBNotificationCenter;

// What a sender works with besides its account's managers. Null fields mean the process's own;
// a second engine in the process gives all of them.
struct QBIMMessageSenderDependencies {
    // The connection to publish on; must outlive the sender.
    QBIMClient* client = nullptr;
    // File uploads; must outlive the sender.
    QBIMFileTransfer* fileTransfer = nullptr;
    // Image uploads. Null: a client on the deployment's object-storage settings.
    std::shared_ptr<QBFAliyunClient> aliyunClient;
    // Where a just-sent picture is put so the sender's own cells show it; must outlive the sender.
    QBImageCache* imageCache = nullptr;
    // Where stored sends are announced; must outlive the sender.
    QBNotificationCenter* notifications = nullptr;
};

// Publishes everything one account sends over MQTT: chat messages of every type (stored and
// announced before they go out), resends, forwards, recalls, merged records, group commands and
// the account's system messages.
//
// A chat message is stored as sending (1), then published at QoS 1; the broker's
// acknowledgement marks it sent (0), no acknowledgement within timeout() marks it failed (2),
// and an acknowledgement that comes later still marks it sent. A publish the client refuses or
// drops for good fails at once. Nothing is retried on its own: the user resends.
//
// A group message is sent only once it came back from the group's topic (groupEchoArrived):
// the broker acknowledges a publish it then drops (a member the server removed, a dismissed
// group), so the acknowledgement alone says nothing about the members. No echo within
// timeout() marks it failed (kNotDeliveredText); an echo that comes later still marks it sent.
//
// Every account's sender hears every acknowledgement of the one connection; only the sender
// that waits on a packet id acts on it. Packet ids wrap and are shared by the accounts, so a
// late acknowledgement is applied only to the failed message of this run that was published
// under that id while the client still had it in flight, and written by its row id.
//
// Threads: send operations are called on the main thread and return the model at once; every
// callback (success or failure, exactly one of them, once) runs on the main thread.
// Acknowledgements, time-outs and upload completions are handled there too. The pending table
// is guarded by its own lock, which is held while the client assigns a packet id, so an
// acknowledgement can never arrive before its entry.
class QBIMMessageSender : public QBIMClientDelegate,
                          public std::enable_shared_from_this<QBIMMessageSender> {
public:
    using MessagePtr = std::shared_ptr<QBIMMessageModel>;
    using ConversationPtr = std::shared_ptr<QBIMConversationModel>;
    using Success = std::function<void()>;
    using Failure = std::function<void(const QBError&)>;
    // The packet id (-1 when none was given) and a null error on success.
    using Completion = std::function<void(qint64 packetId, const QBError& error)>;
    using Dependencies = QBIMMessageSenderDependencies;

    static constexpr std::chrono::milliseconds kDefaultTimeout{20000};
    static inline const QString kTimeoutDomain = QStringLiteral("com.72.quillbox.mqtt");
    static constexpr int kTimeoutCode = 0;
    static inline const QString kTimeoutText = QStringLiteral("Send message time out");

    // Errors of this sender, in the message manager's domain.
    static inline const QString kErrorDomain = QBIMMessageManager::kErrorDomain;
    static constexpr int kNoLocalImageCode = 0;
    static constexpr int kNoTopicCode = 5;
    static constexpr int kUnsafeAddressCode = 6;
    static constexpr int kNoImageCode = 7;
    static constexpr int kSenderGoneCode = 8;
    static constexpr int kNotRecallableCode = 9;
    static constexpr int kNotResendableCode = 10;
    static constexpr int kNotDeliveredCode = 11;
    static inline const QString kNoLocalImageText =
        QStringLiteral("No local image found for forwarding");
    static inline const QString kNoTopicText =
        QStringLiteral("Messages cannot be sent to this conversation");
    static inline const QString kUnsafeAddressText =
        QStringLiteral("The address cannot be used to send messages");
    static inline const QString kNoImageText = QStringLiteral("The picture cannot be encoded");
    static inline const QString kSenderGoneText =
        QStringLiteral("The account is no longer sending");
    static inline const QString kNotRecallableText =
        QStringLiteral("Only one's own sent message can be recalled, within two minutes");
    static inline const QString kNotResendableText =
        QStringLiteral("Only one's own message that did not go out can be sent again");
    static inline const QString kNotDeliveredText =
        QStringLiteral("The group did not get the message");

    // One's own message can be recalled this long after it was sent.
    static constexpr double kRecallSeconds = 120;

    static inline const QString kPictureNameFormat = QStringLiteral("%1_picture.jpg");
    static constexpr double kPictureJpegQuality = 0.9;
    static inline const QString kHelloPlatform = QStringLiteral("mac");
    static inline const QString kHelloLanguage = QStringLiteral("zh");
    // Keys of the dictionary of sendMergeMessage.
    static inline const QString kMergeSummaryKey = QStringLiteral("s");
    static inline const QString kMergeHistoryIdKey = QStringLiteral("hid");
    static inline const QString kMergeChatKeyKey = QStringLiteral("cid");
    static inline const QString kMergeExpireKey = QStringLiteral("ex");

    // A sender for the account, listening on its client. Rows the account left sending in an
    // earlier run are marked failed here.
    static std::shared_ptr<QBIMMessageSender> initWithAccount(
        std::shared_ptr<QBAccount> account, QBIMMessageManager messageMgr,
        std::shared_ptr<QBIMConversationManager> conversationMgr, Dependencies dependencies = {});
    ~QBIMMessageSender() override;

    QBIMMessageSender(const QBIMMessageSender&) = delete;
    QBIMMessageSender& operator=(const QBIMMessageSender&) = delete;

    // ---- local tip lines, never published ----
    MessagePtr sendFakeMessageWithText(const QString& text, const ConversationPtr& toConversation);
    MessagePtr sendFakeMessageWithText(const QString& text, const QString& from,
                                       const ConversationPtr& conversation, quint64 messageType);

    // ---- commands and system messages: published only ----
    void sendCommand(const std::shared_ptr<QBIMCommandModel>& command, const QString& toTopic,
                     Success success, Failure failure);
    // On the account's own system topic.
    void sendSysCommand(std::shared_ptr<QBIMSystemModel> model, Success success, Failure failure);

    // ---- chat messages: stored, announced, published ----
    // messageId: the line's id; a new one when empty.
    MessagePtr sendNotice(const QString& text, const ConversationPtr& toConversation,
                          Success success, Failure failure, const QString& messageId = {});
    MessagePtr sendText(const QString& text, const ConversationPtr& toConversation, Success success,
                        Failure failure);
    MessagePtr sendText(const QString& text,
                        const QList<std::shared_ptr<QBContactModel>>& mentionMembers,
                        const ConversationPtr& toConversation, Success success, Failure failure);
    // quoteId and quoteMessage may be null; the quoted text is stored once the broker has it.
    MessagePtr sendText(const QString& text,
                        const QList<std::shared_ptr<QBContactModel>>& mentionMembers,
                        const QString& QuoteId, const QString& QuoteMessage,
                        const ConversationPtr& toConversation, Success success, Failure failure);
    // Uploads the picture (JPEG), then publishes.
    MessagePtr sendImage(const QImage& image, const ConversationPtr& toConversation,
                         Success success, Failure failure);
    // Uploads the file, then publishes.
    MessagePtr sendFileWithPath(const QString& path, const ConversationPtr& toConversation,
                                Success success, Failure failure);
    // name: the message id followed by ".amr".
    MessagePtr sendVoiceWithData(const QByteArray& data, double seconds, const QString& name,
                                 const ConversationPtr& toConversation, Success success,
                                 Failure failure);
    MessagePtr sendJitterToConversation(const ConversationPtr& conversation, Success success,
                                        Failure failure);

    // ---- forwards and resends; null (and no callback) for types that cannot be ----
    MessagePtr forwardMessage(const MessagePtr& message, const ConversationPtr& toConversation,
                              Success success, Failure failure);
    // A sent image goes out again under its object key without an upload; an unsent one is
    // uploaded again from the image cache (the result is then null; the new model comes later).
    MessagePtr forwardImageMessage(const std::shared_ptr<QBIMImageModel>& message,
                                   const ConversationPtr& toConversation, Success success,
                                   Failure failure);
    void resendFileMessage(const std::shared_ptr<QBIMFileModel>& message,
                           const ConversationPtr& toConversation, Success success, Failure failure);
    MessagePtr forwardFileMessage(const std::shared_ptr<QBIMFileModel>& message,
                                  const ConversationPtr& toConversation, Success success,
                                  Failure failure);
    // One's own message, sent, and younger than kRecallSeconds (a time in the future counts as
    // young: the clocks of two machines differ).
    static bool canRecall(const QBIMMessageModel& message, double nowSeconds);
    // Published only: its effect shows when the broker delivers it back. Refused (nothing
    // published) unless canRecall holds now and the message is this account's.
    void recallMessage(const MessagePtr& message, const ConversationPtr& toConversation,
                       Success success, Failure failure);
    // One's own message that did not go out: failed, or a file whose upload failed or was
    // stopped.
    static bool canResend(const QBIMMessageModel& message);
    // Refused (nothing sent) unless canResend holds and the message is this account's.
    MessagePtr resendMessage(const MessagePtr& message, const ConversationPtr& toConversation,
                             Success success, Failure failure);
    // Published only.
    void sendHelloMessageWithEmail(const QString& email, const ConversationPtr& toConversation,
                                   Success success, Failure failure);
    // dictionary: "s" summary, "hid" history id, "cid" chat key, "ex" expiry.
    MessagePtr sendMergeMessage(const QVariantMap& dictionary,
                                const ConversationPtr& toConversation, Success success,
                                Failure failure);
    MessagePtr sendOneMessage(const MessagePtr& message, const ConversationPtr& toConversation,
                              Success success, Failure failure);

    // ---- publishing ----
    // Publishes a built model (already stored, or never stored: recall, hello).
    void sendMessage(const MessagePtr& model, const ConversationPtr& toConversation,
                     Success success, Failure failure);
    // Publishes the bytes; with a completion, it waits for the acknowledgement until timeout().
    // Returns the packet id, or -1 when the client refused (the completion then gets its error).
    qint64 sendMessageData(QBIMMsgData& data, const QString& toTopic, Completion completion);
    // Takes the pending entry of the packet id out of the table.
    Completion getHandlerWithMsgId(qint64 msgId);

    // A group message of this account came back from the group's topic (any thread): the
    // group has it. A message waiting for it is sent; so is one that timed out in this run.
    void groupEchoArrived(const QString& messageId);

    // ---- client listener (main thread) ----
    void imclientMessageDelevied(QBIMClient& client, quint16 packetId) override;
    void imclientMessageFailed(QBIMClient& client, quint16 packetId, const QBError& error) override;

    static QBError timeoutError();
    static QBIMMsgData msgDataWithDictionary(const QJsonObject& dictionary);
    // Bytes of the file; 0 when it cannot be read.
    static quint64 fileSizeWithPath(const QString& path);

    std::chrono::milliseconds timeout() const;
    void setTimeout(std::chrono::milliseconds timeout);
    // Failed messages of this run that a late acknowledgement can still mark sent (main thread).
    QHash<quint16, MessagePtr> failureMessages() const { return m_failureMessages; }
    // Packet ids that wait for their acknowledgement.
    QList<quint16> pendingPacketIds() const;
    const QBIMMessageManager& messageMgr() const { return m_messageMgr; }
    const std::shared_ptr<QBIMConversationManager>& conversationMgr() const {
        return m_conversationMgr;
    }
    const std::shared_ptr<QBAccount>& account() const { return m_account; }
    const std::shared_ptr<QBFAliyunClient>& aliyunClient() const { return m_aliyunClient; }
    QBIMClient& client() const { return m_client; }

private:
    struct Pending {
        Completion completion;
        quint64 serial = 0;
    };
    // A group message waiting for its echo.
    struct EchoWait {
        MessagePtr model;
        Success success;
        Failure failure;
        quint64 serial = 0;
    };

    QBIMMessageSender(std::shared_ptr<QBAccount> account, QBIMMessageManager messageMgr,
                      std::shared_ptr<QBIMConversationManager> conversationMgr,
                      Dependencies dependencies);

    QString ownAddress() const;
    // canResend, and the message is this account's.
    bool isOwnToResend(const QBIMMessageModel& message) const;
    // The topic chat messages to the conversation go to; null with error set when none.
    QString topicForConversation(const QBIMConversationModel* conversation, QBError* error) const;
    // Fills the common fields, applies the model to its conversation, stores and announces it.
    void storeMessage(const MessagePtr& model, const ConversationPtr& conversation, quint64 state);
    // Stores, announces and publishes a new chat message; null (with the failure called) when
    // the conversation cannot be sent to.
    MessagePtr storeAndSend(const MessagePtr& model, const ConversationPtr& conversation,
                            Success success, Failure failure);
    // The message failed before it was published: state 2, row written, failure later.
    void failMessage(const MessagePtr& model, const QBError& error, Failure failure);
    // What an upload's end runs (on any thread): the publish, or the failure, on the main thread.
    static std::function<void(const QBError&)> afterUpload(std::weak_ptr<QBIMMessageSender> weak,
                                                           MessagePtr model,
                                                           ConversationPtr conversation,
                                                           Success success, Failure failure);
    void publishAfterUpload(const MessagePtr& model, const ConversationPtr& conversation,
                            const QBError& uploadError, Success success, Failure failure);
    void uploadFileAndSend(const std::shared_ptr<QBIMFileModel>& model,
                           const ConversationPtr& conversation, Success success, Failure failure);
    void post(const MessagePtr& model) const;
    // The time of a message sent now, in whole milliseconds and later than any sent before
    // from this sender: receivers order by time, so a burst (forwarding one by one) keeps its
    // order however a log lists messages of one millisecond.
    double nextSendTime();
    void startTimer(quint16 packetId, quint64 serial);
    // Takes the entry only when it is still the one the timer was started for.
    Completion takeHandler(quint16 packetId, std::optional<quint64> serial);
    // A stored message to a group: sent once its echo comes back.
    static bool awaitsEcho(const QBIMMessageModel& model, const QBIMConversationModel& conversation);
    // Publishes a group message and waits for its echo (main thread).
    void sendAwaitingEcho(const MessagePtr& model, const QString& topic, Success success,
                          Failure failure);
    // Ends the message's wait: sent on a null error, else failed. serial: only when the wait is
    // still the one started under it (a resend waits again under the same id).
    void endEchoWait(const QString& messageId, std::optional<quint64> serial,
                     const QBError& error);
    // Writes a message that went out: state 0 and its quoted text.
    void storeSent(const QBIMMessageModel& model);

    const std::shared_ptr<QBAccount> m_account;
    QBIMMessageManager m_messageMgr;
    const std::shared_ptr<QBIMConversationManager> m_conversationMgr;
    QBIMClient& m_client;
    QBIMFileTransfer& m_fileTransfer;
    std::shared_ptr<QBFAliyunClient> m_aliyunClient;
    QBImageCache& m_imageCache;
    QBNotificationCenter& m_notifications;

    std::atomic<qint64> m_lastSendMs{0};
    mutable std::mutex m_handlersMutex;
    QHash<quint16, Pending> m_handlers;
    quint64 m_nextSerial = 0;
    std::chrono::milliseconds m_timeout = kDefaultTimeout;

    // Main thread only.
    QHash<quint16, MessagePtr> m_failureMessages;
    // Group messages waiting for their echo, by message id, and those of this run that failed
    // without it (a late echo still marks them sent).
    QHash<QString, EchoWait> m_echoWaits;
    QHash<QString, MessagePtr> m_echoMissed;
    quint64 m_nextEchoSerial = 0;
};
