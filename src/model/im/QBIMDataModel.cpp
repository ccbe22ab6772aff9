/*
 * Implements what the message models share: id and time, the JSON envelope, copying and the layout
 * stamp. The envelope helpers wrap outward, from payload to body to envelope. copy() has
 * newInstance() create the target and copyInto() fill it.
 */
#include "model/im/QBIMDataModel.h"

#include <atomic>
#include <cmath>

#include "foundation/QBClock.h"
#include "foundation/QBJson.h"
#include "foundation/QBUDID.h"

namespace {
std::atomic<quint64> g_lastLayoutStamp{0};
}  // namespace

QBIMDataModel::QBIMDataModel() {
    touchLayout();
}

void QBIMDataModel::touchLayout() {
    // fetch_add returns the old value, so a counter at 4 stores 5 here. Relaxed order is enough
    // for distinct numbers but orders no other data between threads.
    m_layoutStamp = g_lastLayoutStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

QBIMDataModel::~QBIMDataModel() = default;

void QBIMDataModel::initNew() {
    m_messageId = QBUDID::newUUID();
    m_timeMs = static_cast<double>(QBClock::now().toMSecsSinceEpoch());
}

void QBIMDataModel::readJson(const QJsonObject& json) {
    m_serviceType = static_cast<quint64>(QBJson::integer(json.value(kServiceTypeKey)));
    m_messageId = QBJson::string(json.value(kMessageIdKey));
    m_quoteId = QBJson::string(payloadOf(json).value(kQuoteKey));
    m_timeMs = QBJson::number(json.value(kTimeKey));
    m_recall = json.contains(kRecallKey) && QBJson::boolean(json.value(kRecallKey));
}

QJsonObject QBIMDataModel::toJson() const {
    QJsonObject json;
    json.insert(kServiceTypeKey, static_cast<qint64>(serviceType()));
    json.insert(kMessageIdKey, m_messageId);
    json.insert(kTimeKey, m_timeMs);
    return json;
}

QJsonObject QBIMDataModel::payloadOf(const QJsonObject& json) {
    return QBJson::object(QBJson::object(json.value(kBodyKey)).value(kPayloadKey));
}

QJsonObject QBIMDataModel::envelopeWithBody(const QJsonObject& body) const {
    // The qualified call matters: overrides of toJson() use this helper, so a virtual call would
    // recurse without end.
    QJsonObject json = QBIMDataModel::toJson();
    json.insert(kBodyKey, body);
    return json;
}

QJsonObject QBIMDataModel::envelopeWithPayload(QJsonObject body, const QJsonObject& payload) const {
    body.insert(kPayloadKey, payload);
    return envelopeWithBody(body);
}

std::shared_ptr<QBIMDataModel> QBIMDataModel::copy() const {
    std::shared_ptr<QBIMDataModel> target = newInstance();
    target->initNew();
    // Runs after initNew(), so the source's message id and time replace the fresh ones.
    copyInto(*target);
    return target;
}

std::shared_ptr<QBIMDataModel> QBIMDataModel::newInstance() const {
    return std::make_shared<QBIMDataModel>();
}

void QBIMDataModel::copyInto(QBIMDataModel& target) const {
    target.m_serviceType = m_serviceType;
    target.m_messageId = m_messageId;
    target.m_timeMs = m_timeMs;
    target.m_quoteId = m_quoteId;
    target.m_quoteMessage = m_quoteMessage;
}

QDateTime QBIMDataModel::dateTime() const {
    // Times far outside any calendar (a peer's garbage) read as the epoch.
    constexpr double kLimitMs = 8.64e15;  // the range of a JavaScript date
    // Converting NaN or an out-of-range double to qint64 is undefined, hence the check before the
    // cast: 9e15 reads as the epoch, while -1000 stays one second before it.
    const double ms = std::isfinite(m_timeMs) && std::abs(m_timeMs) <= kLimitMs ? m_timeMs : 0.0;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms));
}

void QBIMDataModel::setRecall(bool recall) {
    // Setting the same value neither renews the stamp nor emits. The stamp changes before the
    // signal, so directly connected slots see both new values.
    if (m_recall != recall) {
        m_recall = recall;
        touchLayout();
        Q_EMIT recallChanged();
    }
}
