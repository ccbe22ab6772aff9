#include "contacts/QBBranchInfo.h"
