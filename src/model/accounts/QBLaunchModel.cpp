/*
 * Converts the launch record between a JSON object and typed fields. Reading goes through small
 * converters that let a number, a text or a flag stand in for one another; writing gives each
 * field one fixed JSON type. A record that is read and written again can therefore change in form,
 * such as version "3" becoming 3.
 */
#include "model/accounts/QBLaunchModel.h"

#include <cmath>

#include "foundation/QBJson.h"

namespace {

// The text form of a value: a number as written ("3", "2.5"), a flag as "1" or "0".
QString textValue(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Double: {
            const double number = value.toDouble();
            // The bound keeps the cast to qint64 in range and the whole number exact. 3.0 gives
            // "3"; 2.5 takes the general form below, and so does 1e15, as "1e+15".
            if (std::isfinite(number) && number == std::trunc(number) && std::abs(number) < 1e15) {
                return QString::number(static_cast<qint64>(number));
            }
            return QString::number(number);
        }
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        default:
            // JSON null, arrays, objects and a missing key give a null text.
            return {};
    }
}

// Kept in single precision, as the record defines these fields.
double singleValue(const QJsonValue& value) {
    const double number = value.isBool() ? (value.toBool() ? 1.0 : 0.0) : QBJson::number(value);
    // The narrowing is visible in the result: 0.1 comes back as about 0.100000001.
    return static_cast<double>(static_cast<float>(number));
}

qint64 integerValue(const QJsonValue& value) {
    return value.isBool() ? (value.toBool() ? 1 : 0) : QBJson::integer(value);
}

}  // namespace

QBLaunchModel QBLaunchModel::initWithDictionary(const std::optional<QJsonObject>& dictionary) {
    QBLaunchModel model;
    // Not the same as an empty object, which gets version "0" and delay 5 below; here the version
    // stays null and the delay 0.
    if (!dictionary) {
        return model;
    }
    const QJsonObject& json = *dictionary;
    // The default depends on the key being absent: a key present with JSON null gives a null
    // version, not "0".
    model.m_version =
        json.contains(kVersionKey) ? textValue(json.value(kVersionKey)) : kDefaultVersion;
    model.m_resources = QBJson::array(json.value(kResourcesKey));
    model.m_enter = QBJson::array(json.value(kEnterKey));
    model.m_title = textValue(json.value(kTitleKey));
    model.m_enable = QBJson::boolean(json.value(kEnableKey));
    model.m_skip = QBJson::boolean(json.value(kSkipKey));
    model.m_isDownLoad = QBJson::boolean(json.value(kIsDownLoadKey));
    model.m_start = singleValue(json.value(kStartKey));
    model.m_end = singleValue(json.value(kEndKey));
    model.m_delay = json.contains(kDelayKey) ? singleValue(json.value(kDelayKey)) : kDefaultDelay;
    model.m_model = static_cast<double>(integerValue(json.value(kModelKey)));
    return model;
}

QJsonObject QBLaunchModel::toJson() const {
    QJsonObject json;
    json.insert(kVersionKey, QBJson::integer(QJsonValue(m_version)));
    json.insert(kResourcesKey, m_resources);
    json.insert(kEnterKey, m_enter);
    // An empty title is still written, so null and empty stay apart after a round trip.
    if (!m_title.isNull()) {
        json.insert(kTitleKey, m_title);
    }
    json.insert(kEnableKey, m_enable);
    json.insert(kSkipKey, m_skip);
    json.insert(kIsDownLoadKey, m_isDownLoad);
    json.insert(kStartKey, m_start);
    json.insert(kEndKey, m_end);
    json.insert(kDelayKey, m_delay);
    json.insert(kModelKey, m_model);
    return json;
}
