#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <memory>

#include "model/contacts/QBBranchEmplyoeeInfo.h"
#include "model/contacts/QBBranchInfo.h"

class QBContactModel;

// One list of a directory reply, read whole or not at all: an entry that cannot be read (not
// an object, a required key missing, a value of the wrong type) leaves no models and says why.
template <typename Model>
class QBEnterpriseSyncList {
public:
    // Whether the reply carried the list at all (an absent or null list means "unchanged").
    bool isPresent() const { return m_present; }
    const QList<Model>& models() const { return m_models; }
    // Why the list could not be read ("entry 3: ..."); empty when it was read whole.
    const QString& problem() const { return m_problem; }

protected:
    bool m_present = false;
    QList<Model> m_models;
    QString m_problem;
};

// The branches of a directory reply ("deps").
class QBEnterpriseSyncBranchItem : public QBEnterpriseSyncList<QBBranchInfo> {
public:
    static constexpr QLatin1StringView kIdKey{"i"};
    static constexpr QLatin1StringView kNameKey{"n"};
    static constexpr QLatin1StringView kParentIdKey{"p"};
    static constexpr QLatin1StringView kSortKey{"s"};
    static constexpr QLatin1StringView kEmployeeCountKey{"cnt"};
    static constexpr QLatin1StringView kSubBranchCountKey{"sub"};
    // Sort value of a branch whose "s" is null (an absent "s" reads 0).
    static constexpr qint64 kNullSortId = 1;

    QBEnterpriseSyncBranchItem() = default;
    // One branch per object of the list, in reply order; each needs an id ("i").
    explicit QBEnterpriseSyncBranchItem(QJsonValue list);
};

// The employees of a directory reply ("users"), as new, unstored directory contacts.
class QBEnterpriseSyncEmplyoeeItem : public QBEnterpriseSyncList<std::shared_ptr<QBContactModel>> {
public:
    static constexpr QLatin1StringView kEmailKey{"e"};
    static constexpr QLatin1StringView kNameKey{"n"};
    static constexpr QLatin1StringView kNickNameKey{"k"};
    static constexpr QLatin1StringView kAvatarKey{"a"};
    static constexpr QLatin1StringView kUsesProductKey{"s"};
    static constexpr QLatin1StringView kSortKey{"ss"};
    static constexpr QLatin1StringView kTopKey{"tt"};
    static constexpr QLatin1StringView kMobilePhonesKey{"mp"};
    static constexpr QLatin1StringView kWorkPhonesKey{"wp"};
    static constexpr QLatin1StringView kHomePhonesKey{"hp"};
    // Joins the numbers of one phone list.
    static inline const QString kPhoneSeparator = QStringLiteral(",");

    QBEnterpriseSyncEmplyoeeItem() = default;
    // One contact per object of the list, in reply order; each needs an address ("e"): contacts
    // are keyed by it.
    explicit QBEnterpriseSyncEmplyoeeItem(QJsonValue list);
};

// The employee-in-branch links of a directory reply ("rels").
class QBEnterpriseSyncBranchEmplyoeeItem : public QBEnterpriseSyncList<QBBranchEmplyoeeInfo> {
public:
    static constexpr QLatin1StringView kBranchKey{"b"};
    static constexpr QLatin1StringView kEmailKey{"u"};
    static constexpr QLatin1StringView kLeaderKey{"l"};

    QBEnterpriseSyncBranchEmplyoeeItem() = default;
    // One link per object of the list, in reply order; each needs a branch ("b") and an
    // employee ("u").
    explicit QBEnterpriseSyncBranchEmplyoeeItem(QJsonValue list);
};

// The reply of the directory download. Only a reply with "deps" carries directory data; in it
// a missing "users" or "rels" list means that part did not change (isPresent() false), while
// a present list is complete. A reply with a list or an entry that cannot be read is unusable
// as a whole (problem()): storing the rest would remove whatever the unread entries held.
class QBEnterpriseSyncResponse {
public:
    static inline const QString kResultKey = QStringLiteral("result");
    static inline const QString kCompanyNameKey = QStringLiteral("name");
    static inline const QString kTimestampKey = QStringLiteral("ts");
    static inline const QString kBranchesKey = QStringLiteral("deps");
    static inline const QString kEmployeesKey = QStringLiteral("users");
    static inline const QString kLinksKey = QStringLiteral("rels");
    static inline const QString kMessageKey = QStringLiteral("message");
    static inline const QString kErrorKey = QStringLiteral("error");
    // "result" of a reply that carries sync data.
    static constexpr qint64 kResultOk = 1;

    QBEnterpriseSyncResponse() = default;
    // Reads the reply's lists element by element, releasing each element once read, so a big
    // directory is never held twice (parsed JSON and models) when the caller hands the reply
    // over (std::move) and holds no other copy.
    explicit QBEnterpriseSyncResponse(QJsonObject reply);

    // Why the reply cannot be used ("users", entry 3: ...); empty when it was read whole. An
    // unusable reply holds no lists and no new value.
    const QString& problem() const { return m_problem; }

    // The reply carried directory data ("deps" as a list).
    bool hasNewValue() const { return m_hasNewValue; }
    const QString& companyName() const { return m_companyName; }
    // The server's sync point in seconds; 0 when the reply has none.
    double syncTimestamp() const { return m_syncTimestamp; }
    // "result" as an integer.
    qint64 errorCode() const { return m_errorCode; }
    // "message", else "error"; only when "result" is not 1.
    const QString& errorMsg() const { return m_errorMsg; }
    const QBEnterpriseSyncBranchItem& branchInfo() const { return m_branchInfo; }
    const QBEnterpriseSyncBranchEmplyoeeItem& branchEmplyoeeInfo() const {
        return m_branchEmplyoeeInfo;
    }
    const QBEnterpriseSyncEmplyoeeItem& emplyoeeInfo() const { return m_emplyoeeInfo; }

private:
    bool m_hasNewValue = false;
    QString m_companyName;
    double m_syncTimestamp = 0;
    qint64 m_errorCode = 0;
    QString m_errorMsg;
    QBEnterpriseSyncBranchItem m_branchInfo;
    QBEnterpriseSyncBranchEmplyoeeItem m_branchEmplyoeeInfo;
    QBEnterpriseSyncEmplyoeeItem m_emplyoeeInfo;
    QString m_problem;
};
