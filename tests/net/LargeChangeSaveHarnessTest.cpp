// A world that changes whole in one frame, saved by the host as it runs: the change is too large
// for the save to look at in its frame, so the registry's creation round keeps it for the save's
// next frame. The world file, read back, holds the host's world.
#include "HostSession.h"
#include "net/NetObjManager.h"
#include "net/NetworkClient.h"
#include "net/ReplicationTestSupport.h"
#include "persistence/DatabaseManager.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace repltest;

TEST(LargeChangeSaveHarnessTest, AWorldMadeInOneFrameIsInTheWorldFileThroughTheKeptRound) {
    TempFolder folder;
    HostOptions options;
    options.worldFile = folder.path / "Large.db";
    auto host = std::make_unique<HostSession>(options);
    ASSERT_TRUE(host->start());
    ASSERT_TRUE(host->runUntil([&] { return host->client().getState() == NetworkClient::Joined; }));
    const std::shared_ptr<DatabaseManager> save = host->getListenServer().getDatabaseManager();
    ASSERT_TRUE(save);
    ASSERT_TRUE(host->runUntil([&] { return !save->isRecording() && !save->isWriting(); }));
    const uint64_t jobsBefore = save->getCommittedJobCount();

    GOMBase& registry = host->registry();
    const int bodies = int(DatabaseManager::DeferredRoundObjects);
    for (int i = 0; i < bodies; ++i) {
        auto body = registry.createStaticBody(at(float(i % 64) * 4.0f, float(i / 64) * 4.0f, 5.0f));
        addBlock(registry, body, {0, 0, 0});
    }
    host->frame();
    EXPECT_TRUE(NetObjManager::getInstance()->hasKeptRound());
    EXPECT_EQ(save->getRecordBacklog(), 0u);
    host->frame();
    EXPECT_FALSE(NetObjManager::getInstance()->hasKeptRound());
    EXPECT_GT(save->getRecordBacklog(), 0u);
    ASSERT_TRUE(
        host->runUntil([&] { return !save->isRecording() && save->getCommittedJobCount() > jobsBefore; }));

    const std::string hostWorld = withoutCharacters(host->world());
    host.reset();
    PartDatabase parts;
    Host fresh;
    DatabaseManager load;
    load.createDatabase();
    EXPECT_FALSE(load.open(folder.path / "Large.db"));
    EXPECT_EQ(fresh.registry().getBodies().size(), size_t(bodies));
    EXPECT_EQ(firstDifference(hostWorld, withoutCharacters(describe(fresh.registry()))), "");
    load.closeDatabase();
}
