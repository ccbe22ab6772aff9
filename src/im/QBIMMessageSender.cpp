/*
 * Turns chat content into stored rows and broker publishes, and keeps each model's state in step
 * with what became of it. A chat send is written as Sending and posted to observers, then
 * published; pictures and files are uploaded between those steps. A publish parks its completion
 * under its packet id until an acknowledgement, a refusal or a timer takes it. Stored group
 * messages wait instead for their own echo, under their message id. The completion map has a lock;
 * the echo and late-acknowledgement maps have none and belong to the main thread. Recalls, hellos
 * and commands are published without a row.
 */
#include "im/QBIMMessageSender.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "foundation/QBCallbackUtils.h"
#include "foundation/QBClock.h"
#include "foundation/QBDate.h"
#include "foundation/QBDeployment.h"
#include "foundation/QBImage.h"
#include "foundation/QBImageCache.h"
#include "foundation/QBLog.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBNotificationCenter.h"
#include "foundation/QBString.h"
#include "foundation/QBUDID.h"
#include "im/QBIMChatFileManager.h"
#include "im/QBIMClient.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMFileTransfer.h"
#include "im/QBIMNotifications.h"
#include "im/QBIMTopicManager.h"
#include "model/im/QBIMCommandModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMFileModel.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMHelloModel.h"
#include "model/im/QBIMImageModel.h"
#include "model/im/QBIMJitterModel.h"
#include "model/im/QBIMMergeModel.h"
#include "model/im/QBIMRecallModel.h"
#include "model/im/QBIMSystemModel.h"
#include "model/im/QBIMTextModel.h"
#include "model/im/QBIMTipsModel.h"
#include "model/im/QBIMVoiceModel.h"
#include "server/QBFAliyunClient.h"
#include "server/QBFUploadFileRequest.h"
#include "server/QBObjectStoreSettings.h"

namespace {

// The text goes in twice, as the error's own text and under kTextKey in its details, so a reader
// of either finds the same wording.
QBError senderError(int code, const QString& text) {
    return QBError(QBIMMessageSender::kErrorDomain, code, text, {{QBError::kTextKey, text}});
}

// Also the answer to a null model or command, not just to an id that fails the UUID check, so the
// code alone does not tell a caller which of the two happened.
QBError invalidMessageIdError() {
    return senderError(QBIMMessageManager::kInvalidMessageIdCode,
                       QBIMMessageManager::kInvalidMessageIdText);
}

// Null counts as unsendable, so callers may pass conversation.get() unchecked and dereference it
// once this has returned true.
bool canSendTo(const QBIMConversationModel* conversation) {
    return conversation && (conversation->type() == QBIMConversationType::Single ||
                            conversation->type() == QBIMConversationType::Group);
}

// An upload's error; a failed task always carries one.
QBError uploadError(bool faulted, QBError error) {
    // publishAfterUpload reads a null error as a finished upload. A faulted task without an error
    // would therefore be published although its object never reached the store, so one is made up
    // here.
    if (faulted && error.isNull()) {
        return QBError(QBFAliyunClient::kErrorDomain, 0, QStringLiteral("The upload failed"));
    }
    return error;
}

// A completion that only reports: the failure with the error, else the success.
QBIMMessageSender::Completion plainCompletion(QBIMMessageSender::Success success,
                                              QBIMMessageSender::Failure failure) {
    // Touches neither a model nor a row, which is enough for commands: they are never stored and
    // have no state to keep. The packet id is ignored, and either callback may be empty.
    return
        [success = std::move(success), failure = std::move(failure)](qint64, const QBError& error) {
            if (!error.isNull()) {
                if (failure) {
                    failure(error);
                }
            } else if (success) {
                success();
            }
        };
}

}  // namespace

// ------------------------------------------------------------------------------- lifecycle

std::shared_ptr<QBIMMessageSender> QBIMMessageSender::initWithAccount(
    std::shared_ptr<QBAccount> account, QBIMMessageManager messageMgr,
    std::shared_ptr<QBIMConversationManager> conversationMgr, Dependencies dependencies) {
    // The object must be owned by a shared_ptr before it is registered or sends anything. The
    // timers and completions take weak_from_this(), which is empty until then, and would find no
    // sender to return to. For the same reason the registration happens here and not in the
    // constructor.
    std::shared_ptr<QBIMMessageSender> sender(
        new QBIMMessageSender(std::move(account), std::move(messageMgr), std::move(conversationMgr),
                              std::move(dependencies)));
    // The client holds its listeners weakly, so it never keeps the sender alive.
    sender->m_client.addDelegate(sender);
    return sender;
}

// Each dependency left null falls back to the process's shared one, or, for the object store, to a
// client built from the deployment settings. A client passed in must outlive the sender, whose
// destructor still calls it. Failing the rows left sending belongs at this point, before this
// sender has stored one of its own; run later, it would also fail messages that are still on their
// way.
QBIMMessageSender::QBIMMessageSender(std::shared_ptr<QBAccount> account,
                                     QBIMMessageManager messageMgr,
                                     std::shared_ptr<QBIMConversationManager> conversationMgr,
                                     Dependencies dependencies)
    : m_account(std::move(account)),
      m_messageMgr(std::move(messageMgr)),
      m_conversationMgr(std::move(conversationMgr)),
      m_client(dependencies.client ? *dependencies.client : QBIMClient::shared()),
      m_fileTransfer(dependencies.fileTransfer ? *dependencies.fileTransfer
                                               : QBIMFileTransfer::shared()),
      m_aliyunClient(dependencies.aliyunClient),
      m_imageCache(dependencies.imageCache ? *dependencies.imageCache : QBImageCache::shared()),
      m_notifications(dependencies.notifications ? *dependencies.notifications
                                                 : QBNotificationCenter::shared()) {
    if (!m_aliyunClient) {
        m_aliyunClient = std::make_shared<QBFAliyunClient>(
            QBObjectStoreSettings::fromDeployment(QBDeployment::shared()));
    }
    // The client's store of unacknowledged publishes died with the last run: nothing will
    // acknowledge what that run left sending.
    m_messageMgr.failSendingMessages();
}

// Weak references to this object have already expired when the destructor runs, so the
// registration is taken out by address.
QBIMMessageSender::~QBIMMessageSender() {
    m_client.removeDelegate(this);
}

// Takes the lock of the handler map, so it is to be called outside that lock, as startTimer does
// after sendMessageData has left its locked block.
std::chrono::milliseconds QBIMMessageSender::timeout() const {
    std::lock_guard lock(m_handlersMutex);
    return m_timeout;
}

// Applies to waits that start from now on; a timer already running keeps the length it was started
// with.
void QBIMMessageSender::setTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(m_handlersMutex);
    m_timeout = timeout;
}

