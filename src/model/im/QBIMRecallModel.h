#pragma once

#include "model/im/QBIMMessageModel.h"

// A recall (type 15): "rid" names the recalled message; its id is kept in content.
class QBIMRecallModel : public QBIMMessageModel {
    Q_OBJECT
    QBIM_MODEL_NEW_INSTANCE(QBIMRecallModel)

public:
    static inline const QString kRecalledIdKey = QStringLiteral("rid");

    quint64 type() const override { return QBIMMessageType::Recall; }
    QJsonObject toJson() const override;
    QString shortDescription() const override;

protected:
    void readJson(const QJsonObject& json) override;
};
