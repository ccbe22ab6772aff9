/*
 * Keeps one conversation's messages as a single list, oldest first, and reports changes to its
 * owner through callbacks: the whole list after a newest sync, or one message with its index when
 * it arrives or its content changes. Rows come from the local store, from server syncs that are
 * read back out of the store, and from live notifications. Quote texts and merged records are
 * filled in later by requests of their own, which find their row again when the answer comes. A
 * callback may destroy the model or change the list, so code that goes on afterwards checks a
 * QPointer and looks indexes up again.
 */
#include "ui/chat/QBIMChatViewModel.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

#include "contacts/QBContactManager.h"
#include "foundation/QBClock.h"
#include "foundation/QBError.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBNotificationCenter.h"
#include "foundation/QBString.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMMessageManager.h"
#include "im/QBIMNotifications.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMDataModel.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBIMPeerModelProtocol.h"
#include "server/QBChatEndpoints.h"

namespace {

const QString kQuoteLoadingKey = QStringLiteral("PM_QuoteLoading");
const QString kQuoteNotFoundKey = QStringLiteral("PM_QuoteNotFound");
const QString kRecallQuoteTipKey = QStringLiteral("PM_RecallQuoteMsgTip");
const QString kQuoteFormat = QStringLiteral("%1: %2 ");

}  // namespace

// The stored page is in the list before the first sync starts, so the owner can read it as soon as
// construction ends. The update callback is not among the arguments; until it is set,
// messageChanged does nothing.
QBIMChatViewModel::QBIMChatViewModel(ConversationPtr conversation,
                                     std::shared_ptr<QBIMAccountData> data,
                                     SyncMessagesBlock syncMessages,
                                     DidReceiveNewMessageBlock didReceiveNewMessage,
                                     QObject* parent)
    : QObject(parent),
      m_conversation(std::move(conversation)),
      m_data(std::move(data)),
      m_syncMessagesBlock(std::move(syncMessages)),
      m_didReceiveNewMessageBlock(std::move(didReceiveNewMessage)) {
    // The message manager is made only when both the account data and the conversation exist. A
    // non-null m_messageMgr therefore also proves m_conversation non-null, and startSync,
    // getChatHistory and the paging code dereference the conversation on the strength of that
    // alone.
    if (m_data && m_conversation) {
        m_messageMgr = std::make_unique<QBIMMessageManager>(m_data->makeMessageManager());
        m_contactMgr =
            std::make_unique<QBContactManager>(m_data->account(), m_data->contactContext());
        m_dataArray =
            m_messageMgr->getLatestMessagesWithConversationId(m_conversation->uid(), kPageSize);
        getChatHistory(m_dataArray);
        m_center = &m_data->notifications();
        m_notificationObj = m_center->addObserver(
            QBIMNotifications::kReceiveMessage, this,
            [this](const QBNotification& notification) { receiveMessage(notification); });
    }
    // Runs without a message manager too: the owner then still gets its list callback, with an
    // empty list.
    forceSyncMsg();
}

QBIMChatViewModel::~QBIMChatViewModel() {
    // The observer's lambda captures a bare this, so it has to be gone from the center before the
    // model is. m_center stays null when the constructor registered nothing.
    if (m_center != nullptr) {
        m_center->removeObserver(m_notificationObj);
    }
}

// Gives the first match from the oldest end, or -1. An index holds only until the list next
// changes: paging, a recall notice or a newest sync can all shift it.
int QBIMChatViewModel::indexWithMessageId(const QString& messageId) const {
    for (int i = 0; i < m_dataArray.size(); ++i) {
        if (m_dataArray.at(i)->messageId() == messageId) {
            return i;
        }
    }
    return -1;
}

void QBIMChatViewModel::removeMessage(const MessagePtr& message) {
    // Compares pointers, not ids: a copy of the same message read by a later sync is not removed.
    // No callback runs, so the caller has to take the row out of its own table.
    m_dataArray.removeAll(message);
}

void QBIMChatViewModel::recallMessage(const MessagePtr& message) {
    // The message must be the very object in the list; a stale copy is ignored. Only the flag is
    // set and stored here. Rows that quote the message are changed in applyRecall, when the recall
    // message itself arrives.
    if (!message || !m_messageMgr || !m_dataArray.contains(message)) {
        return;
    }
    message->setRecall(true);
    m_messageMgr->updateMessage(*message);
}

