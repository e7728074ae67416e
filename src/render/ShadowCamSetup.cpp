#include "render/ShadowCamSetup.h"

#include <algorithm>

ShadowCamSetup::ShadowCamSetup(int count) : cascades(std::max(count, 1)) {}
