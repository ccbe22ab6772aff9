#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "contacts/QBContactContext.h"
#include "model/contacts/QBBranchEmplyoeeInfo.h"
#include "model/contacts/QBBranchInfo.h"
#include "model/contacts/QBContatctEnterpriseAddressNodeModel.h"
#include "foundation/QBBaseManager.h"

class QBAccount;
class QBContactManager;
class QBContactModel;
class QBEnterpriseManager;

// The enterprise directory of one account as a tree: top-level branches with their employees
// and sub-branches, built on the global pool from the stored branches and links, plus the
// questions the pages ask of it (everyone below a branch, the branches above a node).
//
// The three lookup maps (branch -> parents, parent -> child branches, address -> employee
// nodes) belong to one account and one build: each build makes fresh maps and publishes them
// whole when it ends; switching the account empties them. Readers on any thread see either
// the previous build's maps or the new ones, never a half-built set. A build of an account that
// was switched away while it ran publishes nothing.
//
// Set the account and start builds on the main thread; completions run there too.
class QBEnterpriseAddressManager : public QBBaseManager {
public:
    using Node = QBContatctEnterpriseAddressNodeModel::Node;
    using Nodes = QList<Node>;
    using Contact = std::shared_ptr<QBContactModel>;
    using Contacts = QList<Contact>;
    using Completion = std::function<void(Nodes roots)>;
    using ContextFactory = std::function<QBContactContext(const QBAccount&)>;

    static QBEnterpriseAddressManager& sharedManager();

    // contexts: how each account's storage is found; QBContactContext::forAccount by default.
    explicit QBEnterpriseAddressManager(ContextFactory contexts = {});
    ~QBEnterpriseAddressManager() override;
    QBEnterpriseAddressManager(const QBEnterpriseAddressManager&) = delete;
    QBEnterpriseAddressManager& operator=(const QBEnterpriseAddressManager&) = delete;

    // Switches to the account: new enterprise and contact managers, empty data and maps.
    void setAccount(std::shared_ptr<QBAccount> account);
    std::shared_ptr<QBAccount> account() const;

    // Builds the tree of the account's stored branches; complete (optional) gets the top-level
    // branch nodes on the main thread.
    void asyncFetchData(Completion complete);
    // Builds the tree of these branches (in this order). Branches without employees are left
    // out, and so is everything below them. Siblings are ordered by sort value (stable);
    // employees of a branch come before its sub-branches when the branch is listed first.
    void asyncTrimEnterpriseBranchs(QList<QBBranchInfo> branches, Completion complete);

    // The tree of the last whole-directory build of this account (datas(): the one a page
    // shows), so another page can show it at once without building it again; nothing before
    // the first build ends, for an empty directory or for another account.
    std::optional<Nodes> lastBuiltRoots(const QString& email) const;

    // The employees of every branch below this one (not its own), deepest first per child.
    Contacts fetchAllChildrenContact(const QString& branchId) const;
    // The branch an employee node sits in, then every branch above it, without "0".
    QStringList fetchNodeAllParents(const Node& node) const;
    // The branches above a branch, nearest first; nothing for a top-level or unknown branch.
    std::optional<QStringList> fetchParentsWithChildId(const QString& branchId) const;
    QList<QBBranchEmplyoeeInfo> fetchEnterpriseBranchEmployeeInfosByBranchId(
        const QString& branchId) const;
    Contact fetchContactWithEmail(const QString& email) const;

    // The published maps of the last build (copies).
    QHash<QString, QStringList> parentDict() const;
    QHash<QString, QStringList> childDict() const;
    QHash<QString, Nodes> nodeDict() const;
    void setParentDict(const QHash<QString, QStringList>& parents);
    void setChildDict(const QHash<QString, QStringList>& children);
    void setNodeDict(const QHash<QString, Nodes>& nodes);

    Nodes datas() const;
    void setDatas(const Nodes& datas);
    std::shared_ptr<QBEnterpriseManager> enterpriseManager() const;
    void setEnterpriseManager(std::shared_ptr<QBEnterpriseManager> manager);
    std::shared_ptr<QBContactManager> contactManager() const;
    void setContactManager(std::shared_ptr<QBContactManager> manager);

private:
    struct State;
    void startBuild(std::optional<QList<QBBranchInfo>> branches, Completion complete);

    ContextFactory m_contexts;
    // Shared with running builds, which may outlive the manager.
    std::shared_ptr<State> m_state;
};