void QBIMChatViewModel::shoudClearUnreadCount() {
    if (!m_data || !m_conversation) {
        return;
    }
    const auto manager = m_data->conversationMgr();
    // The manager's object carries the count the engine keeps up to date.
    ConversationPtr live = manager->conversationDict().value(m_conversation->peerId());
    if (!live) {
        live = m_conversation;
    }
    // A count of zero makes no request. Both outcomes are ignored, so a failed clear leaves the
    // count to the next call.
    if (live->unreadCount() != 0) {
        manager->clearUnreadCountWithConversation(
            live, [] {}, [](const QBError&) {});
    }
}

// ------------------------------------------------------------------------------ newest sync

void QBIMChatViewModel::forceSyncMsg() {
    asyncFetchMessageFromService({});
}

void QBIMChatViewModel::asyncFetchMessageFromService(std::function<void()> completion) {
    // A request made during a sync does not share its result, because that sync's time limit was
    // fixed when it started. It asks for one further run instead. Three calls during one sync give
    // one more sync, and its end answers all three completions.
    if (m_syncInFlight) {
        m_syncPending = true;
        if (completion) {
            m_pendingSyncCompletions.append(std::move(completion));
        }
        return;
    }
    if (completion) {
        m_syncCompletions.append(std::move(completion));
    }
    startSync();
}

void QBIMChatViewModel::startSync() {
    m_syncInFlight = true;
    // Deferred by one turn of the event loop because the constructor comes through here: called
    // directly, the list callback would reach an owner that does not have its model yet.
    if (!m_messageMgr) {
        // Nothing to sync with: the list callback still follows, as after a failure.
        QTimer::singleShot(0, this, [this] { syncFinished(); });
        return;
    }
    // The same limit serves the request and the read from the store afterwards, so both cover the
    // same stretch of time.
    const double maxDate = QBClock::nowSeconds() + kSyncAheadSeconds;
    const qint64 syncId = nextSyncId(false);
    const qint64 conversationId = m_conversation->uid();
    const QPointer<QBIMChatViewModel> self(this);
    m_messageMgr->syncMessagesFromServerWithConversation(
        *m_conversation, syncId, maxDate, kPageSize,
        [self, conversationId, maxDate] {
            if (!self) {
                return;
            }
            // The success callback carries no messages; the page is read from the store that the
            // sync has filled.
            const Messages page =
                self->m_messageMgr->getConversationMessages(conversationId, maxDate, kPageSize);
            // Replaces the whole list, older pages included, and the rows may be other objects
            // than before. Work in progress must find its row by message id or check that its
            // object is still listed. The replacement comes before matchQuoteMessage, which
            // searches this list for quoted messages.
            self->m_dataArray = page;
            self->matchQuoteMessage(page);
            self->getChatHistory(page);
            self->syncFinished();
        },
        [self](const QBError& error) {
            if (!self) {
                return;
            }
            QB_LOG_WARN("ui", "chat: the newest messages could not be synced: {}",
                        error.description());
            // A failure ends the same way as a success: the owner gets the list as it stood and
            // the waiting completions run, so nobody is left waiting.
            self->syncFinished();
        });
}

void QBIMChatViewModel::syncFinished() {
    // The completions are taken out and the flag is cleared before any callback runs. A callback
    // may ask for another sync, which then starts at once and gathers its own completions without
    // mixing with these.
    const QList<std::function<void()>> completions = std::exchange(m_syncCompletions, {});
    m_syncInFlight = false;
    const QPointer<QBIMChatViewModel> self(this);
    if (m_syncMessagesBlock) {
        m_syncMessagesBlock(m_dataArray);
    }
    for (const auto& completion : completions) {
        if (!self) {
            return;
        }
        completion();
    }
    // If a callback has already started a new sync, the pending mark stays and is served when that
    // one ends. Otherwise the follow-up starts here with the completions that waited for it.
    if (!self || m_syncInFlight || !m_syncPending) {
        return;
    }
    m_syncPending = false;
    m_syncCompletions = std::exchange(m_pendingSyncCompletions, {});
    startSync();
}

// Sync ids are whole seconds, and a fresh one is also above every id used so far. With the clock
// at 1000 and the last id 1005, a fresh id is 1006 and a plain one 1000. The last id never goes
// down.
qint64 QBIMChatViewModel::nextSyncId(bool fresh) {
    const auto now = static_cast<qint64>(std::floor(QBClock::nowSeconds()));
    const qint64 syncId = fresh ? std::max(now, m_lastSyncId + 1) : now;
    m_lastSyncId = std::max(m_lastSyncId, syncId);
    return syncId;
}