// A snapshot: an id in it may be settled by the time the caller looks. Publishes sent without a
// completion do not appear.
QList<quint16> QBIMMessageSender::pendingPacketIds() const {
    std::lock_guard lock(m_handlersMutex);
    return m_handlers.keys();
}

QString QBIMMessageSender::ownAddress() const {
    return m_account ? m_account->email() : QString();
}

// ---------------------------------------------------------------------------------- helpers

QString QBIMMessageSender::topicForConversation(const QBIMConversationModel* conversation,
                                                QBError* error) const {
    // The returned topic is empty exactly when *error has been set, and callers test the topic,
    // not the error. The error pointer must not be null.
    if (!canSendTo(conversation)) {
        *error = senderError(kNoTopicCode, kNoTopicText);
        return QString();
    }
    // A group's topic comes from the group's id alone, a single chat's from both addresses. An
    // empty answer from the topic manager means that no topic can be built from these addresses,
    // and it is reported as an unsafe address.
    const QString peer = conversation->peerId();
    const QString topic = conversation->type() == QBIMConversationType::Group
                              ? QBIMTopicManager::groupChatTopic(peer)
                              : QBIMTopicManager::chatTopic(ownAddress(), peer);
    if (topic.isEmpty()) {
        *error = senderError(kUnsafeAddressCode, kUnsafeAddressText);
    }
    return topic;
}

// QVariant keeps the static type it was made from, so the cast to the base type decides what
// observers must ask for; without it they would have to unpack a different pointer type for
// messages sent from here.
void QBIMMessageSender::post(const MessagePtr& model) const {
    // Posted as the receive path posts its models, so observers read both alike.
    m_notifications.post(QBIMNotifications::kReceiveMessage,
                         QVariant::fromValue(std::static_pointer_cast<QBIMDataModel>(model)));
}

// Fills in what the row and the later JSON both need, so it must run before either is made. The
// conversation is updated first, then the row is inserted, and observers are told last, when the
// row can already be looked up. From here on a uid above 0 is what the other methods take as the
// sign that a model has a row.
void QBIMMessageSender::storeMessage(const MessagePtr& model, const ConversationPtr& conversation,
                                     quint64 state) {
    // A sender set by the caller stays, which lets a local tip line carry another author.
    if (model->from().isEmpty()) {
        model->setFrom(ownAddress());
    }
    model->setConversationType(conversation->type());
    model->setTo(conversation->peerId());
    // The time is taken at the moment of storing, so messages sort in the order they were stored,
    // whatever their content took to prepare.
    model->setTime(nextSendTime());
    model->setState(state);
    model->setIsSender(true);
    if (m_conversationMgr) {
        m_conversationMgr->updateConversation(conversation, model);
    }
    m_messageMgr.insertMessage(*model);
    post(model);
}

QBIMMessageSender::MessagePtr QBIMMessageSender::storeAndSend(const MessagePtr& model,
                                                              const ConversationPtr& conversation,
                                                              Success success, Failure failure) {
    // Refused before anything is stored, so no row or notification appears for a message that has
    // nowhere to go. The caller gets null as well as the failure.
    if (!canSendTo(conversation.get())) {
        QBCallbackUtils::reportErrorOnMainThread(std::move(failure),
                                                 senderError(kNoTopicCode, kNoTopicText));
        return nullptr;
    }
    // Storing comes first because sendMessage goes by the uid: a group model without one would not
    // wait for its echo, and the completion would have no row to write the result to.
    storeMessage(model, conversation, QBIMMessageState::Sending);
    sendMessage(model, conversation, std::move(success), std::move(failure));
    return model;
}

// Gives strictly rising times in milliseconds, even for two sends in one millisecond or after the
// clock was set back. With the last time at 5000, a clock at 5000 gives 5001, a clock at 4000 also
// gives 5001, and a clock at 7000 gives 7000. When another thread got in first, the exchange
// reloads last and the loop works out a new value from it.
double QBIMMessageSender::nextSendTime() {
    const auto now = static_cast<qint64>(std::llround(QBDate::now() * 1000.0));
    qint64 last = m_lastSendMs.load();
    qint64 next = 0;
    do {
        next = std::max(now, last + 1);
    } while (!m_lastSendMs.compare_exchange_weak(last, next));
    return static_cast<double>(next) / 1000.0;
}

// For failures found before a publish was tried. Recalls and hellos come through here too and have
// no row, hence the uid test.
void QBIMMessageSender::failMessage(const MessagePtr& model, const QBError& error,
                                    Failure failure) {
    model->setState(QBIMMessageState::Failed);
    if (model->uid() > 0) {
        m_messageMgr.updateMessage(*model);
    }
    QBCallbackUtils::reportErrorOnMainThread(std::move(failure), error);
}

std::function<void(const QBError&)> QBIMMessageSender::afterUpload(
    std::weak_ptr<QBIMMessageSender> weak, MessagePtr model, ConversationPtr conversation,
    Success success, Failure failure) {
    // The upload holds the sender weakly, so a long transfer does not keep it alive, but holds the
    // model and conversation strongly, since the publish still needs them. A null error in the
    // returned function means the upload succeeded.
    return
        [weak = std::move(weak), model = std::move(model), conversation = std::move(conversation),
         success = std::move(success), failure = std::move(failure)](const QBError& error) {
            // Uploads end on the store's threads; models and rows belong to the main one.
            QBMainThread::runOnMain([weak, model, conversation, success, failure, error] {
                if (const auto self = weak.lock()) {
                    self->publishAfterUpload(model, conversation, error, success, failure);
                    return;
                }
                // Without a sender only the model in memory is marked. The row still says sending
                // and is turned to failed when the next sender for the account is made.
                model->setState(QBIMMessageState::Failed);
                if (failure) {
                    failure(senderError(kSenderGoneCode, kSenderGoneText));
                }
            });
        };
}

// Main thread.
void QBIMMessageSender::publishAfterUpload(const MessagePtr& model,
                                           const ConversationPtr& conversation,
                                           const QBError& uploadError, Success success,
                                           Failure failure) {
    // The callbacks move on into sendMessage, so success is reported once the message itself went
    // out, not when the upload ended. The JSON is built there as well, after the upload, and so
    // carries the values the upload filled in.
    if (uploadError.isNull()) {
        sendMessage(model, conversation, std::move(success), std::move(failure));
        return;
    }
    model->setState(QBIMMessageState::Failed);
    if (model->uid() > 0) {
        m_messageMgr.updateMessage(*model);
    }
    // Called directly, because this already runs on the main thread.
    if (failure) {
        failure(uploadError);
    }
}

// --------------------------------------------------------------------------- publishing

