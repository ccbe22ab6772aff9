/*
 * Chooses how a message is laid out and keeps the result in a two-level cache, by conversation id
 * and then by message id. cellViewLayoutModelForMessage looks in the cache first and calls
 * generateCellViewLayoutModelForMessage when nothing kept fits. Kinds without a row of their own
 * borrow one shared text message, which is refilled on every generation and so holds the last
 * message's fields until then.
 */
#include "ui/cells/QBIMLayoutManager.h"

#include "foundation/QBClock.h"
#include "foundation/QBLocalization.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBIMTextModel.h"
#include "ui/cells/QBIMConversationFileCellViewLayoutModel.h"
#include "ui/cells/QBIMConversationImageCellViewLayoutModel.h"
#include "ui/cells/QBIMConversationMergeCellViewLayoutModel.h"
#include "ui/cells/QBIMConversationNoticeCellViewLayoutModel.h"
#include "ui/cells/QBIMConversationTextCellViewLayoutModel.h"

QBIMLayoutManager::QBIMLayoutManager() = default;
QBIMLayoutManager::~QBIMLayoutManager() = default;

QBIMLayoutManager& QBIMLayoutManager::sharedManager() {
    static QBIMLayoutManager manager;
    return manager;
}

bool QBIMLayoutManager::isNoticeRow(const QBIMMessageModel& message) {
    return message.recall() || message.type() == QBIMMessageType::Jitter ||
           message.type() == QBIMMessageType::FileACK;
}

bool QBIMLayoutManager::isHiddenRow(const QBIMMessageModel& message) {
    return message.type() == QBIMMessageType::Recall;
}

QBIMTextModel& QBIMLayoutManager::fakeTextModel() {
    if (!m_fakeTextModel) {
        m_fakeTextModel = std::make_shared<QBIMTextModel>();
    }
    return *m_fakeTextModel;
}

QBIMLayoutManager::Model QBIMLayoutManager::generateCellViewLayoutModelForMessage(
    const QBIMMessageModel& message, double preferedWidth) {
    QBIMTextModel& fallback = fakeTextModel();
    fallback.setIsSender(message.isSender());
    fallback.setFrom(message.from());
    fallback.setTo(message.to());
    fallback.setConversationType(message.conversationType());
    // Tested before the type, so a recalled image is laid out as a notice and never reaches the
    // image case.
    if (isNoticeRow(message) || isHiddenRow(message)) {
        return QBIMConversationNoticeCellViewLayoutModel::layoutModelWithMessageModel(
            message, preferedWidth);
    }
    switch (message.type()) {
        case 0:
        case QBIMMessageType::Text:
        case QBIMMessageType::Tips:
            return QBIMConversationTextCellViewLayoutModel::layoutModelWithMessageModel(
                message, preferedWidth);
        case QBIMMessageType::Image:
            return QBIMConversationImageCellViewLayoutModel::layoutModelWithMessageModel(
                message, preferedWidth);
        case QBIMMessageType::Voice:
            fallback.setContent(QBLocalized(kVoiceTextKey));
            return QBIMConversationTextCellViewLayoutModel::layoutModelWithMessageModel(
                fallback, preferedWidth);
        case QBIMMessageType::File:
            return QBIMConversationFileCellViewLayoutModel::layoutModelWithMessageModel(
                message, preferedWidth);
        case QBIMMessageType::Merge:
            return QBIMConversationMergeCellViewLayoutModel::layoutModelWithMessageModel(
                message, preferedWidth);
        default:
            fallback.setContent(QBLocalized(kUnsupportedTextKey));
            return QBIMConversationTextCellViewLayoutModel::layoutModelWithMessageModel(
                fallback, preferedWidth);
    }
}

QBIMLayoutManager::Model QBIMLayoutManager::cellViewLayoutModelForMessage(
    const QBIMMessageModel& message, double preferedWidth) {
    const qint64 key = message.conversationId();
    // object() also marks the conversation as recently used, so a full cache drops the one left
    // unread the longest.
    Models* models = m_layoutModelsCache.object(key);
    if (models != nullptr) {
        const auto kept = models->constFind(message.messageId());
        if (kept != models->constEnd() && kept.value()->messageStamp() == message.layoutStamp() &&
            kept.value()->preferedWidth() == preferedWidth &&
            // The clock is read only for the few models that run out.
            (kept.value()->validUntil() <= 0 || kept.value()->isValidAt(QBClock::nowSeconds()))) {
            return kept.value();
        }
    }
    Model model = generateCellViewLayoutModelForMessage(message, preferedWidth);
    // A failed build is not kept: the next request tries again.
    if (!model) {
        return model;
    }
    model->setMessageId(message.messageId());
    model->setMeasuredFor(message.layoutStamp(), preferedWidth);
    if (models == nullptr) {
        models = new Models;
        // The cache owns the new map, at the default cost of 1, so its limit of 200 counts
        // conversations.
        m_layoutModelsCache.insert(key, models);
    } else if (models->size() >= kModelsPerConversation) {
        // With 20000 models kept, the next insertion empties the map and leaves one. Models held
        // elsewhere live on through their shared pointers.
        models->clear();
    }
    models->insert(message.messageId(), model);
    return model;
}

void QBIMLayoutManager::shouldInvalidLayout() {
    m_layoutModelsCache.clear();
}

// Looks for the id alone: true does not mean that the model still fits the stamp, the width or the
// clock.
bool QBIMLayoutManager::hasCachedModel(const QBIMMessageModel& message) const {
    const Models* models = m_layoutModelsCache.object(message.conversationId());
    return models != nullptr && models->contains(message.messageId());
}
