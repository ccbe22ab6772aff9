#include "contacts/QBEnterpriseSyncResponse.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "contacts/QBContactModel.h"
#include "foundation/QBJson.h"
#include "foundation/QBString.h"

namespace {

// Ids are texts on the wire; a server that sends a whole number still names the same branch.
QString idText(const QJsonValue& value) {
    if (value.isString()) {
        return value.toString();
    }
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::trunc(number)) {
            return QString::number(QBJson::integer(value));
        }
    }
    return QString();
}

// The numbers of a phone list joined; empty, never null, for a missing, null or empty list.
QString phoneList(const QJsonValue& value) {
    return QBString::orEmpty(
        QBJson::stringList(value).join(QBEnterpriseSyncEmplyoeeItem::kPhoneSeparator));
}

// The models of the objects of a list, in list order; read gives none for an object to skip.
// The list is read from its end, each element dropped before the next: taking it by value lets
// a caller that moved it in free the parsed reply while the models grow.
template <typename Model, typename Read>
QList<Model> readObjects(QJsonValue list, Read read) {
    QJsonArray array = QBJson::array(list);
    list = QJsonValue();
    QList<Model> models;
    models.reserve(array.size());
    while (!array.isEmpty()) {
        const QJsonValue element = std::as_const(array).last();
        array.removeLast();
        if (!element.isObject()) {
            continue;
        }
        if (std::optional<Model> model = read(element.toObject())) {
            models.append(std::move(*model));
        }
    }
    std::reverse(models.begin(), models.end());
    return models;
}

}  // namespace

QBEnterpriseSyncBranchItem::QBEnterpriseSyncBranchItem(QJsonValue list)
    : m_present(list.isArray()) {
    m_models = readObjects<QBBranchInfo>(
        std::move(list), [](const QJsonObject& object) -> std::optional<QBBranchInfo> {
            QBBranchInfo branch;
            branch.setBranchId(idText(object.value(kIdKey)));
            branch.setName(QBJson::string(object.value(kNameKey)));
            branch.setParentId(idText(object.value(kParentIdKey)));
            const QJsonValue sort = object.value(kSortKey);
            branch.setSortId(sort.isNull() ? kNullSortId : QBJson::integer(sort));
            branch.setEmplyoeesCnt(QBJson::integer(object.value(kEmployeeCountKey)));
            branch.setSubBranchCnt(QBJson::integer(object.value(kSubBranchCountKey)));
            return branch;
        });
}

QBEnterpriseSyncEmplyoeeItem::QBEnterpriseSyncEmplyoeeItem(QJsonValue list)
    : m_present(list.isArray()) {
    // Copied once: the provider is shared state behind a lock.
    const QBContactAvatarProvider provider = QBContactModel::avatarProvider();
    using Contact = std::shared_ptr<QBContactModel>;
    m_models = readObjects<Contact>(
        std::move(list), [&](const QJsonObject& object) -> std::optional<Contact> {
            const QString email = QBJson::string(object.value(kEmailKey));
            // Contacts are keyed by their address; an employee without one cannot be merged.
            if (email.isEmpty()) {
                return std::nullopt;
            }
            auto contact = std::make_shared<QBContactModel>();
            contact->setAccount(email);
            contact->setIsCompanyUser(true);
            contact->setDeleteFlag(false);
            if (provider.randomColor) {
                contact->setHeadDefaultColorStr(provider.randomColor());
            }
            const QJsonValue name = object.value(kNameKey);
            if (name.isString()) {
                contact->setEnterpriseUserName(name.toString());
            }
            const QJsonValue nickName = object.value(kNickNameKey);
            if (nickName.isString()) {
                contact->setQuillaNickName(nickName.toString());
            }
            const QJsonValue avatar = object.value(kAvatarKey);
            if (avatar.isString()) {
                contact->setHeadChecksum(avatar.toString());
            }
            contact->setQuillaFlag(QBJson::boolean(object.value(kUsesProductKey)));
            contact->setEnterpriseSortId(QBJson::integer(object.value(kSortKey)));
            contact->setEnterpriseTopId(QBJson::integer(object.value(kTopKey)));
            contact->setEnterpriseMobile_phone(phoneList(object.value(kMobilePhonesKey)));
            contact->setEnterpriseWork_phone(phoneList(object.value(kWorkPhonesKey)));
            contact->setEnterpriseHome_phone(phoneList(object.value(kHomePhonesKey)));
            return contact;
        });
}

QBEnterpriseSyncBranchEmplyoeeItem::QBEnterpriseSyncBranchEmplyoeeItem(QJsonValue list)
    : m_present(list.isArray()) {
    m_models = readObjects<QBBranchEmplyoeeInfo>(
        std::move(list), [](const QJsonObject& object) -> std::optional<QBBranchEmplyoeeInfo> {
            QBBranchEmplyoeeInfo link;
            link.setEmail(QBJson::string(object.value(kEmailKey)));
            if (link.email().isEmpty()) {
                return std::nullopt;
            }
            link.setBranch_id(idText(object.value(kBranchKey)));
            link.setIsLeader(QBJson::boolean(object.value(kLeaderKey)));
            return link;
        });
}

QBEnterpriseSyncResponse::QBEnterpriseSyncResponse(QJsonObject reply)
    : m_hasNewValue(reply.value(kBranchesKey).isArray()),
      m_companyName(QBJson::string(reply.value(kCompanyNameKey))),
      m_syncTimestamp(QBJson::number(reply.value(kTimestampKey))),
      m_errorCode(QBJson::integer(reply.value(kResultKey))) {
    if (m_errorCode != kResultOk) {
        m_errorMsg = QBJson::string(reply.value(kMessageKey));
        if (m_errorMsg.isNull()) {
            m_errorMsg = QBJson::string(reply.value(kErrorKey));
        }
    }
    if (!m_hasNewValue) {
        return;
    }
    m_branchInfo = QBEnterpriseSyncBranchItem(reply.take(kBranchesKey));
    m_emplyoeeInfo = QBEnterpriseSyncEmplyoeeItem(reply.take(kEmployeesKey));
    m_branchEmplyoeeInfo = QBEnterpriseSyncBranchEmplyoeeItem(reply.take(kLinksKey));
}
