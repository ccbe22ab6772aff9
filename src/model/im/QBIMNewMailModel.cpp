/*
 * Supplies just the default constructor, since the model adds no state.
 */
#include "model/im/QBIMNewMailModel.h"

QBIMNewMailModel::QBIMNewMailModel() = default;
