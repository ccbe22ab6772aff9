/*
 * Defines the model's default constructor outside its header.
 */
#include "im/model/QBIMNewMailModel.h"

QBIMNewMailModel::QBIMNewMailModel() = default;
