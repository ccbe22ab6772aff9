/*
 * Collects the databases a run writes to and the notifications it makes, then settles both in
 * finish(). Commits come first and their failures are remembered, because they decide which
 * notifications may still go out.
 */
#include "im/QBIMReceiveBatch.h"

#include <QVariant>

#include <algorithm>

#include "foundation/QBLog.h"
#include "foundation/QBNotificationCenter.h"
#include "model/im/QBIMDataModel.h"
#include "storage/QBDatabaseQueue.h"

QBIMReceiveBatch::QBIMReceiveBatch(QBNotificationCenter* center) : m_center(center) {}

// Work left pending is still committed and posted when the batch goes away.
QBIMReceiveBatch::~QBIMReceiveBatch() {
    finish();
}

QBNotificationCenter& QBIMReceiveBatch::center() const {
    return m_center ? *m_center : QBNotificationCenter::shared();
}

void QBIMReceiveBatch::joinWrites(const QueuePtr& queue) {
    // A queue is joined once per run, so each beginGroupedWrites() has one matching
    // endGroupedWrites().
    if (!queue || std::find(m_joined.begin(), m_joined.end(), queue) != m_joined.end()) {
        return;
    }
    queue->beginGroupedWrites();
    m_joined.push_back(queue);
}

void QBIMReceiveBatch::post(const QString& name, const ModelPtr& model, const QueuePtr& writtenTo,
                            const QVariantMap& userInfo) {
    m_pending.push_back(Pending{name, model, writtenTo, userInfo});
}

void QBIMReceiveBatch::finish() {
    std::vector<QueuePtr> failed;
    // Taking the list out first leaves the member empty, so a repeated finish() ends no group
    // twice.
    for (const QueuePtr& queue : std::exchange(m_joined, {})) {
        if (!queue->endGroupedWrites()) {
            failed.push_back(queue);
        }
    }
    QBNotificationCenter& notifications = center();
    for (Pending& pending : std::exchange(m_pending, {})) {
        // If A's commit fails and B's succeeds, A's entries are skipped and B's keep their order;
        // entries tied to no database are posted regardless.
        if (pending.writtenTo &&
            std::find(failed.begin(), failed.end(), pending.writtenTo) != failed.end()) {
            QB_LOG_ERROR("im", "{} of message {} dropped: its account's writes were lost",
                         pending.name, pending.model ? pending.model->messageId() : QString());
            continue;
        }
        notifications.post(pending.name, QVariant::fromValue(pending.model), pending.userInfo);
    }
}