QBIMMsgData QBIMMessageSender::msgDataWithDictionary(const QJsonObject& dictionary) {
    // The packet id is left unset here; sendMessageData fills it in once the client has handed one
    // out.
    QBIMMsgData data;
    data.setData(QBString::qb_jsonStringWithObject(QJsonValue(dictionary)).toUtf8());
    data.setQos(QBIMClient::kQos);
    return data;
}

// Has a domain of its own, so a caller can tell a missing acknowledgement from a refusal by the
// client or an error of the sender.
QBError QBIMMessageSender::timeoutError() {
    return QBError(kTimeoutDomain, kTimeoutCode, kTimeoutText, {{QBError::kTextKey, kTimeoutText}});
}

// A missing path and a directory both give 0, the same as an empty file, so 0 does not prove that
// the file exists.
quint64 QBIMMessageSender::fileSizeWithPath(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() ? static_cast<quint64>(info.size()) : 0;
}

qint64 QBIMMessageSender::sendMessageData(QBIMMsgData& data, const QString& toTopic,
                                          Completion completion) {
    // Returns the packet id, or -1 when the client refused. Were the lock not held across the
    // call, an acknowledgement for id 7 could come in on another thread before entry 7 existed; it
    // would find nothing, and a delivered message would later be reported as timed out.
    QBError error;
    qint64 packetId = -1;
    quint64 serial = 0;
    {
        // Held while the client hands out the id: the acknowledgement finds the entry.
        std::lock_guard lock(m_handlersMutex);
        packetId = m_client.sendData(data.data(), toTopic, static_cast<int>(data.qos()), &error);
        if (packetId > 0) {
            const auto id = static_cast<quint16>(packetId);
            data.setMsgId(id);
            if (completion) {
                // Packet ids come round again, serials do not. The pair lets a timer recognise the
                // very publish it was started for.
                serial = ++m_nextSerial;
                m_handlers.insert(id, Pending{completion, serial});
            } else {
                // An entry left under this id belongs to an earlier publish; without the removal,
                // the acknowledgement of this one would complete that one.
                m_handlers.remove(id);
            }
        }
    }
    if (packetId <= 0) {
        // Completions read a null error as success, so a refusal must carry an error even when the
        // client gave none.
        if (error.isNull()) {
            error = QBError(QBIMClient::kErrorDomain, QBIMClient::PublishFailed,
                            QStringLiteral("The message could not be published"));
        }
        QB_LOG_WARN("im", "a publish was refused: {}", error.text().toStdString());
        if (completion) {
            // The id -1 tells the completion that there is no packet: it then leaves the model's
            // packet id alone and files nothing for a late acknowledgement.
            QBMainThread::runOnMain([completion, error] { completion(-1, error); });
        }
        return -1;
    }
    // Started after the lock is released. The acknowledgement may have come in already; the timer
    // then finds no entry and does nothing.
    if (completion) {
        startTimer(static_cast<quint16>(packetId), serial);
    }
    return packetId;
}

// Sends may start on any thread, but a timer needs one with an event loop, so it is created on the
// main thread. Nothing cancels it when the acknowledgement arrives; it fires anyway and finds its
// entry gone.
void QBIMMessageSender::startTimer(quint16 packetId, quint64 serial) {
    const std::weak_ptr<QBIMMessageSender> weak = weak_from_this();
    const std::chrono::milliseconds wait = timeout();
    QBMainThread::runOnMainNowOrLater([weak, packetId, serial, wait] {
        QTimer::singleShot(wait, QCoreApplication::instance(), [weak, packetId, serial] {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            // The completion gets the real packet id along with the timeout error, which lets it
            // file the model for an acknowledgement that comes late.
            if (const Completion completion = self->takeHandler(packetId, serial)) {
                completion(packetId, timeoutError());
            }
        });
    });
}

// Finding and removing happen under one lock, so of an acknowledgement, a refusal and a timer just
// the first gets the completion and the others get an empty one. With a serial the entry must also
// match: if id 12 was sent as serial 40, acknowledged, and reused as serial 90, the old timer asks
// for 12 with 40 and leaves the new entry alone. The completion is run by the caller, outside the
// lock, so it may send again.
QBIMMessageSender::Completion QBIMMessageSender::takeHandler(quint16 packetId,
                                                             std::optional<quint64> serial) {
    std::lock_guard lock(m_handlersMutex);
    const auto it = m_handlers.find(packetId);
    if (it == m_handlers.end() || (serial && it->serial != *serial)) {
        return {};
    }
    Completion completion = std::move(it->completion);
    m_handlers.erase(it);
    return completion;
}

QBIMMessageSender::Completion QBIMMessageSender::getHandlerWithMsgId(qint64 msgId) {
    // The range is checked before the narrowing: 65537 would otherwise become 1 and take another
    // publish's completion. The caller now owns the completion and must run it, since neither the
    // timer nor an acknowledgement will find it any more.
    if (msgId <= 0 || msgId > 0xFFFF) {
        return {};
    }
    return takeHandler(static_cast<quint16>(msgId), std::nullopt);
}

// Publishes a model whose sender, time and row are already settled; this method stores no new row.
// The result arrives through the completion, or through endEchoWait for stored group messages.
void QBIMMessageSender::sendMessage(const MessagePtr& model, const ConversationPtr& toConversation,
                                    Success success, Failure failure) {
    if (!model) {
        QBCallbackUtils::reportErrorOnMainThread(std::move(failure), invalidMessageIdError());
        return;
    }
    model->setIsSender(true);
    model->setState(QBIMMessageState::Sending);
    QBError error;
    const QString topic = topicForConversation(toConversation.get(), &error);
    // A null conversation ends here too, so the dereference that follows has one to work on.
    if (topic.isEmpty()) {
        failMessage(model, error, std::move(failure));
        return;
    }
    if (awaitsEcho(*model, *toConversation)) {
        sendAwaitingEcho(model, topic, std::move(success), std::move(failure));
        return;
    }
    QBIMMsgData data = msgDataWithDictionary(model->toJson());
    const std::weak_ptr<QBIMMessageSender> weak = weak_from_this();
    const qint64 packetId = sendMessageData(
        data, topic,
        [weak, model, success = std::move(success), failure = std::move(failure)](
            qint64 id, const QBError& sendError) {
            // Set here as well as after sendMessageData returns, because an acknowledgement on
            // another thread can run this completion first. A refusal passes -1 and leaves the
            // field as it was.
            if (id > 0) {
                model->setSendMsgId(id);
            }
            // The sender may be gone by now. The model and the caller's callbacks are still served
            // then; the row is not.
            const auto self = weak.lock();
            if (!sendError.isNull()) {
                model->setState(QBIMMessageState::Failed);
                if (self) {
                    if (model->uid() > 0) {
                        self->m_messageMgr.updateMessage(*model);
                    }
                    // After a timeout the broker may still have the message. Kept under its packet
                    // id, the model can be turned to Sent by imclientMessageDelevied when the
                    // acknowledgement does arrive.
                    if (id > 0) {
                        self->m_failureMessages.insert(static_cast<quint16>(id), model);
                    }
                }
                if (failure) {
                    failure(sendError);
                }
                return;
            }
            // On this path Sent means that the broker acknowledged the publish, not that the peer
            // has received it.
            model->setState(QBIMMessageState::Sent);
            if (self) {
                self->storeSent(*model);
            }
            if (success) {
                success();
            }
        });
    if (packetId > 0) {
        model->setSendMsgId(packetId);
    }
}

