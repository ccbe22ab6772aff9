#include "ui/shell/QBVersionModel.h"
