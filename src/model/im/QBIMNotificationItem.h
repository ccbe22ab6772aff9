#pragma once

#include <QImage>
#include <QString>

#include "foundation/QBNotificationItemProtocol.h"

// One desktop notification of a chat: the conversation list fills it (title, the message's
// text as subTitle, the peer's image) with an identifier formatted kIdentifierFormat that
// routes a click back to the conversation.
class QBIMNotificationItem : public QBNotificationItemProtocol {
public:
    // %1 and %2: the account's address and the conversation's peer id.
    static inline const QString kIdentifierFormat = QStringLiteral("%1_%2");

    QString title() const override { return m_title; }
    void setTitle(const QString& title) override { m_title = title; }
    QString subTitle() const override { return m_subTitle; }
    void setSubTitle(const QString& subTitle) override { m_subTitle = subTitle; }
    QString identifier() const override { return m_identifier; }
    void setIdentifier(const QString& identifier) override { m_identifier = identifier; }
    QImage image() const override { return m_image; }
    void setImage(const QImage& image) override { m_image = image; }

private:
    QImage m_image;
    QString m_title;
    QString m_subTitle;
    QString m_identifier;
};
