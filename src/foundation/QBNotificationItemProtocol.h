#pragma once

#include <QImage>
#include <QString>

// What the desktop-notification manager shows for one notification: a title, a body line, an
// identifier that routes a click back to where it came from, and optionally an image.
class QBNotificationItemProtocol {
public:
    virtual ~QBNotificationItemProtocol() = default;

    virtual QString title() const = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual QString subTitle() const = 0;
    virtual void setSubTitle(const QString& subTitle) = 0;
    virtual QString identifier() const = 0;
    virtual void setIdentifier(const QString& identifier) = 0;
    // Items without an image show the application's icon.
    virtual QImage image() const { return QImage(); }
    virtual void setImage(const QImage& image) { Q_UNUSED(image) }
};
