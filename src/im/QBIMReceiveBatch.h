#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <vector>

class QBDatabaseQueue;
class QBIMDataModel;
class QBNotificationCenter;

// What the handlers of one run of received payloads write and announce. The writes to each
// account database share one transaction (joined on first use), committed by finish(); the
// app notifications are held until then and posted in the order they were made, so no
// observer hears of a row before it is committed. A notification tied to a database whose
// commit failed is dropped with a log line; the other accounts' are still posted.
//
// Used on the processor queue only.
class QBIMReceiveBatch {
public:
    using QueuePtr = std::shared_ptr<QBDatabaseQueue>;
    using ModelPtr = std::shared_ptr<QBIMDataModel>;

    // center: where notifications go (the shared center when null); must outlive the batch.
    explicit QBIMReceiveBatch(QBNotificationCenter* center = nullptr);
    ~QBIMReceiveBatch();
    QBIMReceiveBatch(const QBIMReceiveBatch&) = delete;
    QBIMReceiveBatch& operator=(const QBIMReceiveBatch&) = delete;

    // Makes the writes to queue, until finish(), one transaction. Null: nothing.
    void joinWrites(const QueuePtr& queue);
    // Posts name with the model as object (QVariant of ModelPtr) at finish(); dropped there
    // when writtenTo is given and its writes could not be committed.
    void post(const QString& name, const ModelPtr& model, const QueuePtr& writtenTo = {},
              const QVariantMap& userInfo = {});
    // Commits every joined database, then posts what is due.
    void finish();

    QBNotificationCenter& center() const;

private:
    struct Pending {
        QString name;
        ModelPtr model;
        QueuePtr writtenTo;
        QVariantMap userInfo;
    };

    QBNotificationCenter* m_center;
    std::vector<QueuePtr> m_joined;
    std::vector<Pending> m_pending;
};