// ---------------------------------------------------------------------------------- paging

void QBIMChatViewModel::loadHistoryData(std::function<void(const Messages& messages)> completion) {
    if (m_loadingHistory) {
        // One page at a time: this caller gets the list as it stands.
        if (completion) {
            completion(m_dataArray);
        }
        return;
    }
    // With no oldest message to page back from, the newest page is fetched instead. The flag
    // blocks other page loads until then, and since the completion also runs after a failed sync,
    // it is lowered in both cases.
    if (m_dataArray.isEmpty()) {
        m_loadingHistory = true;
        const QPointer<QBIMChatViewModel> self(this);
        asyncFetchMessageFromService([self, completion = std::move(completion)] {
            if (!self) {
                return;
            }
            self->m_loadingHistory = false;
            if (completion) {
                completion(self->m_dataArray);
            }
        });
        return;
    }
    loadHistoryWithLastMessage(m_dataArray.first(), std::move(completion));
}

// Tries the store first and asks the server only when the stored page may have gaps. The anchor is
// a reference into m_dataArray when it comes from loadHistoryData, so everything needed from it is
// read before rows are put in front; the server callback holds its own copy.
void QBIMChatViewModel::loadHistoryWithLastMessage(
    const MessagePtr& anchor, std::function<void(const Messages&)> completion) {
    const auto finish = [](const std::function<void(const Messages&)>& done, const Messages& list) {
        if (done) {
            done(list);
        }
    };
    if (!m_messageMgr) {
        finish(completion, m_dataArray);
        return;
    }
    const qint64 conversationId = m_conversation->uid();
    // The run the anchor belongs to now: a later sync may have stamped or merged its row.
    const MessagePtr stored = m_messageMgr->getMessageWithMessageId(anchor->messageId());
    const qint64 anchorSyncId = stored ? stored->syncId() : anchor->syncId();
    const double anchorTime = anchor->time();
    const Messages page =
        m_messageMgr->getConversationMessages(conversationId, anchorTime, kPageSize);
    // Rows of one sync run share an id. A stored page is used only when it is full and both its
    // ends carry the anchor's id: ends of 1700 and 1700 with an anchor of 1700 will do, while a
    // page one row short or starting with 1650 goes to the server.
    if (page.size() == kPageSize && page.first()->syncId() == anchorSyncId &&
        isContinousArray(page)) {
        insertToMessageList(page);
        getChatHistory(page);
        finish(completion, m_dataArray);
        return;
    }
    // A sync id of 0 would mark the page as never synced; such an anchor gets a run of its own.
    const qint64 syncId = anchorSyncId != 0 ? anchorSyncId : nextSyncId(true);
    // Keeps a later fresh id above the one used here, even when this one came from a stored row.
    m_lastSyncId = std::max(m_lastSyncId, syncId);
    m_loadingHistory = true;
    const QPointer<QBIMChatViewModel> self(this);
    m_messageMgr->syncMessagesFromServerWithConversation(
        *m_conversation, syncId, anchorTime, kPageSize,
        [self, anchor, conversationId, anchorTime, completion, finish] {
            if (!self) {
                return;
            }
            // Lowered before the completion runs, so the completion can ask for the next page
            // straight away.
            self->m_loadingHistory = false;
            // A newest-sync may have replaced the list meanwhile: the page then no longer joins it.
            if (!self->m_dataArray.isEmpty() && self->m_dataArray.first() == anchor) {
                const Messages older = self->m_messageMgr->getConversationMessages(
                    conversationId, anchorTime, kPageSize);
                self->insertToMessageList(older);
                self->getChatHistory(older);
            }
            // The completion runs even when the page was not joined; it then receives the list
            // that the newest sync put in place.
            finish(completion, self->m_dataArray);
        },
        [self, completion, finish](const QBError& error) {
            if (!self) {
                return;
            }
            QB_LOG_WARN("ui", "chat: an older page could not be loaded: {}", error.description());
            self->m_loadingHistory = false;
            finish(completion, self->m_dataArray);
        });
}

bool QBIMChatViewModel::isContinousArray(const Messages& page) {
    // Only the two ends are compared. An id of 0 means never synced, so 0 at both ends does not
    // count as one run. The test for an empty page comes first because first() and last() need an
    // element.
    return !page.isEmpty() && page.first()->syncId() != 0 &&
           page.last()->syncId() == page.first()->syncId();
}