void QBIMMessageSender::storeSent(const QBIMMessageModel& model) {
    // Acknowledged sends and arrived echoes both end here. A model without a row, such as a
    // recall, has nothing to update. The quoted text is written by a call of its own that finds
    // the row by message id.
    if (model.uid() <= 0) {
        return;
    }
    m_messageMgr.updateMessage(model);
    if (!model.quoteMessage().isEmpty()) {
        m_messageMgr.updateQuoteMessage(model.quoteMessage(), model.messageId());
    }
}

// A group message with uid 15 waits for its echo; a group recall with uid 0 and any single-chat
// message settle on the broker's acknowledgement.
bool QBIMMessageSender::awaitsEcho(const QBIMMessageModel& model,
                                   const QBIMConversationModel& conversation) {
    // Recalls and hellos are never stored: nothing shows their state.
    return conversation.type() == QBIMConversationType::Group && model.uid() > 0;
}

// The wait is entered before the publish, so an echo that returns at once finds it. The maps used
// here have no lock, which ties stored group sends to the main thread.
void QBIMMessageSender::sendAwaitingEcho(const MessagePtr& model, const QString& topic,
                                         Success success, Failure failure) {
    const QString messageId = model->messageId();
    // Separates a resend from the try before it. If the first try has serial 3 and the resend
    // serial 4 under the same message id, the timer of 3 finds 4 in the map and leaves it alone.
    const quint64 serial = ++m_nextEchoSerial;
    // A resend waits again under the same id.
    m_echoMissed.remove(messageId);
    m_echoWaits.insert(messageId,
                       EchoWait{model, std::move(success), std::move(failure), serial});
    // The echo comes only to a client that listens to the group's chat, which a group kept
    // since a single fetch may not do yet. Asked before the publish, on the same connection.
    const QBError listenError = m_client.subscribeTopics({topic});
    // A failed subscription does not stop the publish: the group can still receive the message,
    // and the wait ends through the echo or the timer as usual.
    if (!listenError.isNull()) {
        QB_LOG_WARN("im", "group chat {} not listened to: {}", topic, listenError.text());
    }
    const std::weak_ptr<QBIMMessageSender> weak = weak_from_this();
    QBIMMsgData data = msgDataWithDictionary(model->toJson());
    // The acknowledgement only says the broker has it; a refusal or no acknowledgement at all
    // ends the wait.
    const qint64 packetId =
        sendMessageData(data, topic, [weak, model, messageId, serial](qint64 id,
                                                                      const QBError& error) {
            // An acknowledgement without an error just records the packet id; the state stays
            // Sending until the echo comes.
            if (id > 0) {
                model->setSendMsgId(id);
            }
            const auto self = weak.lock();
            if (self && !error.isNull()) {
                self->endEchoWait(messageId, serial, error);
            }
        });
    if (packetId > 0) {
        model->setSendMsgId(packetId);
    }
    // Covers the case where the broker acknowledged the publish but the echo never came, which the
    // packet timer cannot see, as its entry is gone by then. Whichever of the two ends the wait
    // first decides the error that is reported.
    QTimer::singleShot(timeout(), QCoreApplication::instance(), [weak, messageId, serial] {
        if (const auto self = weak.lock()) {
            self->endEchoWait(messageId, serial, senderError(kNotDeliveredCode, kNotDeliveredText));
        }
    });
}

// A null error means that the echo came. A caller without a serial ends whatever wait the id has;
// the timers and completions pass theirs and leave a newer one alone.
void QBIMMessageSender::endEchoWait(const QString& messageId, std::optional<quint64> serial,
                                    const QBError& error) {
    const auto it = m_echoWaits.find(messageId);
    if (it == m_echoWaits.end() || (serial && it->serial != *serial)) {
        return;
    }
    // Copied out and erased before the callbacks run, so a failure callback may resend the same
    // message at once: its new wait then goes into a map that no longer holds this one.
    const EchoWait wait = *it;
    m_echoWaits.erase(it);
    if (error.isNull()) {
        wait.model->setState(QBIMMessageState::Sent);
        storeSent(*wait.model);
        if (wait.success) {
            wait.success();
        }
        return;
    }
    wait.model->setState(QBIMMessageState::Failed);
    if (wait.model->uid() > 0) {
        m_messageMgr.updateMessage(*wait.model);
    }
    // Kept so that an echo arriving after the failure can still turn the message to Sent.
    m_echoMissed.insert(messageId, wait.model);
    if (wait.failure) {
        wait.failure(error);
    }
}

// Moves to the main thread before touching the echo maps. An id that is in neither map, because it
// was settled earlier or was never waited for here, has no effect.
void QBIMMessageSender::groupEchoArrived(const QString& messageId) {
    const std::weak_ptr<QBIMMessageSender> weak = weak_from_this();
    QBMainThread::runOnMainNowOrLater([weak, messageId] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        if (self->m_echoWaits.contains(messageId)) {
            self->endEchoWait(messageId, std::nullopt, QBError());
            return;
        }
        // Failed without it earlier in this run: the group has it after all.
        const MessagePtr late = self->m_echoMissed.take(messageId);
        // The state is checked because a model can have moved on since it failed. No callback
        // runs: the caller was told of the failure already, so the model and its row are corrected
        // quietly.
        if (late && late->state() == QBIMMessageState::Failed) {
            late->setState(QBIMMessageState::Sent);
            if (late->uid() > 0) {
                self->m_messageMgr.updateMessageState(*late);
            }
        }
    });
}

