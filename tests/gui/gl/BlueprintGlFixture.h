#pragma once

// The blueprint windows' common ground on a real engine root (640 x 480): the part database of
// the run tree, a physics world and a hosting object manager of the player Ada, and a workshop
// manager whose blueprints folder lies in a temporary folder. A test adds the lift and the GUI
// manager where it needs them; everything is shut down after each test.
#include "BrasswickPaths.h"
#include "app/Aligned16Base.h"
#include "app/tasks/MutexManager.h"
#include "gui/GuiManager.h"
#include "objects/client/GameObjectManager.h"
#include "objects/database/ShapeManager.h"
#include "objects/lift/Lift.h"
#include "objects/model/ChildShape.h"
#include "objects/model/NetObjManagerBase.h"
#include "objects/physics/Physics.h"
#include "persistence/SteamWorkshopManager.h"
#include "support/GuiTestRoot.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

class BlueprintGlFixture : public ::testing::Test {
protected:
    static constexpr uint64_t Ada = 76561198000000001ull;
    static constexpr ItemUuid WoodBlock = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");

    // Makes this process the host: lifts are made where the world is authoritative.
    class LocalHost : public NetObjManagerBase {
    public:
        void addNetObj(const std::shared_ptr<NetObj>&) override {}
        void updateNetObj(const std::shared_ptr<NetObj>&, float) override {}
    };

    void SetUp() override {
        namespace fs = std::filesystem;
        ASSERT_NO_FATAL_FAILURE(gui.start(fs::current_path() / "gui_gl_output", 640, 480));
        shapes.emplace(
            ShapeManager::Paths::inFolder(fs::path(BRASSWICK_RUN_DIR) / "Data" / "Objects" / "Database"));
        shapes->loadShapeSets();
        physics = makeAligned<Physics>();
        physics->initWithWorkers(1);
        objects = std::make_unique<GameObjectManager>(physics);
        objects->initialize();
        objects->setOwnId(Ada);
        SteamWorkshopManager::Setup setup;
        setup.blueprintsFolder = folder.path / "Blueprints";
        setup.tempFolder = folder.path / "Temp";
        setup.steamId = Ada;
        fs::create_directories(setup.blueprintsFolder);
        workshop.emplace(setup);
    }
    void TearDown() override {
        if (manager) {
            manager->shutdown();
            manager.reset();
        }
        lift.reset();
        workshop.reset();
        if (objects) {
            objects->shutdown();
            objects.reset();
        }
        if (physics) {
            physics->shutdown();
        }
    }

    // Ada's lift at the origin.
    void makeLift() {
        lift = objects->createLift(Ada, btVector3(0.0f, 0.0f, 0.0f), 0);
        ASSERT_TRUE(lift);
    }
    // The running game's GUI manager with all its windows.
    void startManager() {
        manager.emplace();
        manager->init();
    }
    // A static body of one wood block of `size` cells at `at`, not yet on any lift.
    std::shared_ptr<RigidBody> makeBlock(const Vec3i& size, const Vec3i& at = {0, 0, 0}) {
        const auto body = objects->createStaticBody(btTransform::getIdentity());
        addBlock(body, size, at);
        return body;
    }
    // Another wood block of `size` cells at `at` in the body.
    void addBlock(const std::shared_ptr<RigidBody>& body, const Vec3i& size, const Vec3i& at) {
        objects->attachChildShape(
            body,
            objects->createChildShape(at, {1, 0, 0}, {0, 0, 1}, shapes->createBoxShape(WoodBlock, 0, size)));
    }
    // One block of `size` cells on the lift.
    std::shared_ptr<RigidBody> putBlock(const Vec3i& size) {
        const auto body = makeBlock(size);
        lift->attachBody(body);
        return body;
    }

    MutexManager locks;
    LocalHost localHost;
    GuiTestRoot gui;
    TempFolder folder;
    std::optional<ShapeManager> shapes;
    std::shared_ptr<Physics> physics;
    std::unique_ptr<GameObjectManager> objects;
    std::optional<SteamWorkshopManager> workshop;
    std::shared_ptr<Lift> lift;
    std::optional<GuiManager> manager;
};
