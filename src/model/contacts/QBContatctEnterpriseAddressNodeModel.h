#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "model/contacts/QBBranchEmplyoeeInfo.h"
#include "model/contacts/QBBranchInfo.h"

class QBContactModel;

// One node of the directory tree: a branch with its children, or an employee in a branch.
// A branch node always has a child list (possibly empty); an employee node has none, which is
// how the pages tell the two apart. The tree is built on one thread and then handed over
// whole, so nodes are not locked.
class QBContatctEnterpriseAddressNodeModel {
public:
    using Node = std::shared_ptr<QBContatctEnterpriseAddressNodeModel>;

    // A branch node; no branch for a placeholder of a branch that was never listed.
    static Node branchNode(std::optional<QBBranchInfo> branchInfo);
    // An employee node in the branch parentId; no contact when the address has no Contact row.
    static Node employeeNode(QBBranchEmplyoeeInfo emplyoeeInfo,
                             std::shared_ptr<QBContactModel> contactModel, const QString& parentId);

    QBContatctEnterpriseAddressNodeModel();
    ~QBContatctEnterpriseAddressNodeModel();

    bool isBranch() const { return m_nodes.has_value(); }

    const std::optional<QBBranchInfo>& branchInfo() const { return m_branchInfo; }
    void setBranchInfo(std::optional<QBBranchInfo> branchInfo) {
        m_branchInfo = std::move(branchInfo);
    }
    const std::shared_ptr<QBContactModel>& contactModel() const { return m_contactModel; }
    void setContactModel(std::shared_ptr<QBContactModel> contactModel) {
        m_contactModel = std::move(contactModel);
    }
    const std::optional<QBBranchEmplyoeeInfo>& emplyoeeInfo() const { return m_emplyoeeInfo; }
    void setEmplyoeeInfo(std::optional<QBBranchEmplyoeeInfo> info) {
        m_emplyoeeInfo = std::move(info);
    }
    // Employee nodes and sub-branch nodes; no list at all on an employee node.
    const std::optional<QList<Node>>& nodes() const { return m_nodes; }
    std::optional<QList<Node>>& nodes() { return m_nodes; }
    void setNodes(std::optional<QList<Node>> nodes) { m_nodes = std::move(nodes); }
    // Ids of every branch above the node, filled by the pages when they need them.
    const QStringList& parentIds() const { return m_parentIds; }
    void setParentIds(const QStringList& parentIds) { m_parentIds = parentIds; }
    // The branch an employee node sits in; null on branch nodes.
    const QString& parentId() const { return m_parentId; }
    void setParentId(const QString& parentId) { m_parentId = parentId; }
    // Selection mark of picker pages.
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool isSelected) { m_isSelected = isSelected; }

private:
    std::optional<QBBranchInfo> m_branchInfo;
    std::shared_ptr<QBContactModel> m_contactModel;
    std::optional<QBBranchEmplyoeeInfo> m_emplyoeeInfo;
    std::optional<QList<Node>> m_nodes;
    QStringList m_parentIds;
    QString m_parentId;
    bool m_isSelected = false;
};
