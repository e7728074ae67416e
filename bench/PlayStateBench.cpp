// A hosted game's frame as the application runs it (the play state's update, the physics task
// and the World in parallel, their synchronise, the render step's preRender), on a flat world
// with 0, 100 or 1,000 one-block dynamic bodies asleep on the ground; and the whole load of a
// new hosted game, from the server's start to the joined player.
#include "PlayStateDriver.h"
#include "PlayStateHostProcess.h"

#include "game/world/World.h"
#include "objects/client/GameObjectManager.h"
#include "objects/database/ItemUuid.h"
#include "objects/model/ChildShape.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/shapes/BoxShape.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr ItemUuid WoodBlock = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");

struct HostedGame {
    HostedGame() {
        folder =
            std::filesystem::temp_directory_path() / ("brasswick-playbench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ConnectInfo& info = driver.connectInfo;
        info.isHost = true;
        info.newWorld = true;
        info.port = freeLoopbackUdpPort();
        info.worldSettings.flags = WorldSettings::flatTerrainFlag;
        info.worldSettings.savePath = folder / "Bench.db";
        state = std::make_unique<PlayState>(&info, driver.sceneManager());
    }
    ~HostedGame() {
        state->leave();
        state.reset();
        std::filesystem::remove_all(folder);
    }
    bool load() {
        std::vector<float> progress;
        return driver.load(*state, progress) == LoadStepResult::Done;
    }

    std::filesystem::path folder;
    PlayStateDriver driver;
    std::unique_ptr<PlayState> state;
};

// Frames given to the bodies to come to rest after the first 200 (a minute of game time).
constexpr int MaxSettleFrames = 2400;

// Whether the physics holds every registered body still (none active).
bool allBodiesResting(const GameObjectManager& objects) {
    for (const auto& [id, body] : objects.getBodies()) {
        const std::shared_ptr<BodyPhysicsProxy> proxy = objects.getBodyPhysics(id);
        if (proxy && proxy->getRigidBody() != nullptr && proxy->getRigidBody()->isActive()) {
            return false;
        }
    }
    return true;
}

void BM_HostFrame(benchmark::State& bench) {
    HostedGame game;
    if (!game.load()) {
        bench.SkipWithError(game.state->getErrorText().c_str());
        return;
    }
    game.state->enter();
    GameObjectManager& objects = *game.state->getWorld()->getGameObjects();
    const int count = int(bench.range(0));
    const int side = 32;
    for (int i = 0; i < count; ++i) {
        const float x = float(i % side) * 1.5f - 24.0f;
        const float y = float(i / side) * 1.5f - 24.0f;
        auto body =
            objects.createDynamicBody(btTransform(btQuaternion::getIdentity(), btVector3(x, y, 1.0f)));
        auto part = objects.createChildShape(
            Vec3i{0, 0, 0}, Vec3i{1, 0, 0}, Vec3i{0, 0, 1},
            ShapeManager::getInstance()->createBoxShape(WoodBlock, 0, Vec3i{2, 2, 2}));
        objects.attachChildShape(body, part);
    }
    // Let the bodies land and fall asleep: 200 frames, then on until the last of them rests
    // (some take a few seconds more to settle, and the measured frames should not see that).
    for (int i = 0; i < 200; ++i) {
        game.driver.frame(*game.state);
    }
    for (int i = 0; i < MaxSettleFrames && !allBodiesResting(objects); ++i) {
        game.driver.frame(*game.state);
    }
    if (!allBodiesResting(objects)) {
        bench.SkipWithError("the bodies did not come to rest");
        return;
    }
    for (auto _ : bench) {
        game.driver.frame(*game.state);
    }
    bench.counters["bodies"] = double(objects.getBodies().size());
}
BENCHMARK(BM_HostFrame)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_HostLoad(benchmark::State& bench) {
    for (auto _ : bench) {
        HostedGame game;
        if (!game.load()) {
            bench.SkipWithError(game.state->getErrorText().c_str());
            return;
        }
    }
}
BENCHMARK(BM_HostLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
