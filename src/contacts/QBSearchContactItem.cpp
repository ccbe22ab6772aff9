#include "contacts/QBSearchContactItem.h"