void QBIMMessageSender::imclientMessageDelevied(QBIMClient& client, quint16 packetId) {
    // Packet ids are unique within one client only; the same number from another client stands for
    // some other publish.
    if (&client != &m_client) {
        return;
    }
    if (const Completion completion = takeHandler(packetId, std::nullopt)) {
        completion(packetId, QBError());
        return;
    }
    // Timed out earlier. The client never gives an id out again while its publish waits, so
    // this is the acknowledgement of that very publish.
    const MessagePtr model = m_failureMessages.take(packetId);
    // Nothing was filed, or the message has reached Sent by another way. Group messages that wait
    // for an echo are not filed under packet ids, so a late acknowledgement leaves them as they
    // are and the echo decides.
    if (!model || model->state() == QBIMMessageState::Sent) {
        return;
    }
    model->setState(QBIMMessageState::Sent);
    if (model->uid() > 0) {
        m_messageMgr.updateMessageState(*model);
    }
}

void QBIMMessageSender::imclientMessageFailed(QBIMClient& client, quint16 packetId,
                                              const QBError& error) {
    if (&client != &m_client) {
        return;
    }
    // The completion runs first because it files a failed model under this id itself, and the
    // removal below then takes it out again. In the other order the model would stay filed, and a
    // later publish that reused the id could mark it as sent.
    if (const Completion completion = takeHandler(packetId, std::nullopt)) {
        completion(packetId, error);
    }
    // No acknowledgement will come for it: the id is free for other publishes.
    m_failureMessages.remove(packetId);
}

// ------------------------------------------------------------------------- tips, commands

QBIMMessageSender::MessagePtr QBIMMessageSender::sendFakeMessageWithText(
    const QString& text, const ConversationPtr& toConversation) {
    return sendFakeMessageWithText(text, ownAddress(), toConversation, QBIMMessageType::Tips);
}

// A line for this client only: it is stored and shown but never published, so it starts out as
// Sent. The conversation is checked for null and not for its type, as no topic is needed.
QBIMMessageSender::MessagePtr QBIMMessageSender::sendFakeMessageWithText(
    const QString& text, const QString& from, const ConversationPtr& conversation,
    quint64 messageType) {
    Q_UNUSED(messageType)  // a tip line is always of the tips type
    if (!conversation) {
        return nullptr;
    }
    auto model = QBIMDataModel::create<QBIMTipsModel>();
    model->setFrom(from);
    model->setContent(text);
    storeMessage(model, conversation, QBIMMessageState::Sent);
    return model;
}

void QBIMMessageSender::sendCommand(const std::shared_ptr<QBIMCommandModel>& command,
                                    const QString& toTopic, Success success, Failure failure) {
    if (!command) {
        QBCallbackUtils::reportErrorOnMainThread(std::move(failure), invalidMessageIdError());
        return;
    }
    // The caller chooses the topic and the command is sent as it stands: no row, no echo wait, and
    // the acknowledgement alone decides the result.
    QBIMMsgData data = msgDataWithDictionary(command->toJson());
    sendMessageData(data, toTopic, plainCompletion(std::move(success), std::move(failure)));
}

void QBIMMessageSender::sendSysCommand(std::shared_ptr<QBIMSystemModel> model, Success success,
                                       Failure failure) {
    const QString own = ownAddress();
    if (!model) {
        QBCallbackUtils::reportErrorOnMainThread(std::move(failure), invalidMessageIdError());
        return;
    }
    // The topic is built from the account's own address, so the command goes to the account's own
    // system channel and needs no conversation.
    const QString topic = QBIMTopicManager::accountSysTopic(own);
    if (topic.isEmpty()) {
        QBCallbackUtils::reportErrorOnMainThread(
            std::move(failure), senderError(kUnsafeAddressCode, kUnsafeAddressText));
        return;
    }
    // Id and time are filled in together, the time in milliseconds since 1970. A caller that sets
    // the id itself must set the time as well, since neither is touched then.
    if (model->messageId().isEmpty()) {
        // Receivers tell commands apart by id and time, as they do messages.
        model->setMessageId(QBUDID::newUUID());
        model->setTimeInMilliseconds(static_cast<double>(QBClock::now().toMSecsSinceEpoch()));
    }
    QBIMMsgData data = msgDataWithDictionary(model->toJson());
    sendMessageData(data, topic, plainCompletion(std::move(success), std::move(failure)));
}

// --------------------------------------------------------------------------- chat sends

QBIMMessageSender::MessagePtr QBIMMessageSender::sendNotice(const QString& text,
                                                            const ConversationPtr& toConversation,
                                                            Success success, Failure failure,
                                                            const QString& messageId) {
    // Unlike sendFakeMessageWithText this tip is published to the conversation. An id passed in
    // replaces the one the model was created with.
    auto model = QBIMDataModel::create<QBIMTipsModel>();
    if (!messageId.isEmpty()) {
        model->setMessageId(messageId);
    }
    model->setContent(text);
    return storeAndSend(model, toConversation, std::move(success), std::move(failure));
}

QBIMMessageSender::MessagePtr QBIMMessageSender::sendText(const QString& text,
                                                          const ConversationPtr& toConversation,
                                                          Success success, Failure failure) {
    return sendText(text, {}, QString(), QString(), toConversation, std::move(success),
                    std::move(failure));
}

QBIMMessageSender::MessagePtr QBIMMessageSender::sendText(
    const QString& text, const QList<std::shared_ptr<QBContactModel>>& mentionMembers,
    const ConversationPtr& toConversation, Success success, Failure failure) {
    return sendText(text, mentionMembers, QString(), QString(), toConversation, std::move(success),
                    std::move(failure));
}

QBIMMessageSender::MessagePtr QBIMMessageSender::sendText(
    const QString& text, const QList<std::shared_ptr<QBContactModel>>& mentionMembers,
    const QString& QuoteId, const QString& QuoteMessage, const ConversationPtr& toConversation,
    Success success, Failure failure) {
    auto model = QBIMDataModel::create<QBIMTextModel>();
    model->setContent(text);
    if (!mentionMembers.isEmpty()) {
        QBIMMessageModel::Mentions mentions;
        // The map leads from the display name, as it stands in the text, to the account. Null
        // contacts are skipped.
        for (const auto& contact : mentionMembers) {
            if (contact) {
                mentions.insert(contact->displayName(), contact->account());
            }
        }
        model->setMentionMembersDict(mentions);
    }
    // The quoted text counts only together with an id; without one it is dropped and the message
    // goes out as a plain text.
    if (!QuoteId.isEmpty()) {
        model->setQuoteId(QuoteId);
        model->setQuoteMessage(QuoteMessage);
    }
    return storeAndSend(model, toConversation, std::move(success), std::move(failure));
}

