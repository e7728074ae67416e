/*
 * Pins the default values and the equality of the settings records, and the form of the data path
 * constants. The paths are only checked as text, so no data files are needed.
 */
#include "app/settings/ConnectInfo.h"
#include "app/settings/DataPaths.h"
#include "app/settings/WorldSettings.h"

#include <gtest/gtest.h>

TEST(WorldSettings, DefaultsMeanNotYetReceived) {
    WorldSettings s;
    EXPECT_EQ(s.flags, -1);
    EXPECT_EQ(s.seed, 0);
    for (int32_t limit : {s.players, s.thrusters, s.gasengines, s.electricengines, s.controllers, s.seats,
                          s.suspensions, s.bearings, s.bearingsperobject, s.allobjects}) {
        EXPECT_EQ(limit, -1);
    }
    EXPECT_TRUE(s.savePath.empty());
}

TEST(WorldSettings, CopiesCarryEveryFieldIncludingThePath) {
    WorldSettings s;
    s.flags = WorldSettings::flatTerrainFlag;
    s.seed = 12345;
    s.players = 8;
    s.allobjects = 5000;
    s.savePath = "Save/Gr\xC3\xBCn.db";
    WorldSettings copy = s;
    EXPECT_EQ(copy, s);
    EXPECT_EQ(copy.savePath, "Save/Gr\xC3\xBCn.db");
    // Clearing the path alone must make the records unequal, so equality has to include it.
    copy.savePath.clear();
    EXPECT_FALSE(copy == s);
}

TEST(ConnectInfo, Defaults) {
    ConnectInfo info;
    EXPECT_FALSE(info.isHost);
    EXPECT_EQ(info.connectSteamId, 0u);
    EXPECT_EQ(info.connectAddress, "");
    // The port is kept as text, not as a number.
    EXPECT_EQ(info.port, "25590");
    EXPECT_FALSE(info.newWorld);
    EXPECT_EQ(info.worldSettings, WorldSettings());
}

TEST(DataPaths, AllLieBelowTheDataFolder) {
    // Both lists are kept by hand, so a new path constant is checked only once it is added here.
    const std::filesystem::path files[] = {
        basicMaterialsPath,   rotationSetsPath,     shapeSetsPath,
        physicsMaterialsPath, terrainAssetListPath, terrainPatchPath,
        terrainPath,          terrainSpecialPath,   inventoryItemDescriptionsPath,
        handbookPath,         keyIconsPath,         audioDatabasePath,
        audioObjectsPath,     audioMaterialsPath};
    const std::filesystem::path folders[] = {shapeSetsFolder, terrainCollisionFolder, audioFolder,
                                             audioBanksFolder, scriptsFolder};
    for (const auto& path : files) {
        // rfind with position 0 can match only at the start, so a result of 0 means the path
        // begins with the prefix.
        EXPECT_EQ(path.string().rfind("../Data/", 0), 0u) << path;
        EXPECT_EQ(path.extension(), ".json") << path;
    }
    for (const auto& path : folders) {
        EXPECT_EQ(path.string().rfind("../Data/", 0), 0u) << path;
        EXPECT_FALSE(path.has_filename()) << path; // ends with a separator
    }
    // Folders join with file names as the loaders expect.
    EXPECT_EQ((shapeSetsFolder / "blocks.json").string(), "../Data/Objects/Database/ShapeSets/blocks.json");
}
