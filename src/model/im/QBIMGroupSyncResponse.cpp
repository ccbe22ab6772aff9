/*
 * Builds an empty outcome: sync time zero and no changed groups.
 */
#include "model/im/QBIMGroupSyncResponse.h"

#include "model/im/QBIMGroupModel.h"

QBIMGroupSyncResponse::QBIMGroupSyncResponse() = default;
