/*
 * Builds the model from its members' defaults, adding nothing else.
 */
#include "im/QBIMNewMailModel.h"

QBIMNewMailModel::QBIMNewMailModel() = default;
