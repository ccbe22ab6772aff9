#pragma once

#include <QJsonObject>
#include <QString>

// Whether a mailbox is hosted by the service operator, and on which version of its service.
class QBMail72Info {
public:
    static inline const QString kVersionKey = QStringLiteral("version");
    // The service version that includes the enterprise directory.
    static inline const QString kEisVersion = QStringLiteral("3.0");

    QBMail72Info() = default;
    // "result" read as a flag; "version" only when the result is true.
    explicit QBMail72Info(const QJsonObject& reply);

    bool result() const { return m_result; }
    bool isEIS() const { return m_isEIS; }
    // Null unless the result is true and the reply gave one.
    const QString& version() const { return m_version; }

private:
    bool m_result = false;
    bool m_isEIS = false;
    QString m_version;
};
