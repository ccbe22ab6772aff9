#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One app notification: a name, an object (a model, a number, a list) and a user-info map.
struct QBNotification {
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

// Named app notifications between subsystems. Posting is asynchronous from any thread;
// observers always run on the main thread, in posting order for posts made from one thread.
class QBNotificationCenter : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const QBNotification&)>;
    using Token = quint64;

    static QBNotificationCenter& shared();
    static void postNotification(const QString& name, const QVariant& object = {},
                                 const QVariantMap& userInfo = {});

    explicit QBNotificationCenter(QObject* parent = nullptr);
    ~QBNotificationCenter() override;

    // Calls handler for every notification of that name (every name when empty) until
    // removeObserver, or until context is destroyed when one is given.
    Token addObserver(const QString& name, QObject* context, Handler handler);
    void removeObserver(Token token);
    void removeObserver(QObject* context);

    void post(const QString& name, const QVariant& object = {}, const QVariantMap& userInfo = {});

private:
    struct Entry {
        Token token = 0;
        QString name;
        bool hasContext = false;
        QPointer<QObject> context;
        Handler handler;
        bool removed = false;
    };

    void deliver(const QBNotification& notification);

    std::mutex m_mutex;
    std::vector<std::shared_ptr<Entry>> m_entries;
    Token m_nextToken = 1;
};

Q_DECLARE_METATYPE(QBNotification)
