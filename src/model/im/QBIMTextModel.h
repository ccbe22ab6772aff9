#pragma once

#include "model/im/QBIMMessageModel.h"

// A text message (type 1): the text "c", the mentions "at" and the quoted message's id "quote".
class QBIMTextModel : public QBIMMessageModel {
    Q_OBJECT
    QBIM_MODEL_NEW_INSTANCE(QBIMTextModel)

public:
    static inline const QString kContentKey = QStringLiteral("c");
    static inline const QString kMentionsKey = QStringLiteral("at");

    quint64 type() const override { return QBIMMessageType::Text; }
    QJsonObject toJson() const override;

protected:
    void readJson(const QJsonObject& json) override;
};