void QBIMChatViewModel::insertToMessageList(const Messages& page) {
    // Walks the page from its newest row, since each prepend goes in front of the one before: [a,
    // b] before [c] puts in b, then a, and gives [a, b, c].
    for (auto it = page.crbegin(); it != page.crend(); ++it) {
        m_dataArray.prepend(*it);
    }
}

// -------------------------------------------------------------------------- live messages

void QBIMChatViewModel::receiveMessage(const QBNotification& notification) {
    // Gives null when the notification carries something other than a message, and the next test
    // drops it.
    const auto message = std::dynamic_pointer_cast<QBIMMessageModel>(
        notification.object.value<std::shared_ptr<QBIMDataModel>>());
    if (!message || !m_conversation || message->peerId() != m_conversation->peerId()) {
        return;
    }
    // One center may serve several accounts: a one-to-one message must have this account on its
    // own side.
    const QString ownAddress = m_data->account() ? m_data->account()->email() : QString();
    // The own side is the sender for outgoing messages and the receiver for incoming ones. When
    // the account's address is unknown the test is skipped and the peer id alone decides.
    if (message->conversationType() == QBIMConversationType::Single && !ownAddress.isEmpty() &&
        !QBString::qb_isSameAddress(message->isSender() ? message->from() : message->to(),
                                    ownAddress)) {
        return;
    }
    // File acknowledgements get no row in a group; in other conversations they go on like other
    // messages.
    if (m_conversation->type() == QBIMConversationType::Group &&
        message->type() == QBIMMessageType::FileACK) {
        return;
    }
    // The same message is announced again when it is sent once more: its row stays the one row.
    if (indexWithMessageId(message->messageId()) >= 0) {
        return;
    }
    addMessage(message);
}

void QBIMChatViewModel::addMessage(const MessagePtr& message) {
    ensureContact(message);
    // A recall is not appended: its place is directly after the message it takes back.
    if (message->type() == QBIMMessageType::Recall) {
        applyRecall(message);
        return;
    }
    // A message the user sends carries its quote text already; the sender stores that text.
    const bool needsQuote =
        !QBString::isBlank(message->quoteId()) && QBString::isBlank(message->quoteMessage());
    // Set before the row is announced, so the row first appears with the loading text and changes
    // when the search answers.
    if (needsQuote) {
        message->setQuoteMessage(QBLocalized(kQuoteLoadingKey));
    }
    // Taken before the append, so it is the new row's own index: the sixth message gets 5.
    const auto index = static_cast<int>(m_dataArray.size());
    m_dataArray.append(message);
    const QPointer<QBIMChatViewModel> self(this);
    if (m_didReceiveNewMessageBlock) {
        m_didReceiveNewMessageBlock(message, index);
    }
    if (!self) {
        return;
    }
    // The search starts after the row is announced, so that its answer, which goes out as an
    // update with an index, meets a row the owner already knows.
    if (needsQuote) {
        searchQuote(message);
    }
    if (message->type() == QBIMMessageType::Merge) {
        getChatHistory(Messages{message});
    }
}

void QBIMChatViewModel::applyRecall(const MessagePtr& recall) {
    // A recall message carries the id of the recalled message as its content. When that message is
    // not in the list, no notice is added either.
    const QString recalledId = recall->content();
    const int recalledIndex = indexWithMessageId(recalledId);
    if (recalledIndex < 0) {
        return;
    }
    const MessagePtr recalled = m_dataArray.at(recalledIndex);
    // The engine stored the flag already.
    recalled->setRecall(true);
    const QString tip = QBLocalized(kRecallQuoteTipKey);
    // The quoting rows are collected first and announced after the loop, because a callback may
    // change m_dataArray while it is being walked.
    Messages quoting;
    for (const MessagePtr& message : std::as_const(m_dataArray)) {
        if (message->quoteId() == recalledId) {
            message->setQuoteMessage(tip);
            m_messageMgr->updateQuoteMessage(tip, message->messageId());
            quoting.append(message);
        }
    }
    const QPointer<QBIMChatViewModel> self(this);
    messageChanged(recalled);
    for (const MessagePtr& message : std::as_const(quoting)) {
        if (!self) {
            return;
        }
        messageChanged(message);
    }
    if (!self) {
        return;
    }
    // The view inserts what it is handed at the index given; the model's list does the same so
    // the two stay one list.
    const int index = indexWithMessageId(recalledId) + 1;
    // The index is looked up again because the callbacks above may have changed the list. A
    // message that has gone gives -1 + 1 = 0 and ends here; one at index 3 gets its notice at 4.
    if (index <= 0) {
        return;
    }
    m_dataArray.insert(index, recall);
    if (m_didReceiveNewMessageBlock) {
        m_didReceiveNewMessageBlock(recall, index);
    }
}

