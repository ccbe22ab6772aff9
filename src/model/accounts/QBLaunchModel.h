#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The launch-screen record, kept as JSON in the application setting "app-launch". No screen
// of this client shows it; it is read and written back unchanged in meaning.
class QBLaunchModel {
public:
    static inline const QString kVersionKey = QStringLiteral("version");
    static inline const QString kResourcesKey = QStringLiteral("resources");
    static inline const QString kEnterKey = QStringLiteral("enter");
    static inline const QString kTitleKey = QStringLiteral("title");
    static inline const QString kEnableKey = QStringLiteral("enable");
    static inline const QString kSkipKey = QStringLiteral("skip");
    static inline const QString kEndKey = QStringLiteral("end");
    static inline const QString kStartKey = QStringLiteral("start");
    static inline const QString kDelayKey = QStringLiteral("delay");
    static inline const QString kModelKey = QStringLiteral("model");
    static inline const QString kIsDownLoadKey = QStringLiteral("isDownLoad");

    static inline const QString kDefaultVersion = QStringLiteral("0");
    // Seconds the launch screen stays when the record does not say.
    static constexpr double kDefaultDelay = 5;

    // Every field at its zero value (what an absent record gives).
    QBLaunchModel() = default;
    // Reads a record leniently: numbers, texts and booleans are accepted for one another; a
    // missing version reads "0" and a missing delay 5. No dictionary: every field zero.
    static QBLaunchModel initWithDictionary(const std::optional<QJsonObject>& dictionary);
    // Version as an integer number, flags as booleans, times as doubles.
    QJsonObject toJson() const;

    const QString& version() const { return m_version; }
    void setVersion(const QString& version) { m_version = version; }
    const QJsonArray& resources() const { return m_resources; }
    void setResources(const QJsonArray& resources) { m_resources = resources; }
    const QJsonArray& enter() const { return m_enter; }
    void setEnter(const QJsonArray& enter) { m_enter = enter; }
    const QString& title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    bool enable() const { return m_enable; }
    void setEnable(bool enable) { m_enable = enable; }
    bool skip() const { return m_skip; }
    void setSkip(bool skip) { m_skip = skip; }
    double end() const { return m_end; }
    void setEnd(double end) { m_end = end; }
    double start() const { return m_start; }
    void setStart(double start) { m_start = start; }
    double delay() const { return m_delay; }
    void setDelay(double delay) { m_delay = delay; }
    double model() const { return m_model; }
    void setModel(double model) { m_model = model; }
    bool isDownLoad() const { return m_isDownLoad; }
    void setIsDownLoad(bool isDownLoad) { m_isDownLoad = isDownLoad; }

    bool operator==(const QBLaunchModel&) const = default;

private:
    QString m_version;
    QJsonArray m_resources;
    QJsonArray m_enter;
    QString m_title;
    bool m_enable = false;
    bool m_skip = false;
    double m_end = 0;
    double m_start = 0;
    double m_delay = 0;
    double m_model = 0;
    bool m_isDownLoad = false;
};
