#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The desktop's notification service as the notification manager sees it: what the server can
// do, showing and closing one notification, and what the user did with one. Ids are the
// server's; they are shared by every application on the desktop. Main thread only.
class QBNotificationTransport {
public:
    struct Request {
        QString title;
        // Already in the form the server shows (escaped when it reads markup).
        QString body;
        // Null: no picture.
        QImage image;
        // Action keys and their labels, alternating.
        QStringList actions;
    };
    struct Handlers {
        std::function<void(uint id, const QString& actionKey)> actionInvoked;
        std::function<void(uint id, const QString& text)> replied;
        std::function<void(uint id)> closed;
    };

    virtual ~QBNotificationTransport() = default;

    // The server's capabilities; nothing when no server answers.
    virtual std::optional<QStringList> capabilities() = 0;
    // The server's id of the new notification; 0 when it was not shown.
    virtual uint notify(const Request& request) = 0;
    // Does not wait for the server.
    virtual void closeNotification(uint id) = 0;
    virtual void setHandlers(Handlers handlers) = 0;
};
