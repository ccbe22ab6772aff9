#pragma once

#include <QString>
#include <QVariantMap>

// An error value handed to failure callbacks: a domain, an integer code and the text the
// user interface shows. Extra details travel in userInfo (for example the server's reply).
class QBError {
public:
    static inline const QString kTextKey = QStringLiteral("error");
    // The words of a library or protocol behind an error whose text is the user's: for logs.
    static inline const QString kDetailKey = QStringLiteral("detail");
    // The app server's errors, and the clock's when the server's time came too slowly.
    static inline const QString kMailApiDomain = QStringLiteral("com.quillbox.error.mail-api");
    // The IMAP and SMTP servers' errors (codes in QBMailError).
    static inline const QString kMailDomain = QStringLiteral("com.quillbox.error.mail");

    QBError() = default;
    QBError(QString domain, int code, QString text, QVariantMap userInfo = {});

    const QString& domain() const { return m_domain; }
    int code() const { return m_code; }
    // The user-facing text ("error" in the user info).
    const QString& text() const { return m_text; }
    const QVariantMap& userInfo() const { return m_userInfo; }

    bool isNull() const { return m_domain.isEmpty() && m_code == 0 && m_text.isEmpty(); }
    // For logs: domain, code, text and the detail when there is one.
    QString description() const;

    bool operator==(const QBError& other) const = default;

private:
    QString m_domain;
    int m_code = 0;
    QString m_text;
    QVariantMap m_userInfo;
};
