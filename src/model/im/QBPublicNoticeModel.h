#pragma once

#include <QString>
#include <QVariant>

#include <memory>

#include "foundation/ObjectItem.h"

// One public notice as the app server lists it. Each property is read from the notice's key of
// the same name; a missing key or a null leaves it unset (a null text, false, 0).
class QBPublicNoticeModel : public ObjectItem {
    Q_OBJECT
    Q_PROPERTY(QString _id READ _id WRITE set_id)
    Q_PROPERTY(QString content READ content WRITE setContent)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(bool reply READ reply WRITE setReply)
    Q_PROPERTY(QString sender READ sender WRITE setSender)
    Q_PROPERTY(QString subject READ subject WRITE setSubject)
    Q_PROPERTY(double ts READ ts WRITE setTs)
    Q_PROPERTY(qint64 type READ type WRITE setType)
    Q_PROPERTY(bool unread READ unread WRITE setUnread)

public:
    using Ptr = std::shared_ptr<QBPublicNoticeModel>;

    QBPublicNoticeModel();

    // The notices of a reply's "data" list; elements that are not dictionaries are skipped.
    static QList<Ptr> itemsWithDictionaryItems(const QVariant& list);

    const QString& _id() const { return m_id; }
    void set_id(const QString& value) { m_id = value; }
    const QString& content() const { return m_content; }
    void setContent(const QString& value) { m_content = value; }
    const QString& name() const { return m_name; }
    void setName(const QString& value) { m_name = value; }
    bool reply() const { return m_reply; }
    void setReply(bool value) { m_reply = value; }
    const QString& sender() const { return m_sender; }
    void setSender(const QString& value) { m_sender = value; }
    const QString& subject() const { return m_subject; }
    void setSubject(const QString& value) { m_subject = value; }
    // Milliseconds since 1970.
    double ts() const { return m_ts; }
    void setTs(double value) { m_ts = value; }
    qint64 type() const { return m_type; }
    void setType(qint64 value) { m_type = value; }
    bool unread() const { return m_unread; }
    void setUnread(bool value) { m_unread = value; }

private:
    QString m_id;
    QString m_content;
    QString m_name;
    bool m_reply = false;
    QString m_sender;
    QString m_subject;
    double m_ts = 0;
    qint64 m_type = 0;
    bool m_unread = false;
};
