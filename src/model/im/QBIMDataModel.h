#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>

// Service types of the payload envelope ("t").
enum class QBIMServiceType : quint64 {
    Message = 0,
    Command = 1,
    System = 2,
    NewMail = 3,
};

// The base of every payload model: the envelope's service type, message id ("mid"), time
// ("ts", milliseconds on the wire, seconds here), the recall flag and the quoted message.
//
// Construction follows the payload's origin: create<T>() makes a new payload (a fresh id and
// the current time), createWithJson<T>(json) reads one that arrived (no id is drawn).
class QBIMDataModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recall READ recall WRITE setRecall NOTIFY recallChanged)

public:
    static inline const QString kServiceTypeKey = QStringLiteral("t");
    static inline const QString kMessageIdKey = QStringLiteral("mid");
    static inline const QString kTimeKey = QStringLiteral("ts");
    static inline const QString kRecallKey = QStringLiteral("recall");
    static inline const QString kBodyKey = QStringLiteral("b");
    static inline const QString kPayloadKey = QStringLiteral("p");
    static inline const QString kQuoteKey = QStringLiteral("quote");

    QBIMDataModel();
    ~QBIMDataModel() override;

    template <typename T>
    static std::shared_ptr<T> create() {
        auto model = std::make_shared<T>();
        static_cast<QBIMDataModel&>(*model).initNew();
        return model;
    }

    template <typename T>
    static std::shared_ptr<T> createWithJson(const QJsonObject& json) {
        auto model = std::make_shared<T>();
        static_cast<QBIMDataModel&>(*model).readJson(json);
        return model;
    }

    // A copy of the same class: a new payload given this one's id, time and quote. Subclasses
    // add their own fields; the recall flag is not carried over.
    std::shared_ptr<QBIMDataModel> copy() const;

    // The envelope; subclasses add the body "b". Compact JSON of this travels over MQTT.
    virtual QJsonObject toJson() const;

    virtual quint64 serviceType() const { return m_serviceType; }
    void setServiceType(quint64 serviceType) { m_serviceType = serviceType; }

    const QString& messageId() const { return m_messageId; }
    void setMessageId(const QString& messageId) { m_messageId = messageId; }

    // Seconds since 1970. Kept internally in milliseconds, as the wire carries them, so a
    // payload read and written again keeps its exact "ts".
    double time() const { return m_timeMs / 1000.0; }
    void setTime(double secondsSince1970) { m_timeMs = secondsSince1970 * 1000.0; }
    double timeInMilliseconds() const { return m_timeMs; }
    void setTimeInMilliseconds(double milliseconds) { m_timeMs = milliseconds; }
    QDateTime dateTime() const;

    bool recall() const { return m_recall; }
    void setRecall(bool recall);

    const QString& quoteId() const { return m_quoteId; }
    void setQuoteId(const QString& quoteId) {
        m_quoteId = quoteId;
        touchLayout();
    }
    // The quoted message's text, kept locally only.
    const QString& quoteMessage() const { return m_quoteMessage; }
    void setQuoteMessage(const QString& quoteMessage) {
        m_quoteMessage = quoteMessage;
        touchLayout();
    }

    // Changes whenever something a message row shows (and measures) changes, and no two
    // objects ever share a value: a row measured for one stamp is measured again for any other,
    // including a fresh copy of the same message read back from the database.
    quint64 layoutStamp() const { return m_layoutStamp; }

    // A fresh payload: a new id and the current time.
    virtual void initNew();
    // Reads the envelope (and, in subclasses, the body).
    virtual void readJson(const QJsonObject& json);

Q_SIGNALS:
    void recallChanged();

protected:
    // Gives the object a new layout stamp; setters of what a row shows call it.
    void touchLayout();
    virtual std::shared_ptr<QBIMDataModel> newInstance() const;
    virtual void copyInto(QBIMDataModel& target) const;
    // The body's "p" of a payload; empty when either level is missing or not an object.
    static QJsonObject payloadOf(const QJsonObject& json);
    // The envelope of this payload with body as "b".
    QJsonObject envelopeWithBody(const QJsonObject& body) const;
    // The same with payload added to body as "p".
    QJsonObject envelopeWithPayload(QJsonObject body, const QJsonObject& payload) const;

private:
    quint64 m_serviceType = 0;
    QString m_messageId;
    double m_timeMs = 0;
    bool m_recall = false;
    QString m_quoteId;
    QString m_quoteMessage;
    quint64 m_layoutStamp = 0;
};

// Declares the copy hook of a concrete model class.
#define QBIM_MODEL_NEW_INSTANCE(Class)                            \
protected:                                                        \
    std::shared_ptr<QBIMDataModel> newInstance() const override { \
        return std::make_shared<Class>();                         \
    }                                                             \
                                                                  \
public:
