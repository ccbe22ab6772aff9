/*
 * Adds four texts to the base message and ties them to payload keys. Setters fill the members,
 * then toJson() wraps them in the envelope that the base's fields go into. The overrides of
 * readJson() and copyInto() keep the same members in step when a model is read or copied.
 */
#pragma once

#include "model/im/QBIMMessageModel.h"

// A hello (type 13): tells the service which client an address uses. Written only; a received
// hello is dropped.
class QBIMHelloModel : public QBIMMessageModel {
    Q_OBJECT
    QBIM_MODEL_NEW_INSTANCE(QBIMHelloModel)

public:
    // These keys sit inside the payload, apart from the body's own "t", "f", "tt" and "to".
    static inline const QString kMailKey = QStringLiteral("m");
    static inline const QString kPlatformKey = QStringLiteral("p");
    static inline const QString kVersionKey = QStringLiteral("v");
    static inline const QString kLanguageKey = QStringLiteral("l");

    // The base's bodyJson() calls this virtually, so the body says 13 whatever type readJson()
    // stored.
    quint64 type() const override { return QBIMMessageType::Hello; }
    QJsonObject toJson() const override;

    const QString& mail() const { return m_mail; }
    void setMail(const QString& mail) { m_mail = mail; }
    const QString& platform() const { return m_platform; }
    void setPlatform(const QString& platform) { m_platform = platform; }
    const QString& version() const { return m_version; }
    void setVersion(const QString& version) { m_version = version; }
    const QString& language() const { return m_language; }
    void setLanguage(const QString& language) { m_language = language; }

protected:
    void readJson(const QJsonObject& json) override;
    void copyInto(QBIMDataModel& target) const override;

private:
    QString m_mail;
    QString m_platform;
    QString m_version;
    QString m_language;
};
