#include "ui/cells/QBIMMergeRecordNames.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include "foundation/QBBoundedName.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMMessageModel.h"
#include "ui/cells/QBIMCellEnvironment.h"

QString QBIMMergeRecordNames::nameOfContact(const QBContactModel* contact) {
    if (contact == nullptr) {
        return {};
    }
    const QString shown = contact->displayName().trimmed();
    const QString address = contact->account();
    // Without any name a contact shows the start of its address: that is no name.
    if (shown.isEmpty() || shown == QBString::mailName(address) ||
        QBString::qb_isSameAddress(shown, address)) {
        return {};
    }
    return shown;
}

QString QBIMMergeRecordNames::rowsDirectory(const QString& address) {
    if (QBString::isBlank(address)) {
        return {};
    }
    return nameOfContact(QBIMCellEnvironment::shared().knownContact(address).get());
}

QJsonObject QBIMMergeRecordNames::listedNames(const QBIMMessageModel& record) {
    const QJsonArray users = record.users();
    // toObject gives an empty map for anything that is not one (a peer's payload may hold any
    // shape).
    return users.isEmpty() ? QJsonObject() : users.first().toObject();
}

bool QBIMMergeRecordNames::isListed(const QJsonObject& names, const QString& address) {
    for (auto it = names.begin(); it != names.end(); ++it) {
        if (it.value().isArray() && QBString::qb_isSameAddress(it.key(), address)) {
            return true;
        }
    }
    return false;
}

QString QBIMMergeRecordNames::listedName(const QJsonObject& names, const QString& address) {
    for (auto it = names.begin(); it != names.end(); ++it) {
        if (!it.value().isArray() || !QBString::qb_isSameAddress(it.key(), address)) {
            continue;
        }
        const QJsonArray list = it.value().toArray();
        if (!list.isEmpty() && list.first().isString() && !QBString::isBlank(list.first())) {
            return list.first().toString();
        }
    }
    return {};
}

QString QBIMMergeRecordNames::title(const QBIMMessageModel& record, const Directory& directory) {
    const QString& key = record.chat_key();
    const QString& from = record.from();
    // A group's record is keyed by the group, which never names the sender.
    if (QBString::isBlank(from) || !key.contains(from.trimmed(), Qt::CaseInsensitive)) {
        return QBLocalized(kGroupTitleKey);
    }
    const QJsonObject names = listedNames(record);
    const auto nameOf = [&names, &directory](const QString& address) {
        QString name = listedName(names, address);
        if (name.isEmpty() && directory) {
            name = directory(address);
        }
        // A record's names are a peer's: bounded and cleaned as every name is.
        return QBBoundedName::shown(QBString::isBlank(name) ? address : name);
    };
    const QChar separator(u':');
    if (!key.contains(separator)) {
        // No second party in the key: the sender's own record.
        return QBLocalized(kOnePersonTitleKey).arg(nameOf(from.trimmed()));
    }
    QString first = key.section(separator, 0, 0);
    QString last = key.section(separator, -1);
    // A blank side names nobody: the key names one person.
    if (QBString::isBlank(first)) {
        first = last;
    } else if (QBString::isBlank(last)) {
        last = first;
    }
    if (names.size() < 2 || QBString::qb_isSameAddress(first, last)) {
        // The map names one of the two: whichever it holds.
        const QString named = !isListed(names, first) && isListed(names, last) ? last : first;
        return QBLocalized(kOnePersonTitleKey).arg(nameOf(named));
    }
    return QBLocalized(kTwoPeopleTitleKey).arg(nameOf(first), nameOf(last));
}

QString QBIMMergeRecordNames::title(const QBIMMessageModel& record) {
    return title(record, &QBIMMergeRecordNames::rowsDirectory);
}

QString QBIMMergeRecordNames::senderName(const QBIMMessageModel& record, const QString& address,
                                         const Directory& directory) {
    QString name = directory ? directory(address) : QString();
    if (QBString::isBlank(name)) {
        name = listedName(listedNames(record), address);
    }
    return QBBoundedName::shown(QBString::isBlank(name) ? address : name);
}

QString QBIMMergeRecordNames::senderName(const QBIMMessageModel& record, const QString& address) {
    return senderName(record, address, &QBIMMergeRecordNames::rowsDirectory);
}
