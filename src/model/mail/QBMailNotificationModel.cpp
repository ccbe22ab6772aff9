/*
 * Decodes a notice field by field, so a missing or mistyped value leaves the other fields
 * unaffected. The map overload converts to JSON and runs the same decoding, and senderFromText()
 * turns the sender text into an address.
 */
#include "model/mail/QBMailNotificationModel.h"

#include <QJsonArray>

#include "foundation/QBJson.h"

namespace {

const QString kInboxName = QStringLiteral("inbox");
const QString kInboxPath = QStringLiteral("INBOX");
constexpr double kMillisecondsPerSecond = 1000.0;

}  // namespace

QBMailNotificationModel QBMailNotificationModel::initModelWith(const QJsonObject& dictionary) {
    QBMailNotificationModel model;
    model.m_mailUid = QBJson::integer(dictionary.value(kMailUidKey));
    model.m_toMail = QBJson::string(dictionary.value(kToMailKey));
    model.m_subject = QBJson::string(dictionary.value(kSubjectKey));

    QJsonValue from = dictionary.value(kFromKey);
    if (from.isArray()) {
        const QJsonArray senders = from.toArray();
        // Only the first sender of a list is used; an empty list becomes a null value, which fails
        // the isString() test below and leaves the sender as constructed.
        from = senders.isEmpty() ? QJsonValue() : senders.at(0);
    }
    if (from.isString()) {
        model.m_from = senderFromText(from.toString());
    }

    // Milliseconds become seconds with the fraction kept: 1500 gives 1.5.
    model.m_date = QBJson::number(dictionary.value(kDateKey)) / kMillisecondsPerSecond;

    model.m_folder = QBJson::string(dictionary.value(kFolderKey));
    if (model.m_folder == kInboxName) {
        model.m_folder = kInboxPath;
    }
    model.m_briefContent = QBJson::string(dictionary.value(kBriefContentKey));

    const QJsonArray path = QBJson::array(dictionary.value(kFolderPathKey));
    // The path ["INBOX", "Work"] gives the name "Work" and level 1; without a path the level stays
    // 0.
    if (!path.isEmpty()) {
        model.m_folderName = QBJson::string(path.last());
        model.m_level = path.size() - 1;
    }

    model.m_attachCount = QBJson::integer(dictionary.value(kAttachCountKey));
    return model;
}

QBMailNotificationModel QBMailNotificationModel::initModelWith(const QVariantMap& dictionary) {
    return initModelWith(QJsonObject::fromVariantMap(dictionary));
}

QBMailAddress QBMailNotificationModel::senderFromText(const QString& text) {
    const qsizetype open = text.indexOf(u'<');
    if (open < 0) {
        return QBMailAddress(text, text);
    }
    if (open >= kMaxSenderNameLength) {
        return QBMailAddress();
    }
    const qsizetype close = text.indexOf(u'>', open + 1);
    // For "A <x@y>" open is 2 and close is 6, so the length is 3; -1 makes mid() run to the end.
    const qsizetype length = close < 0 ? -1 : close - open - 1;
    return QBMailAddress(text.left(open), text.mid(open + 1, length));
}