QBIMMessageSender::MessagePtr QBIMMessageSender::sendImage(const QImage& image,
                                                           const ConversationPtr& toConversation,
                                                           Success success, Failure failure) {
    // Checked before the picture is encoded and cached, so a refused send leaves nothing behind in
    // the cache. storeAndSend cannot do this check here, because the upload has to come between
    // storing and sending.
    if (!canSendTo(toConversation.get())) {
        QBCallbackUtils::reportErrorOnMainThread(std::move(failure),
                                                 senderError(kNoTopicCode, kNoTopicText));
        return nullptr;
    }
    // A null image becomes empty data, so it and a failed encoding take the same way out below.
    const QByteArray data =
        image.isNull() ? QByteArray() : QBImage::qb_jpegDataWithFactor(image, kPictureJpegQuality);
    if (data.isEmpty()) {
        QBCallbackUtils::reportErrorOnMainThread(std::move(failure),
                                                 senderError(kNoImageCode, kNoImageText));
        return nullptr;
    }
    // The request comes before the model because the checksum and the object key are read from it,
    // once its data is set. The address the message will carry is thus known before the upload has
    // begun.
    auto request = std::make_shared<QBFUploadFileRequest>();
    request->setIsImage(true);
    request->setData(data);
    auto model = QBIMDataModel::create<QBIMImageModel>();
    // The first size is in pixels, for laying out the picture; the second is the length of the
    // encoded data in bytes.
    model->setImageSize(QSizeF(image.size()));
    model->setSize(static_cast<quint64>(data.size()));
    model->setChecksum(request->md5());
    model->setUrl(request->objectKey());
    model->setName(kPictureNameFormat.arg(model->messageId()));
    // The sender's own cells show the picture without downloading it.
    m_imageCache.storeImage(image, data, model->path());
    // Asked for after the address and name are set. The full picture is cached under the
    // thumbnail's address too, with the local thumbnail path as the key when there is no remote
    // one.
    const QString thumbnail = model->thumbOssUrl();
    m_imageCache.storeImage(image, data, thumbnail.isEmpty() ? model->thumbnailPath() : thumbnail);

    // Stored before the upload starts, so the picture shows as sending at once and a failed upload
    // has a row to mark.
    storeMessage(model, toConversation, QBIMMessageState::Sending);
    const auto done = afterUpload(weak_from_this(), model, toConversation, std::move(success),
                                  std::move(failure));
    m_aliyunClient->uploadFileAsync(request).continueWith(
        [done](const QBFTask<QBFUploadFileResponse>& task) {
            done(uploadError(task.isFaulted(), task.error()));
        });
    return model;
}

void QBIMMessageSender::uploadFileAndSend(const std::shared_ptr<QBIMFileModel>& model,
                                          const ConversationPtr& conversation, Success success,
                                          Failure failure) {
    // Shared by a first send and a resend. It checks neither the conversation nor the sender, so
    // callers do that before they store or change anything.
    const std::weak_ptr<QBIMMessageSender> weak = weak_from_this();
    // The name, size, checksum and object key are known once the file is hashed: the row
    // gets them then, not only when the upload ends.
    const QBFTask<QBFNone> task = m_fileTransfer.uploadFile(model, [weak, model] {
        // Writes the hashed values while the upload is still running. The row may be missing if it
        // could not be stored, hence the uid test.
        const auto self = weak.lock();
        if (self && model->uid() > 0) {
            self->m_messageMgr.updateMessage(*model);
        }
    });
    const auto done =
        afterUpload(weak, model, conversation, std::move(success), std::move(failure));
    task.continueWith([done](const QBFTask<QBFNone>& ended) {
        done(uploadError(ended.isFaulted(), ended.error()));
    });
}

QBIMMessageSender::MessagePtr QBIMMessageSender::sendFileWithPath(
    const QString& path, const ConversationPtr& toConversation, Success success, Failure failure) {
    if (!canSendTo(toConversation.get())) {
        QBCallbackUtils::reportErrorOnMainThread(std::move(failure),
                                                 senderError(kNoTopicCode, kNoTopicText));
        return nullptr;
    }
    // Starts out as Idle, since the transfer has yet to begin; the message's own state says
    // Sending from the start.
    auto model = QBIMDataModel::create<QBIMFileModel>();
    model->setTransferState(QBIMFileTransferState::Idle);
    model->setLocalPath(path);
    model->setName(QFileInfo(path).fileName());
    // A first value so that the row has a size to show; the transfer settles it. A path that is no
    // file is still stored, with size 0, and the upload decides the outcome.
    model->setSize(fileSizeWithPath(path));
    // Sending until the broker has it; the file cell shows the transfer meanwhile.
    storeMessage(model, toConversation, QBIMMessageState::Sending);
    uploadFileAndSend(model, toConversation, std::move(success), std::move(failure));
    return model;
}

QBIMMessageSender::MessagePtr QBIMMessageSender::sendVoiceWithData(
    const QByteArray& data, double seconds, const QString& name,
    const ConversationPtr& toConversation, Success success, Failure failure) {
    // The message id is taken from the clip's file name, so the two stay tied and the clip can be
    // found again. With a suffix of 4 characters, a name of 36 leaves its first 32 as the id. A
    // name without the suffix leaves an empty id, which the check below refuses.
    const QString messageId = name.endsWith(QBIMVoiceModel::kFileSuffix)
                                  ? name.left(name.size() - QBIMVoiceModel::kFileSuffix.size())
                                  : QString();
    if (!QBUDID::isUUID(messageId)) {
        QBCallbackUtils::reportErrorOnMainThread(std::move(failure), invalidMessageIdError());
        return nullptr;
    }
    auto model = QBIMDataModel::create<QBIMVoiceModel>();
    model->setMessageId(messageId);
    // The model carries the clip itself, so a voice message has no upload step and goes straight
    // to storeAndSend.
    model->setSendData(data);
    model->setSeconds(static_cast<float>(seconds));
    model->setLocalPath(name);
    return storeAndSend(model, toConversation, std::move(success), std::move(failure));
}

QBIMMessageSender::MessagePtr QBIMMessageSender::sendJitterToConversation(
    const ConversationPtr& conversation, Success success, Failure failure) {
    return storeAndSend(QBIMDataModel::create<QBIMJitterModel>(), conversation, std::move(success),
                        std::move(failure));
}

QBIMMessageSender::MessagePtr QBIMMessageSender::sendMergeMessage(
    const QVariantMap& dictionary, const ConversationPtr& toConversation, Success success,
    Failure failure) {
    // A key missing from the dictionary gives an empty string, or 0 for the expiry; nothing here
    // refuses such a record.
    auto model = QBIMDataModel::create<QBIMMergeModel>();
    model->setSummary(dictionary.value(kMergeSummaryKey).toString());
    model->setHistory_id(dictionary.value(kMergeHistoryIdKey).toString());
    model->setChat_key(dictionary.value(kMergeChatKeyKey).toString());
    model->setExpire(dictionary.value(kMergeExpireKey).toLongLong());
    return storeAndSend(model, toConversation, std::move(success), std::move(failure));
}

