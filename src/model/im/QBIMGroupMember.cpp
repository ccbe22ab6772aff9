/*
 * Builds a group member, either blank or with just its userId set.
 */
#include "model/im/QBIMGroupMember.h"

QBIMGroupMember::QBIMGroupMember() = default;

QBIMGroupMember::QBIMGroupMember(const QString& userId) : m_userId(userId) {}
