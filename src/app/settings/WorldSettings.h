#pragma once

#include <cstdint>
#include <filesystem>

// Description of one world: terrain flags, seed, the ten limits (named like the save file's
// columns) and the save file. The host stores the same values in the save file and sends
// them to joining clients. -1 in `flags` means the description has not been received yet;
// -1 in a limit is the unset default.
struct WorldSettings {
    static constexpr int32_t flatTerrainFlag = 1; // bit 0 of `flags`

    int32_t flags = -1;
    int32_t seed = 0;
    int32_t players = -1;
    int32_t thrusters = -1;
    int32_t gasengines = -1;
    int32_t electricengines = -1;
    int32_t controllers = -1;
    int32_t seats = -1;
    int32_t suspensions = -1;
    int32_t bearings = -1;
    int32_t bearingsperobject = -1;
    int32_t allobjects = -1;
    std::filesystem::path savePath;

    bool operator==(const WorldSettings&) const = default;
};