// -------------------------------------------------------------------------------- quotes

void QBIMChatViewModel::matchQuoteMessage(const Messages& page) {
    // The list is searched before the manager is asked. A quote text already present is written
    // again, so a quoted message recalled in the meantime loses its old text here.
    for (const MessagePtr& message : page) {
        if (QBString::isBlank(message->quoteId())) {
            continue;
        }
        const auto found = std::find_if(m_dataArray.cbegin(), m_dataArray.cend(),
                                        [&](const MessagePtr& candidate) {
                                            return candidate->messageId() == message->quoteId();
                                        });
        if (found != m_dataArray.cend()) {
            setQuoteText(message, *found);
        } else {
            searchQuote(message);
        }
    }
}

void QBIMChatViewModel::searchQuote(const MessagePtr& message) {
    const QString messageId = message->messageId();
    // One search at a time for each quoting message. The id is the key, so a fresh copy of the
    // message does not start a second search, and applyQuoteText finds that copy when the first
    // one answers.
    if (!m_messageMgr || m_quoteSearches.contains(messageId)) {
        return;
    }
    // Entered before the call, so that an answer given at once would still find its entry to
    // remove.
    m_quoteSearches.insert(messageId);
    const QPointer<QBIMChatViewModel> self(this);
    m_messageMgr->searchQuoteHistoryMessage(
        *message,
        [self, message, messageId](const MessagePtr& quoted) {
            if (!self) {
                return;
            }
            self->m_quoteSearches.remove(messageId);
            // An answer with another message than the one quoted changes nothing; the row keeps
            // the text it has.
            if (quoted && quoted->messageId() == message->quoteId()) {
                self->setQuoteText(message, quoted);
            }
        },
        [self, message, messageId](const QBError& error) {
            if (!self) {
                return;
            }
            self->m_quoteSearches.remove(messageId);
            QB_LOG_WARN("ui", "chat: the message quoted by {} could not be found: {}", messageId,
                        error.description());
            // A quote of another conversation is never found here; anything else may be found
            // by a later load. Shown, not stored.
            if (error.code() == QBIMMessageManager::kQuoteNotFoundCode) {
                self->applyQuoteText(message, QBLocalized(kQuoteNotFoundKey), false);
            }
        });
}

void QBIMChatViewModel::setQuoteText(const MessagePtr& message, const MessagePtr& quoted) {
    QString text;
    if (quoted->recall()) {
        // A recalled message's text is not shown again through a quote.
        text = QBLocalized(kRecallQuoteTipKey);
    } else {
        // The quoted message may come straight from the search without a contact. If none can be
        // attached, the sender's address stands in for the name.
        ensureContact(quoted);
        const auto contact = quoted->contactModel();
        const QString name = contact ? contact->peerName() : quoted->from();
        // Both values go into one arg call, which fills the places in a single pass: a name that
        // itself contains %2 stays as it is. Chained calls would replace it.
        text = kQuoteFormat.arg(
            name, QBString::getMessageTypeTip(static_cast<int>(quoted->type()), quoted->content()));
    }
    applyQuoteText(message, text);
}

void QBIMChatViewModel::applyQuoteText(const MessagePtr& message, const QString& text, bool store) {
    message->setQuoteMessage(text);
    // Stored before the row is looked up, so the text is kept even if the message has left the
    // list.
    if (store && m_messageMgr) {
        m_messageMgr->updateQuoteMessage(text, message->messageId());
    }
    const int index = indexWithMessageId(message->messageId());
    if (index < 0) {
        return;
    }
    // After a newest-sync the list holds a fresh copy of the same message.
    const MessagePtr listed = m_dataArray.at(index);
    // Both copies get the text, but only the listed one is announced, since messageChanged ignores
    // objects outside the list.
    if (listed != message) {
        listed->setQuoteMessage(text);
    }
    messageChanged(listed);
}

void QBIMChatViewModel::ensureContact(const MessagePtr& message) const {
    // A contact already set is kept. An empty sender address leaves the message without one, so
    // readers of contactModel() have to allow for null.
    if (message->contactModel() || !m_contactMgr || message->from().isEmpty()) {
        return;
    }
    message->setContactModel(
        m_contactMgr->getOrCreateContactWithEmail(message->from(), message->from()));
}

