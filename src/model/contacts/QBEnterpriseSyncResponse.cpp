#include "model/contacts/QBEnterpriseSyncResponse.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "model/contacts/QBContactModel.h"
#include "foundation/QBJson.h"
#include "foundation/QBString.h"

namespace {

// What a key of a list entry holds. Absent and null values read as none, whatever the kind.
enum class Kind {
    Text,
    Id,       // a text, or a whole number (a server that sends one still names the same thing)
    Integer,  // a number, a flag, or a text that is a number
    Flag,     // a flag, a number or a text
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

// Reads the fields of one entry, each looked up once. A field that cannot be read reads as
// absent, and the first such field is kept as the entry's problem.
class EntryReader {
public:
    explicit EntryReader(const QJsonObject& entry) : m_entry(entry) {}

    // The value of the key; absent and null values read as none.
    QJsonValue value(QLatin1StringView key, Kind kind) {
        QJsonValue value = m_entry.value(key);
        if (!value.isUndefined() && !value.isNull() && !fits(value, kind)) {
            fail(QStringLiteral("\"%1\" is not %2").arg(key, kindName(kind)));
            return QJsonValue(QJsonValue::Undefined);
        }
        return value;
    }

    // The text of a key that must name something: an address, or an id (kind Id).
    QString required(QLatin1StringView key, Kind kind) {
        const QJsonValue value = this->value(key, kind);
        if (value.isUndefined() || value.isNull()) {
            fail(QStringLiteral("no \"%1\"").arg(key));
            return QString();
        }
        QString text = idText(value);
        if (QBString::isBlank(text)) {
            fail(QStringLiteral("\"%1\" is blank").arg(key));
        }
        return text;
    }

    // The texts of a list joined; empty, never null, for a missing, null or empty list.
    QString joinedTexts(QLatin1StringView key, const QString& separator) {
        const QJsonValue value = m_entry.value(key);
        QStringList texts;
        if (value.isArray()) {
            const QJsonArray list = value.toArray();
            texts.reserve(list.size());
            for (const QJsonValue& element : list) {
                if (!element.isString()) {
                    return notTexts(key);
                }
                texts.append(element.toString());
            }
        } else if (!value.isUndefined() && !value.isNull()) {
            return notTexts(key);
        }
        return QBString::orEmpty(texts.join(separator));
    }

    // Why the entry cannot be read; empty when it can.
    const QString& problem() const { return m_problem; }

private:
    QString notTexts(QLatin1StringView key) {
        fail(QStringLiteral("\"%1\" is not a list of texts").arg(key));
        return QBString::orEmpty(QString());
    }

    void fail(QString why) {
        if (m_problem.isEmpty()) {
            m_problem = std::move(why);
        }
    }

    const QJsonObject& m_entry;
    QString m_problem;
};

// The models of the entries of a list, in list order, or none and the entry that could not be
// read: read makes the model of an entry from its reader, which says whether it could.
// The list is read from its end, each element dropped before the next: taking it by value lets
// a caller that moved it in free the parsed reply while the models grow.
template <typename Model, typename Read>
QList<Model> readEntries(QJsonValue list, Read read, QString& problem) {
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
        if (!element.isObject()) {
            problem = QStringLiteral("entry %1: not an object").arg(index);
            return {};
        }
        const QJsonObject entry = element.toObject();
        EntryReader in(entry);
        Model model = read(in);
        if (!in.problem().isEmpty()) {
            problem = QStringLiteral("entry %1: %2").arg(index).arg(in.problem());
            return {};
        }
        models.append(std::move(model));
    }
    std::reverse(models.begin(), models.end());
    return models;
}

}  // namespace

QBEnterpriseSyncBranchItem::QBEnterpriseSyncBranchItem(QJsonValue list) {
    m_present = list.isArray();
    m_models = readEntries<QBBranchInfo>(
        std::move(list),
        [](EntryReader& in) {
            const QString id = in.required(kIdKey, Kind::Id);
            const QJsonValue name = in.value(kNameKey, Kind::Text);
            const QJsonValue parentId = in.value(kParentIdKey, Kind::Id);
            const QJsonValue sort = in.value(kSortKey, Kind::Integer);
            const QJsonValue employees = in.value(kEmployeeCountKey, Kind::Integer);
            const QJsonValue subBranches = in.value(kSubBranchCountKey, Kind::Integer);
            QBBranchInfo branch;
            branch.setBranchId(id);
            branch.setName(QBJson::string(name));
            branch.setParentId(idText(parentId));
            branch.setSortId(sort.isNull() ? kNullSortId : QBJson::integer(sort));
            branch.setEmplyoeesCnt(QBJson::integer(employees));
            branch.setSubBranchCnt(QBJson::integer(subBranches));
            return branch;
        },
        m_problem);
}

QBEnterpriseSyncEmplyoeeItem::QBEnterpriseSyncEmplyoeeItem(QJsonValue list) {
    m_present = list.isArray();
    // Copied once: the provider is shared state behind a lock.
    const QBContactAvatarProvider provider = QBContactModel::avatarProvider();
    using Contact = std::shared_ptr<QBContactModel>;
    m_models = readEntries<Contact>(
        std::move(list),
        [&provider](EntryReader& in) {
            const QString email = in.required(kEmailKey, Kind::Text);
            const QJsonValue name = in.value(kNameKey, Kind::Text);
            const QJsonValue nickName = in.value(kNickNameKey, Kind::Text);
            const QJsonValue avatar = in.value(kAvatarKey, Kind::Text);
            const QJsonValue usesProduct = in.value(kUsesProductKey, Kind::Flag);
            const QJsonValue sort = in.value(kSortKey, Kind::Integer);
            const QJsonValue top = in.value(kTopKey, Kind::Integer);
            const QString mobile = in.joinedTexts(kMobilePhonesKey, kPhoneSeparator);
            const QString work = in.joinedTexts(kWorkPhonesKey, kPhoneSeparator);
            const QString home = in.joinedTexts(kHomePhonesKey, kPhoneSeparator);
            auto contact = std::make_shared<QBContactModel>();
            contact->setAccount(email);
            contact->setIsCompanyUser(true);
            contact->setDeleteFlag(false);
            if (provider.randomColor) {
                contact->setHeadDefaultColorStr(provider.randomColor());
            }
            if (name.isString()) {
                contact->setEnterpriseUserName(name.toString());
            }
            if (nickName.isString()) {
                contact->setQuillaNickName(nickName.toString());
            }
            if (avatar.isString()) {
                contact->setHeadChecksum(avatar.toString());
            }
            contact->setQuillaFlag(QBJson::boolean(usesProduct));
            contact->setEnterpriseSortId(QBJson::integer(sort));
            contact->setEnterpriseTopId(QBJson::integer(top));
            contact->setEnterpriseMobile_phone(mobile);
            contact->setEnterpriseWork_phone(work);
            contact->setEnterpriseHome_phone(home);
            return contact;
        },
        m_problem);
}

QBEnterpriseSyncBranchEmplyoeeItem::QBEnterpriseSyncBranchEmplyoeeItem(QJsonValue list) {
    m_present = list.isArray();
    m_models = readEntries<QBBranchEmplyoeeInfo>(
        std::move(list),
        [](EntryReader& in) {
            const QString branch = in.required(kBranchKey, Kind::Id);
            const QString email = in.required(kEmailKey, Kind::Text);
            const QJsonValue leader = in.value(kLeaderKey, Kind::Flag);
            QBBranchEmplyoeeInfo link;
            link.setBranch_id(branch);
            link.setEmail(email);
            link.setIsLeader(QBJson::boolean(leader));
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
