#include "contacts/QBEnterpriseSyncResponse.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "contacts/QBContactModel.h"
#include "foundation/QBJson.h"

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

// The numbers of a phone list joined; null for a missing, null or empty list.
QString phoneList(const QJsonValue& value) {
    const QStringList numbers = QBJson::stringList(value);
    if (numbers.isEmpty()) {
        return QString();
    }
    return numbers.join(QBEnterpriseSyncEmplyoeeItem::kPhoneSeparator);
}

// Calls read for every object of a list, last to first, dropping each element from the list
// before the next: the caller reverses its models. Taking the list by value lets a caller that
// moved it in free the parsed reply while the models grow.
template <typename Read>
void consumeObjects(QJsonValue list, Read read) {
    QJsonArray array = QBJson::array(list);
    list = QJsonValue();
    while (!array.isEmpty()) {
        const QJsonValue element = std::as_const(array).last();
        array.removeLast();
        if (element.isObject()) {
            read(element.toObject());
        }
    }
}

}  // namespace

QBEnterpriseSyncBranchItem::QBEnterpriseSyncBranchItem(QJsonValue list)
    : m_present(list.isArray()) {
    m_models.reserve(QBJson::array(list).size());
    consumeObjects(std::move(list), [this](const QJsonObject& object) {
        QBBranchInfo branch;
        branch.setBranchId(idText(object.value(kIdKey)));
        branch.setName(QBJson::string(object.value(kNameKey)));
        branch.setParentId(idText(object.value(kParentIdKey)));
        const QJsonValue sort = object.value(kSortKey);
        branch.setSortId(sort.isNull() ? kNullSortId : QBJson::integer(sort));
        branch.setEmplyoeesCnt(QBJson::integer(object.value(kEmployeeCountKey)));
        branch.setSubBranchCnt(QBJson::integer(object.value(kSubBranchCountKey)));
        m_models.append(std::move(branch));
    });
    std::reverse(m_models.begin(), m_models.end());
}

QBEnterpriseSyncEmplyoeeItem::QBEnterpriseSyncEmplyoeeItem(QJsonValue list)
    : m_present(list.isArray()) {
    // Copied once: the provider is shared state behind a lock.
    const QBContactAvatarProvider provider = QBContactModel::avatarProvider();
    const QString noPhone = QStringLiteral("");
    m_models.reserve(QBJson::array(list).size());
    consumeObjects(std::move(list), [&](const QJsonObject& object) {
        const QString email = QBJson::string(object.value(kEmailKey));
        // Contacts are keyed by their address; an employee without one cannot be merged.
        if (email.isEmpty()) {
            return;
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
        const QString mobile = phoneList(object.value(kMobilePhonesKey));
        const QString work = phoneList(object.value(kWorkPhonesKey));
        const QString home = phoneList(object.value(kHomePhonesKey));
        contact->setEnterpriseMobile_phone(mobile.isNull() ? noPhone : mobile);
        contact->setEnterpriseWork_phone(work.isNull() ? noPhone : work);
        contact->setEnterpriseHome_phone(home.isNull() ? noPhone : home);
        m_models.append(std::move(contact));
    });
    std::reverse(m_models.begin(), m_models.end());
}

QBEnterpriseSyncBranchEmplyoeeItem::QBEnterpriseSyncBranchEmplyoeeItem(QJsonValue list)
    : m_present(list.isArray()) {
    m_models.reserve(QBJson::array(list).size());
    consumeObjects(std::move(list), [this](const QJsonObject& object) {
        QBBranchEmplyoeeInfo link;
        link.setEmail(QBJson::string(object.value(kEmailKey)));
        if (link.email().isEmpty()) {
            return;
        }
        link.setBranch_id(idText(object.value(kBranchKey)));
        link.setIsLeader(QBJson::boolean(object.value(kLeaderKey)));
        m_models.append(std::move(link));
    });
    std::reverse(m_models.begin(), m_models.end());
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