// ------------------------------------------------------------------------ merged records

void QBIMChatViewModel::getChatHistory(const Messages& page) {
    if (!m_messageMgr) {
        return;
    }
    for (const MessagePtr& message : page) {
        const QString historyId = message->history_id();
        if (message->type() != QBIMMessageType::Merge || QBString::isBlank(historyId)) {
            continue;
        }
        // m_historyRequests maps a record id to the rows waiting for it. Two rows that show the
        // same record lead to one request, and its reply fills both.
        const auto waiting = m_historyRequests.find(historyId);
        if (waiting != m_historyRequests.end()) {
            if (!waiting->contains(message)) {
                waiting->append(message);
            }
            continue;
        }
        m_historyRequests.insert(historyId, Messages{message});
        const QPointer<QBIMChatViewModel> self(this);
        m_messageMgr->getChatHistory(
            historyId, m_conversation->peerId(),
            [self, historyId](const QJsonObject& reply) {
                if (!self) {
                    return;
                }
                // Taking the entry out lets a later load request the record again. The rows are
                // held by shared pointers, so they can be filled even if the list was replaced
                // during the request.
                const Messages rows = self->m_historyRequests.take(historyId);
                self->fillMergedRecord(historyId, rows, reply);
            },
            [self, historyId](const QBError& error) {
                if (!self) {
                    return;
                }
                // Dropping the waiting rows on failure clears the way for another try; otherwise
                // later rows with this id would join a request that has ended.
                self->m_historyRequests.remove(historyId);
                QB_LOG_WARN("ui", "chat: merged record {} could not be loaded: {}", historyId,
                            error.description());
            });
    }
}

void QBIMChatViewModel::fillMergedRecord(const QString& historyId, const Messages& rows,
                                         const QJsonObject& reply) {
    const QJsonValue users = reply.value(QBChatEndpoints::kUsersKey);
    const QJsonValue messages = reply.value(QBChatEndpoints::kMessagesKey);
    const QJsonValue expire = reply.value(QBChatEndpoints::kExpireKey);
    // Checked before any row is touched, so a malformed reply changes nothing. The expiry may be
    // absent, which gives 0, but an explicit null is refused.
    if (!users.isArray() || !messages.isArray() || !(expire.isDouble() || expire.isUndefined())) {
        QB_LOG_WARN("ui", "chat: merged record {} came back malformed", historyId);
        return;
    }
    const QString chatKey = reply.value(QBChatEndpoints::kChatKeyKey).toString();
    const QString repliedId = reply.value(QBChatEndpoints::kHistoryIdKey).toString();
    // The id in the reply wins over the one asked for; without one the rows keep the requested id.
    const QString recordId = repliedId.isEmpty() ? historyId : repliedId;
    const auto expireValue = static_cast<qint64>(expire.toDouble());
    const QString usersJson = QBString::qb_jsonStringWithObject(users);
    const QString messagesJson = QBString::qb_jsonStringWithObject(messages);

    // The waiting rows may include several objects for one message, such as a copy from a later
    // sync. Each object is filled, but the store is written once per message id.
    QSet<QString> stored;
    for (const MessagePtr& row : rows) {
        row->setChat_key(chatKey);
        row->setHistory_id(recordId);
        row->setExpire(expireValue);
        row->setUsersJosn(usersJson);
        row->setMessagesJson(messagesJson);
        if (!stored.contains(row->messageId())) {
            stored.insert(row->messageId());
            m_messageMgr->updateMergeChat_key(chatKey, recordId, expireValue, usersJson,
                                              messagesJson, row->messageId());
        }
    }
    // The callbacks start only after all rows are filled and stored, so a model destroyed by one
    // of them leaves no record half written.
    const QPointer<QBIMChatViewModel> self(this);
    for (const MessagePtr& row : rows) {
        if (!self) {
            return;
        }
        messageChanged(row);
    }
}

void QBIMChatViewModel::messageChanged(const MessagePtr& message) {
    // Looks for the object itself, not its id. A row replaced by a newest sync gives -1 and is
    // passed over in silence.
    const auto index = static_cast<int>(m_dataArray.indexOf(message));
    if (index >= 0 && m_didUpdateMessageBlock) {
        m_didUpdateMessageBlock(message, index);
    }
}
