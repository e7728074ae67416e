// The host object: which transport server it makes, and that it marks the process as the
// object model's server for exactly the time it runs.

#include "net/host/ListenServer.h"
#include "net/NetObjManager.h"
#include "net/RakNetNetworkServer.h"
#include "net/ReplicationTestSupport.h"
#include "net/SteamNetworkServer.h"
#include "objects/model/GOMBase.h"
#include "persistence/Database.h"
#include "persistence/DatabaseManager.h"
#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamGameServer.h"

#include "support/ScopedEnv.h"
#include "support/SteamTestFolders.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {
TEST(ListenServerTest, WithoutSteamItHostsOverUdpAndIsTheServerOnlyWhileStarted) {
    ListenServer host;
    EXPECT_FALSE(GOMBase::isHost());
    EXPECT_EQ(host.getNetObjManager(), nullptr);
    host.start();
    ASSERT_NE(host.getNetObjManager(), nullptr);
    EXPECT_EQ(NetObjManager::getInstance(), host.getNetObjManager().get());
    EXPECT_TRUE(GOMBase::isHost());
    auto* udp = dynamic_cast<RakNetNetworkServer*>(host.getNetworkServer().get());
    ASSERT_NE(udp, nullptr);
    ASSERT_NE(host.getClientCommunication(), nullptr);
    EXPECT_FALSE(udp->isListening());

    // Starting again keeps what runs.
    const NetObjManager* registry = host.getNetObjManager().get();
    host.start();
    EXPECT_EQ(host.getNetObjManager().get(), registry);

    host.setHostPlayerId(77);
    EXPECT_EQ(host.getClientCommunication()->getHostPlayerId(), 77u);

    testing::internal::CaptureStdout();
    ASSERT_TRUE(udp->listen(-1, "0"));
    testing::internal::GetCapturedStdout();
    host.shutdown();
    EXPECT_EQ(host.getNetworkServer(), nullptr);
    EXPECT_EQ(host.getClientCommunication(), nullptr);
    EXPECT_EQ(host.getNetObjManager(), nullptr);
    EXPECT_EQ(NetObjManager::getInstance(), nullptr);
    EXPECT_FALSE(GOMBase::isHost());
}

// What the host changed in its last frame reaches the world file: shutting down writes it and
// waits for the write before the file is closed.
TEST(ListenServerTest, TheLastFrameOfAHostedWorldIsInItsFileAfterShutdown) {
    TempFolder folder;
    repltest::PartDatabase parts;
    const std::filesystem::path file = folder.path / "World.db";
    ListenServer host;
    host.start();
    ASSERT_NE(host.getDatabaseManager(), nullptr);
    ASSERT_TRUE(host.getDatabaseManager()->open(file)) << "a new world file";
    repltest::World world;

    auto body = world.registry.createStaticBody(repltest::at(0.0f, 0.0f, 5.0f));
    auto first = repltest::addBlock(world.registry, body, {0, 0, 0});
    auto second = repltest::addBlock(world.registry, body, {0, 0, 3});
    world.registry.synchronizedUpdate(0.0f);
    host.update(0.025f);
    host.synchronize();
    host.shutdown();
    EXPECT_EQ(host.getDatabaseManager(), nullptr);

    Database saved;
    int32_t version = 0;
    ASSERT_FALSE(saved.open(file, version)) << "the file was there";
    EXPECT_EQ(version, Database::CurrentVersion);
    std::vector<int32_t> bodies;
    BitStream bodyRecords;
    ASSERT_TRUE(saved.readRigidBodies(bodies, bodyRecords));
    EXPECT_EQ(bodies, std::vector<int32_t>{body->getId()});
    std::vector<int32_t> childShapes;
    BitStream partRecords;
    ASSERT_TRUE(saved.readChildShapes(bodies, childShapes, partRecords));
    EXPECT_EQ(childShapes.size(), 2u);
    saved.close();
}

// Changes that cannot reach the file at the end of hosting are not passed off as saved: shutdown
// says so, with the time up to which the file holds the world, and the file keeps what it held.
TEST(ListenServerTest, ShutdownSaysWhenTheLastChangesCouldNotBeWritten) {
    TempFolder folder;
    repltest::PartDatabase parts;
    const std::filesystem::path file = folder.path / "World.db";
    ListenServer host;
    host.start();
    ASSERT_TRUE(host.getDatabaseManager()->open(file));
    const auto opened = host.getLastSavedTime();
    repltest::World world;

    auto body = world.registry.createStaticBody(repltest::at(0.0f, 0.0f, 5.0f));
    repltest::addBlock(world.registry, body, {0, 0, 0});
    world.registry.synchronizedUpdate(0.0f);
    // From here the file's journal leads nowhere: no write can begin.
    std::filesystem::create_symlink(folder.path / "missing" / "journal", file.string() + "-journal");
    host.update(0.025f);
    host.synchronize();
    EXPECT_FALSE(host.shutdown());
    EXPECT_EQ(host.getLastSavedTime(), opened) << "nothing was written since the opening";
    EXPECT_EQ(host.getDatabaseManager(), nullptr);

    std::filesystem::remove(file.string() + "-journal");
    Database saved;
    int32_t version = 0;
    ASSERT_FALSE(saved.open(file, version));
    EXPECT_EQ(saved.queryInt("SELECT COUNT(*) FROM RigidBody"), 0);
    saved.close();
}

class ListenServerSteamTest : public ::testing::Test {
protected:
    void TearDown() override { SteamAPI_Shutdown(); }

    SteamTestFolders steamFolders;
    ScopedEnv id{"BRASSWICK_STEAM_ID", "76561198000003001"};
};

// The given port becomes the Steam game port, and the next one the query port.
TEST_F(ListenServerSteamTest, WithSteamNetworkingItHostsOverSteamOnTheGivenPort) {
    ASSERT_TRUE(SteamAPI_Init());
    ListenServer host;
    host.start();
    auto* steam = dynamic_cast<SteamNetworkServer*>(host.getNetworkServer().get());
    ASSERT_NE(steam, nullptr);
    ASSERT_TRUE(steam->listen(8, "25590"));
    const std::optional<SteamGameServerInfo> running = SteamGameServerInfo::running();
    ASSERT_TRUE(running);
    EXPECT_EQ(running->gamePort, 25590);
    EXPECT_EQ(running->queryPort, 25591);
    host.shutdown();
    EXPECT_FALSE(SteamGameServerInfo::running());
}

TEST_F(ListenServerSteamTest, WithSteamNetworkingSwitchedOffItHostsOverUdp) {
    ScopedEnv off("BRASSWICK_STEAM_NETWORKING", "0");
    ASSERT_TRUE(SteamAPI_Init());
    ListenServer host;
    host.start();
    EXPECT_NE(dynamic_cast<RakNetNetworkServer*>(host.getNetworkServer().get()), nullptr);
}

} // namespace