QBIMMessageSender::MessagePtr QBIMMessageSender::sendOneMessage(
    const MessagePtr& message, const ConversationPtr& toConversation, Success success,
    Failure failure) {
    if (!message) {
        return nullptr;
    }
    // Builds a new message that points to the same merged record through its history id and chat
    // key; the record itself is not created again on the server.
    auto model = QBIMDataModel::create<QBIMMergeModel>();
    model->setSummary(message->summary());
    model->setHistory_id(message->history_id());
    model->setChat_key(message->chat_key());
    model->setExpire(message->expire());
    return storeAndSend(model, toConversation, std::move(success), std::move(failure));
}

// --------------------------------------------------------------------- forwards, resends

QBIMMessageSender::MessagePtr QBIMMessageSender::forwardMessage(
    const MessagePtr& message, const ConversationPtr& toConversation, Success success,
    Failure failure) {
    if (!message) {
        return nullptr;
    }
    // A tip is forwarded as an ordinary text, and a text goes without its mentions and quote,
    // since the content alone is passed on. A type not listed gives null without calling either
    // callback, so callers have to look at the result too.
    switch (message->type()) {
        case QBIMMessageType::Text:
        case QBIMMessageType::Tips:
            return sendText(message->content(), toConversation, std::move(success),
                            std::move(failure));
        case QBIMMessageType::Image:
            return forwardImageMessage(std::dynamic_pointer_cast<QBIMImageModel>(message),
                                       toConversation, std::move(success), std::move(failure));
        case QBIMMessageType::Voice: {
            const auto voice = std::dynamic_pointer_cast<QBIMVoiceModel>(message);
            if (!voice) {
                return nullptr;
            }
            // A voice message loaded from its row may not have the clip in memory; it is then read
            // from the file named by its local path.
            QByteArray clip = voice->sendData();
            if (clip.isEmpty()) {
                clip = QBIMChatFileManager::amrDataWithFileName(voice->localPath());
            }
            // A copy is a message of its own: a new id, and its clip under that id's name.
            const QString name = QBUDID::newUUID() + QBIMVoiceModel::kFileSuffix;
            // Saved under the new name before sending, because the new message keeps that name as
            // its local path and a later resend or forward reads the clip from there.
            QBIMChatFileManager::saveVoiceData(clip, name);
            return sendVoiceWithData(clip, voice->seconds(), name, toConversation,
                                     std::move(success), std::move(failure));
        }
        case QBIMMessageType::File:
            return forwardFileMessage(std::dynamic_pointer_cast<QBIMFileModel>(message),
                                      toConversation, std::move(success), std::move(failure));
        case QBIMMessageType::Merge:
            return sendOneMessage(message, toConversation, std::move(success), std::move(failure));
        default:
            return nullptr;
    }
}

QBIMMessageSender::MessagePtr QBIMMessageSender::forwardImageMessage(
    const std::shared_ptr<QBIMImageModel>& message, const ConversationPtr& toConversation,
    Success success, Failure failure) {
    if (!message) {
        return nullptr;
    }
    if (message->state() == QBIMMessageState::Sent) {
        // Its object is in the store already.
        auto model = QBIMDataModel::create<QBIMImageModel>();
        model->setImageSize(message->imageSize());
        model->setSize(message->size());
        model->setChecksum(message->checksum());
        model->setUrl(message->url());
        model->setName(message->name());
        return storeAndSend(model, toConversation, std::move(success), std::move(failure));
    }
    // The object of an unsent picture may never have reached the store. The picture is read back
    // from the cache, where sendImage put it under this same path, and goes through the whole send
    // again as a new message.
    const QString address = message->path();
    const QImage image =
        m_imageCache.diskImageExists(address) ? m_imageCache.imageForAddress(address) : QImage();
    if (image.isNull()) {
        QBCallbackUtils::reportErrorOnMainThread(std::move(failure),
                                                 senderError(kNoLocalImageCode, kNoLocalImageText));
        return nullptr;
    }
    return sendImage(image, toConversation, std::move(success), std::move(failure));
}

QBIMMessageSender::MessagePtr QBIMMessageSender::forwardFileMessage(
    const std::shared_ptr<QBIMFileModel>& message, const ConversationPtr& toConversation,
    Success success, Failure failure) {
    if (!message) {
        return nullptr;
    }
    // Without a finished upload there is no stored object to point to, so the local file is sent
    // afresh.
    if (message->transferState() != QBIMFileTransferState::Done) {
        return sendFileWithPath(message->localPath(), toConversation, std::move(success),
                                std::move(failure));
    }
    auto model = QBIMDataModel::create<QBIMFileModel>();
    model->setSize(message->size());
    model->setChecksum(message->checksum());
    model->setName(message->name());
    model->setLocalPath(message->localPath());
    model->setUrl(message->url());
    // The new message shares the uploaded object. Marked Done, it needs no transfer, and
    // forwarding it again takes this same short way.
    model->setTransferState(QBIMFileTransferState::Done);
    return storeAndSend(model, toConversation, std::move(success), std::move(failure));
}

bool QBIMMessageSender::canResend(const QBIMMessageModel& message) {
    if (!message.isSender()) {
        return false;
    }
    if (message.state() == QBIMMessageState::Failed) {
        return true;
    }
    // A file whose transfer was stopped may be resent although its message does not say Failed:
    // Sending with a Cancelled transfer gives true, while a text that is still Sending gives
    // false.
    const auto* file = dynamic_cast<const QBIMFileModel*>(&message);
    return file != nullptr && message.state() != QBIMMessageState::Sent &&
           (file->transferState() == QBIMFileTransferState::Cancelled ||
            file->transferState() == QBIMFileTransferState::Failed);
}

bool QBIMMessageSender::isOwnToResend(const QBIMMessageModel& message) const {
    // An empty sender counts as this account, and case is ignored when addresses are compared.
    const bool fromThisAccount =
        message.from().isEmpty() || message.from().compare(ownAddress(), Qt::CaseInsensitive) == 0;
    return fromThisAccount && canResend(message);
}

void QBIMMessageSender::resendFileMessage(const std::shared_ptr<QBIMFileModel>& message,
                                          const ConversationPtr& toConversation, Success success,
                                          Failure failure) {
    if (!message) {
        return;
    }
    if (!isOwnToResend(*message)) {
        QBCallbackUtils::reportErrorOnMainThread(
            std::move(failure), senderError(kNotResendableCode, kNotResendableText));
        return;
    }
    if (!canSendTo(toConversation.get())) {
        QBCallbackUtils::reportErrorOnMainThread(std::move(failure),
                                                 senderError(kNoTopicCode, kNoTopicText));
        return;
    }
    // Keeps the message's id and row and uploads the file again. The old packet id is forgotten
    // first, or a late acknowledgement of the earlier publish could mark the message as sent in
    // the middle of the new upload. Models are filed under ids above 0, so a packet id of 0
    // removes nothing.
    m_failureMessages.remove(static_cast<quint16>(message->sendMsgId()));
    message->setState(QBIMMessageState::Sending);
    if (message->uid() > 0) {
        m_messageMgr.updateMessageState(*message);
    }
    uploadFileAndSend(message, toConversation, std::move(success), std::move(failure));
}

