/*
 * Models an office-application message whose fields come from a wire payload through readJson or
 * from stored text through setContent. Both ways fill the same private members, which the
 * accessors expose. content builds its text from those members at each call, so a change made
 * through a setter shows in the next stored text, except for the sponsor, which just the wire form
 * carries.
 */
#pragma once

#include "model/im/QBIMMessageModel.h"

// An office-application push (type 16), always in the application conversation (type 2).
class QBIMOAMessageModel : public QBIMMessageModel {
    Q_OBJECT
    QBIM_MODEL_NEW_INSTANCE(QBIMOAMessageModel)

public:
    // Wire keys inside the payload, shared with the other end, so a changed key stops the field
    // from being exchanged.
    static inline const QString kTitleKey = QStringLiteral("s");
    static inline const QString kSponsorKey = QStringLiteral("sp");
    static inline const QString kEventIdKey = QStringLiteral("eid");
    static inline const QString kOATypeKey = QStringLiteral("t");
    static inline const QString kExtendKey = QStringLiteral("ex");
    static inline const QString kUrlKey = QStringLiteral("url");
    // Keys of the stored text, kept apart from the wire keys even where the spelling is the same,
    // as with "url". After a change here, texts stored earlier would read back without that field.
    static inline const QString kStoredTitleKey = QStringLiteral("title");
    static inline const QString kStoredOATypeKey = QStringLiteral("oaType");
    static inline const QString kStoredEventIdKey = QStringLiteral("eventId");
    static inline const QString kStoredUrlKey = QStringLiteral("url");
    static inline const QString kStoredExtendKey = QStringLiteral("extend");

    quint64 type() const override { return QBIMMessageType::OAMessage; }
    quint64 conversationType() const override;
    QJsonObject toJson() const override;
    QString shortDescription() const override { return m_title; }
    QString content() const override;
    void setContent(const QString& content) override;

    const QString& sponsor() const { return m_sponsor; }
    void setSponsor(const QString& sponsor) { m_sponsor = sponsor; }
    const QString& title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    quint64 oaType() const { return m_oaType; }
    void setOaType(quint64 oaType) { m_oaType = oaType; }
    const QString& eventId() const { return m_eventId; }
    void setEventId(const QString& eventId) { m_eventId = eventId; }
    const QString& url() const { return m_url; }
    void setUrl(const QString& url) { m_url = url; }
    const QString& extend() const { return m_extend; }
    void setExtend(const QString& extend) { m_extend = extend; }

protected:
    void readJson(const QJsonObject& json) override;
    void copyInto(QBIMDataModel& target) const override;

private:
    QString m_sponsor;
    QString m_title;
    quint64 m_oaType = 0;
    QString m_eventId;
    QString m_url;
    QString m_extend;
};
