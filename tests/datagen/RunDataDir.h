#pragma once

#include "BrasswickPaths.h"

#include <filesystem>

// The data folder that the build's generators wrote into the run tree.
inline const std::filesystem::path RunDataDir = std::filesystem::path(BRASSWICK_RUN_DIR) / "Data";
