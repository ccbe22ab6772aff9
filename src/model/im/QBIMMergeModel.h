#pragma once

#include "model/im/QBIMMessageModel.h"

// A merged chat record (type 19). The payload names the record; its users and messages are
// fetched separately and kept in the base's merged-record fields.
class QBIMMergeModel : public QBIMMessageModel {
    Q_OBJECT
    QBIM_MODEL_NEW_INSTANCE(QBIMMergeModel)

public:
    static inline const QString kSummaryKey = QStringLiteral("s");
    static inline const QString kHistoryIdKey = QStringLiteral("hid");
    static inline const QString kChatKeyKey = QStringLiteral("cid");
    static inline const QString kExpireKey = QStringLiteral("ex");

    quint64 type() const override { return QBIMMessageType::Merge; }
    QJsonObject toJson() const override;
    QString shortDescription() const override;
    // The record's fields have columns of their own; the content stays empty.
    QString content() const override { return QStringLiteral(""); }

protected:
    void readJson(const QJsonObject& json) override;
    void copyInto(QBIMDataModel& target) const override;
};
