/*
 * Makes the two kinds of directory tree node, filling in only the fields of each kind; the caller
 * links them into a tree.
 */
#include "model/contacts/QBContatctEnterpriseAddressNodeModel.h"

#include "model/contacts/QBContactModel.h"

QBContatctEnterpriseAddressNodeModel::QBContatctEnterpriseAddressNodeModel() = default;

QBContatctEnterpriseAddressNodeModel::~QBContatctEnterpriseAddressNodeModel() = default;

QBContatctEnterpriseAddressNodeModel::Node QBContatctEnterpriseAddressNodeModel::branchNode(
    std::optional<QBBranchInfo> branchInfo) {
    auto node = std::make_shared<QBContatctEnterpriseAddressNodeModel>();
    node->m_branchInfo = std::move(branchInfo);
    // Engages the optional with an empty list; left unset, isBranch() would return false even for
    // this node.
    node->m_nodes = QList<Node>();
    return node;
}

QBContatctEnterpriseAddressNodeModel::Node QBContatctEnterpriseAddressNodeModel::employeeNode(
    QBBranchEmplyoeeInfo emplyoeeInfo, std::shared_ptr<QBContactModel> contactModel,
    const QString& parentId) {
    auto node = std::make_shared<QBContatctEnterpriseAddressNodeModel>();
    node->m_emplyoeeInfo = std::move(emplyoeeInfo);
    node->m_contactModel = std::move(contactModel);
    // Only the id is kept: no parent's child list changes here, and m_nodes stays unset.
    node->m_parentId = parentId;
    return node;
}
