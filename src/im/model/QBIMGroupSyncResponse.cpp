/*
 * Defines the default constructor here, where QBIMGroupModel is a complete type.
 */
#include "im/model/QBIMGroupSyncResponse.h"

#include "im/model/QBIMGroupModel.h"

QBIMGroupSyncResponse::QBIMGroupSyncResponse() = default;
