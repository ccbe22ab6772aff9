#pragma once

#include "storage/QBTableBase.h"

// Base of the accessors of a per-account table ("qbaccount.db" of one account).
class QBAccountTableBase : public QBTableBase {
public:
    using QBTableBase::QBTableBase;
};
