/*
 * Builds an invitation either with empty texts and time zero or from given values.
 */
#include "model/im/QBIMInvitationModel.h"

QBIMInvitationModel::QBIMInvitationModel() = default;

QBIMInvitationModel::QBIMInvitationModel(const QString& groupId, const QString& by,
                                         double timeStamp)
    : m_groupId(groupId), m_by(by), m_timeStamp(timeStamp) {}
