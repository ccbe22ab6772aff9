#pragma once

#include "server/QBStackFixture.h"

// The contact and directory tests run on the common stand-in fixture.
using QBContactApiFixture = QBStackFixture;
