#include "ui/kit/QBBaseTableCellView.h"
