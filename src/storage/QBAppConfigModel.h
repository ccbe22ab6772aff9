#pragma once

#include <QString>

// One row of the AppConfig table: a setting's key and its text value.
class QBAppConfigModel {
public:
    QBAppConfigModel() = default;
    QBAppConfigModel(QString configKey, QString configValue)
        : m_configKey(std::move(configKey)), m_configValue(std::move(configValue)) {}

    const QString& configKey() const { return m_configKey; }
    void setConfigKey(const QString& configKey) { m_configKey = configKey; }
    // Every value is text; settings holding numbers, dates or JSON convert it themselves.
    const QString& configValue() const { return m_configValue; }
    void setConfigValue(const QString& configValue) { m_configValue = configValue; }

    bool operator==(const QBAppConfigModel& other) const = default;

private:
    QString m_configKey;
    QString m_configValue;
};
