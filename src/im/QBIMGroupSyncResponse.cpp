/*
 * Defines the default constructor out of line, with QBIMGroupModel's header included.
 */
#include "im/QBIMGroupSyncResponse.h"

#include "im/QBIMGroupModel.h"

QBIMGroupSyncResponse::QBIMGroupSyncResponse() = default;
