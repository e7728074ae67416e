// The terrain of a hosted world and of a player who joins it: both are built from the world
// description the host's save gives and the player receives, so both log the same digest.

#include "HostSession.h"
#include "RemoteClientProcess.h"

#include "BrasswickPaths.h"
#include "net/NetworkClient.h"
#include "terrain/generation/ITerrainGenerator.h"
#include "terrain/generation/TerrainDigest.h"
#include "terrain/generation/WorldTerrainGenerators.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

namespace {

std::string digestOf(int32_t flags, int32_t seed) {
    const auto generator =
        WorldTerrainGenerators::create(flags, seed, std::filesystem::path(BRASSWICK_RUN_DIR) / "Data");
    return TerrainDigest::toHex(TerrainDigest::compute(*generator));
}

struct WorldCase {
    int32_t flags;
    int32_t seed;
};

// The host's own client and a remote player each build the terrain from what reached them: a
// seed near the bottom of the range and one at the top cross the wire as they are, and a flat
// world is flat for both.
TEST(TerrainDigestHarnessTest, HostAndJoinedPlayerBuildTheSameTerrain) {
    const WorldCase cases[] = {{0, INT_MIN + 7}, {0, INT_MAX}, {1, 77}};
    for (const WorldCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.seed);
        HostOptions options;
        options.worldFlags = c.flags;
        options.seed = c.seed;
        HostSession host(options);
        ASSERT_TRUE(host.start());
        ASSERT_TRUE(host.runUntil([&] { return host.client().getState() == NetworkClient::Joined; }));
        RemoteClientProcess player(host.remoteOptions("Ada", 1));
        ASSERT_TRUE(player.isRunning());
        ASSERT_TRUE(host.runUntil([&] { return player.state() == NetworkClient::Joined; }));

        const WorldSettings& hosts = host.client().getWorldSettings();
        const std::string expected = digestOf(hosts.flags, hosts.seed);
        EXPECT_EQ(expected, digestOf(c.flags, c.seed));
        EXPECT_EQ(player.terrainDigest(), expected);
        if (c.flags == 0) {
            EXPECT_NE(expected, digestOf(c.flags, int32_t(uint32_t(c.seed) + 1u)))
                << "the seed shapes the ground";
            EXPECT_NE(expected, digestOf(1, c.seed));
        }
        EXPECT_TRUE(player.quit());
    }
}

} // namespace