QBIMMessageSender::MessagePtr QBIMMessageSender::resendMessage(
    const MessagePtr& message, const ConversationPtr& toConversation, Success success,
    Failure failure) {
    if (!message) {
        return nullptr;
    }
    // Checked here, whatever offered the resend: a peer's message or one that went out is not
    // sent (again) under this account's name.
    if (!isOwnToResend(*message)) {
        QBCallbackUtils::reportErrorOnMainThread(
            std::move(failure), senderError(kNotResendableCode, kNotResendableText));
        return nullptr;
    }
    switch (message->type()) {
        // A picture that may be resent has failed, so forwardImageMessage reads it from the cache
        // and sends a new message with a new id. The returned model is then not the one passed in.
        case QBIMMessageType::Image:
            return forwardImageMessage(std::dynamic_pointer_cast<QBIMImageModel>(message),
                                       toConversation, std::move(success), std::move(failure));
        case QBIMMessageType::File:
            // The file's own message is returned even when resendFileMessage refuses the
            // conversation; in that case the failure callback alone tells.
            resendFileMessage(std::dynamic_pointer_cast<QBIMFileModel>(message), toConversation,
                              std::move(success), std::move(failure));
            return message;
        case QBIMMessageType::Text:
        case QBIMMessageType::Tips:
        case QBIMMessageType::Voice:
            break;
        default:
            return nullptr;
    }
    // The message keeps its id, which is also the key for finding its row and its echo, so an
    // unusable one is refused before anything changes.
    if (!QBUDID::isUUID(message->messageId())) {
        QBCallbackUtils::reportErrorOnMainThread(std::move(failure), invalidMessageIdError());
        return nullptr;
    }
    if (!canSendTo(toConversation.get())) {
        QBCallbackUtils::reportErrorOnMainThread(std::move(failure),
                                                 senderError(kNoTopicCode, kNoTopicText));
        return nullptr;
    }
    if (const auto voice = std::dynamic_pointer_cast<QBIMVoiceModel>(message);
        voice && voice->sendData().isEmpty()) {
        voice->setSendData(QBIMChatFileManager::amrDataWithFileName(voice->localPath()));
    }
    // It goes out under a new packet id; the old one no longer stands for it.
    m_failureMessages.remove(static_cast<quint16>(message->sendMsgId()));
    // A new time puts the message among the newest again, and it is set before the conversation
    // and the row are written, so both get it.
    message->setTime(nextSendTime());
    message->setState(QBIMMessageState::Sending);
    message->setIsSender(true);
    if (m_conversationMgr) {
        m_conversationMgr->updateConversation(toConversation, message);
    }
    // The id stays, so its one row is written again in place (a receiver that has the first
    // copy drops this one).
    if (const auto stored = m_messageMgr.getMessageWithMessageId(message->messageId())) {
        // The model passed in may not know its row, so the uid comes from the stored one; the
        // update and the later state changes go by it.
        message->setUid(stored->uid());
        m_messageMgr.updateMessage(*message);
    } else {
        // A uid left over from a deleted row would pass for a stored one, so it is cleared before
        // the insert.
        message->setUid(0);
        m_messageMgr.insertMessage(*message);
    }
    post(message);
    // Comes after the row is written, because a group message waits for its echo only when it has
    // a uid.
    sendMessage(message, toConversation, std::move(success), std::move(failure));
    return message;
}

// ------------------------------------------------------------------ recall, hello: not stored

bool QBIMMessageSender::canRecall(const QBIMMessageModel& message, double nowSeconds) {
    // Times are in seconds and the limit is exclusive: a message sent at 1000 can be recalled
    // while now is below 1000 + kRecallSeconds, and no longer at that very second. Messages still
    // sending or failed cannot be recalled.
    return message.isSender() && message.state() == QBIMMessageState::Sent &&
           nowSeconds - message.time() < kRecallSeconds;
}

void QBIMMessageSender::recallMessage(const MessagePtr& message,
                                      const ConversationPtr& toConversation, Success success,
                                      Failure failure) {
    if (!message || !QBUDID::isUUID(message->messageId())) {
        QBCallbackUtils::reportErrorOnMainThread(std::move(failure), invalidMessageIdError());
        return;
    }
    // Checked again here, whatever offered the recall: the row may have changed since.
    const bool fromThisAccount = message->from().isEmpty() ||
                                 message->from().compare(ownAddress(), Qt::CaseInsensitive) == 0;
    if (!fromThisAccount || !canRecall(*message, QBDate::now())) {
        QBCallbackUtils::reportErrorOnMainThread(
            std::move(failure), senderError(kNotRecallableCode, kNotRecallableText));
        return;
    }
    // A recall is a message of its own whose content is the id of the one to take back. It never
    // gets a row, so even in a group it settles on the acknowledgement. The recalled message's row
    // is not touched here.
    auto model = QBIMDataModel::create<QBIMRecallModel>();
    model->setFrom(ownAddress());
    model->setContent(message->messageId());
    model->setTime(QBDate::now());
    // A null conversation is let through: sendMessage finds no topic for it and reports the
    // failure.
    if (toConversation) {
        model->setConversationType(toConversation->type());
        model->setTo(toConversation->peerId());
    }
    sendMessage(model, toConversation, std::move(success), std::move(failure));
}

void QBIMMessageSender::sendHelloMessageWithEmail(const QString& email,
                                                  const ConversationPtr& toConversation,
                                                  Success success, Failure failure) {
    // Built and sent the way a recall is, without a row. Sender, time and addressee are set by
    // hand because storeMessage, which fills them in for chat messages, is not on this path.
    auto model = QBIMDataModel::create<QBIMHelloModel>();
    model->setFrom(ownAddress());
    model->setMail(QBString::orEmpty(email));
    model->setPlatform(kHelloPlatform);
    model->setVersion(QCoreApplication::applicationVersion());
    model->setLanguage(kHelloLanguage);
    model->setTime(QBDate::now());
    if (toConversation) {
        model->setConversationType(toConversation->type());
        model->setTo(toConversation->peerId());
    }
    sendMessage(model, toConversation, std::move(success), std::move(failure));
}
