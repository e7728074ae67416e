#pragma once

#include "support/LogCapture.h"
#include "support/TempFolder.h"
