#include "contacts/QBEnterpriseSyncResponse.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <utility>

#include "contacts/QBContactModel.h"
#include "foundation/QBJson.h"
#include "foundation/QBString.h"

namespace {

// What a key of a list entry holds. Absent and null values read as none, whatever the kind.
enum class Kind {
    Text,
    Id,        // a text, or a whole number (a server that sends one still names the same thing)
    Integer,   // a number, a flag, or a text that is a number
    Flag,      // a flag, a number or a text
    TextList,  // a list of texts
};

struct Field {
    QLatin1StringView key;
    Kind kind;
    bool required = false;
};

bool isWholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) {
        return false;
    }
    const double number = value.toDouble();
    return std::isfinite(number) && number == std::trunc(number);
}

bool fits(const QJsonValue& value, Kind kind) {
    switch (kind) {
        case Kind::Text:
            return value.isString();
        case Kind::Id:
            return value.isString() || isWholeNumber(value);
        case Kind::Integer: {
            if (value.isDouble() || value.isBool()) {
                return true;
            }
            bool ok = false;
            if (value.isString()) {
                value.toString().trimmed().toDouble(&ok);
            }
            return ok;
        }
        case Kind::Flag:
            return value.isBool() || value.isDouble() || value.isString();
        case Kind::TextList: {
            if (!value.isArray()) {
                return false;
            }
            const QJsonArray list = value.toArray();
            return std::all_of(list.begin(), list.end(),
                               [](const QJsonValue& element) { return element.isString(); });
        }
    }
    return false;
}

QString kindName(Kind kind) {
    switch (kind) {
        case Kind::Text:
            return QStringLiteral("a text");
        case Kind::Id:
            return QStringLiteral("an id");
        case Kind::Integer:
            return QStringLiteral("a number");
        case Kind::Flag:
            return QStringLiteral("a flag");
        case Kind::TextList:
            return QStringLiteral("a list of texts");
    }
    return QString();
}

// Why the entry cannot be read as these fields, or an empty text when it can. A required field
// must hold something that is not blank.
QString unreadable(const QJsonObject& entry, std::initializer_list<Field> fields) {
    for (const Field& field : fields) {
        const QJsonValue value = entry.value(field.key);
        if (value.isUndefined() || value.isNull()) {
            if (field.required) {
                return QStringLiteral("no \"%1\"").arg(field.key);
            }
            continue;
        }
        if (!fits(value, field.kind)) {
            return QStringLiteral("\"%1\" is not %2").arg(field.key, kindName(field.kind));
        }
        if (field.required && value.isString() && QBString::isBlank(value.toString())) {
            return QStringLiteral("\"%1\" is blank").arg(field.key);
        }
    }
    return QString();
}

// Ids are texts on the wire; a whole number names the same thing.
QString idText(const QJsonValue& value) {
    if (isWholeNumber(value)) {
        return QString::number(QBJson::integer(value));
    }
    return QBJson::string(value);
}

// The numbers of a phone list joined; empty, never null, for a missing, null or empty list.
QString phoneList(const QJsonValue& value) {
    return QBString::orEmpty(
        QBJson::stringList(value).join(QBEnterpriseSyncEmplyoeeItem::kPhoneSeparator));
}

// The models of the entries of a list, in list order, or none and the entry that could not be
// read: check gives why an entry cannot be read (empty when it can), read makes its model.
// The list is read from its end, each element dropped before the next: taking it by value lets
// a caller that moved it in free the parsed reply while the models grow.
template <typename Model, typename Check, typename Read>
QList<Model> readEntries(QJsonValue list, Check check, Read read, QString& problem) {
    if (!list.isArray()) {
        if (!list.isUndefined() && !list.isNull()) {
            problem = QStringLiteral("not a list");
        }
        return {};
    }
    QJsonArray array = list.toArray();
    list = QJsonValue();
    QList<Model> models;
    models.reserve(array.size());
    while (!array.isEmpty()) {
        const qsizetype index = array.size() - 1;
        const QJsonValue element = std::as_const(array).last();
        array.removeLast();
        const QString why =
            element.isObject() ? check(element.toObject()) : QStringLiteral("not an object");
        if (!why.isEmpty()) {
            problem = QStringLiteral("entry %1: %2").arg(index).arg(why);
            return {};
        }
        models.append(read(element.toObject()));
    }
    std::reverse(models.begin(), models.end());
    return models;
}

}  // namespace

QBEnterpriseSyncBranchItem::QBEnterpriseSyncBranchItem(QJsonValue list) {
    m_present = list.isArray();
    m_models = readEntries<QBBranchInfo>(
        std::move(list),
        [](const QJsonObject& entry) {
            return unreadable(entry, {{kIdKey, Kind::Id, true},
                                      {kNameKey, Kind::Text},
                                      {kParentIdKey, Kind::Id},
                                      {kSortKey, Kind::Integer},
                                      {kEmployeeCountKey, Kind::Integer},
                                      {kSubBranchCountKey, Kind::Integer}});
        },
        [](const QJsonObject& entry) {
            QBBranchInfo branch;
            branch.setBranchId(idText(entry.value(kIdKey)));
            branch.setName(QBJson::string(entry.value(kNameKey)));
            branch.setParentId(idText(entry.value(kParentIdKey)));
            const QJsonValue sort = entry.value(kSortKey);
            branch.setSortId(sort.isNull() ? kNullSortId : QBJson::integer(sort));
            branch.setEmplyoeesCnt(QBJson::integer(entry.value(kEmployeeCountKey)));
            branch.setSubBranchCnt(QBJson::integer(entry.value(kSubBranchCountKey)));
            return branch;
        },
        m_problem);
}

