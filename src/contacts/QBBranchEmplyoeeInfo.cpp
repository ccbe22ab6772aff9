#include "contacts/QBBranchEmplyoeeInfo.h"