QBEnterpriseSyncEmplyoeeItem::QBEnterpriseSyncEmplyoeeItem(QJsonValue list) {
    m_present = list.isArray();
    // Copied once: the provider is shared state behind a lock.
    const QBContactAvatarProvider provider = QBContactModel::avatarProvider();
    m_models = readEntries<std::shared_ptr<QBContactModel>>(
        std::move(list),
        [](const QJsonObject& entry) {
            return unreadable(entry, {{kEmailKey, Kind::Text, true},
                                      {kNameKey, Kind::Text},
                                      {kNickNameKey, Kind::Text},
                                      {kAvatarKey, Kind::Text},
                                      {kUsesProductKey, Kind::Flag},
                                      {kSortKey, Kind::Integer},
                                      {kTopKey, Kind::Integer},
                                      {kMobilePhonesKey, Kind::TextList},
                                      {kWorkPhonesKey, Kind::TextList},
                                      {kHomePhonesKey, Kind::TextList}});
        },
        [&provider](const QJsonObject& entry) {
            auto contact = std::make_shared<QBContactModel>();
            contact->setAccount(entry.value(kEmailKey).toString());
            contact->setIsCompanyUser(true);
            contact->setDeleteFlag(false);
            if (provider.randomColor) {
                contact->setHeadDefaultColorStr(provider.randomColor());
            }
            const QJsonValue name = entry.value(kNameKey);
            if (name.isString()) {
                contact->setEnterpriseUserName(name.toString());
            }
            const QJsonValue nickName = entry.value(kNickNameKey);
            if (nickName.isString()) {
                contact->setQuillaNickName(nickName.toString());
            }
            const QJsonValue avatar = entry.value(kAvatarKey);
            if (avatar.isString()) {
                contact->setHeadChecksum(avatar.toString());
            }
            contact->setQuillaFlag(QBJson::boolean(entry.value(kUsesProductKey)));
            contact->setEnterpriseSortId(QBJson::integer(entry.value(kSortKey)));
            contact->setEnterpriseTopId(QBJson::integer(entry.value(kTopKey)));
            contact->setEnterpriseMobile_phone(phoneList(entry.value(kMobilePhonesKey)));
            contact->setEnterpriseWork_phone(phoneList(entry.value(kWorkPhonesKey)));
            contact->setEnterpriseHome_phone(phoneList(entry.value(kHomePhonesKey)));
            return contact;
        },
        m_problem);
}

QBEnterpriseSyncBranchEmplyoeeItem::QBEnterpriseSyncBranchEmplyoeeItem(QJsonValue list) {
    m_present = list.isArray();
    m_models = readEntries<QBBranchEmplyoeeInfo>(
        std::move(list),
        [](const QJsonObject& entry) {
            return unreadable(entry, {{kBranchKey, Kind::Id, true},
                                      {kEmailKey, Kind::Text, true},
                                      {kLeaderKey, Kind::Flag}});
        },
        [](const QJsonObject& entry) {
            QBBranchEmplyoeeInfo link;
            link.setBranch_id(idText(entry.value(kBranchKey)));
            link.setEmail(entry.value(kEmailKey).toString());
            link.setIsLeader(QBJson::boolean(entry.value(kLeaderKey)));
            return link;
        },
        m_problem);
}

QBEnterpriseSyncResponse::QBEnterpriseSyncResponse(QJsonObject reply)
    : m_companyName(QBJson::string(reply.value(kCompanyNameKey))),
      m_syncTimestamp(QBJson::number(reply.value(kTimestampKey))),
      m_errorCode(QBJson::integer(reply.value(kResultKey))) {
    if (m_errorCode != kResultOk) {
        m_errorMsg = QBJson::string(reply.value(kMessageKey));
        if (m_errorMsg.isNull()) {
            m_errorMsg = QBJson::string(reply.value(kErrorKey));
        }
    }
    // The other lists are read only along with the branches.
    m_branchInfo = QBEnterpriseSyncBranchItem(reply.take(kBranchesKey));
    QString key = kBranchesKey;
    QString problem = m_branchInfo.problem();
    if (problem.isEmpty() && m_branchInfo.isPresent()) {
        m_emplyoeeInfo = QBEnterpriseSyncEmplyoeeItem(reply.take(kEmployeesKey));
        key = kEmployeesKey;
        problem = m_emplyoeeInfo.problem();
    }
    if (problem.isEmpty() && m_branchInfo.isPresent()) {
        m_branchEmplyoeeInfo = QBEnterpriseSyncBranchEmplyoeeItem(reply.take(kLinksKey));
        key = kLinksKey;
        problem = m_branchEmplyoeeInfo.problem();
    }
    if (!problem.isEmpty()) {
        m_problem = QStringLiteral("\"%1\", %2").arg(key, problem);
        m_branchInfo = {};
        m_emplyoeeInfo = {};
        m_branchEmplyoeeInfo = {};
        return;
    }
    m_hasNewValue = m_branchInfo.isPresent();
}
