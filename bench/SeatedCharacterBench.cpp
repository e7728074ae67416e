// A seated character's frame on the main thread, on an engine scene without a window: 1 and 16
// generated characters, each on a steering seat of the part database alone on a floating
// creation, run as the game runs a frame: the seats pin the ragdolls' held bones, the physics
// world steps (the creations and the ragdolls' bodies), and each character's model takes its
// bones from its ragdoll (the limbs bent to the held hands and feet) and blends its animations.
// The figure per item is one character's share of that frame.
#include "BrasswickPaths.h"
#include "app/Aligned16Base.h"
#include "app/settings/ColourParser.h"
#include "character/graphics/AnimatedCharacter.h"
#include "character/graphics/RagDoll2.h"
#include "objects/database/ItemUuid.h"
#include "objects/database/ShapeManager.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/NetObjManagerBase.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"
#include "parts/FunctionalPartData.h"
#include "parts/driving/SeatController.h"
#include "support/HeadlessOgreScene.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <OgreEntity.h>
#include <OgreSkeletonInstance.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

const ItemUuid steeringUuid = makeItemUuid("cf3fdcfc-a7e5-4497-b000-ffda67dd8db7");

class Host : public NetObjManagerBase {
public:
    void addNetObj(const std::shared_ptr<NetObj>&) override {}
    void updateNetObj(const std::shared_ptr<NetObj>&, float) override {}
};

class Registry : public GOMBase {
public:
    explicit Registry(std::shared_ptr<PhysicsBase> physics) : GOMBase(std::move(physics)) { initialize(); }
};

// One engine scene and one part database for the whole program (they live until the process
// ends).
HeadlessOgreScene& scene() {
    static HeadlessOgreScene* shared = [] {
        auto* made = new HeadlessOgreScene();
        made->addLocation(fs::path(BRASSWICK_RUN_DIR) / "Data" / "Character",
                          AnimatedCharacter::ResourceGroup);
        return made;
    }();
    return *shared;
}

ShapeManager& database() {
    static ShapeManager* shared = [] {
        auto* made = new ShapeManager(
            ShapeManager::Paths::inFolder(fs::path(BRASSWICK_SOURCE_DIR) / "data" / "Objects" / "Database"));
        made->loadShapeSets();
        FunctionalPartData::install(*made);
        return made;
    }();
    return *shared;
}

// The seats and their sitters; torn down in the order the game tears them down.
struct SeatedWorld {
    Host host;
    std::shared_ptr<PhysicsBase> physics;
    std::unique_ptr<Registry> registry;
    std::vector<std::shared_ptr<ChildShape>> parts;
    std::vector<std::shared_ptr<BodyPhysicsProxy>> proxies;
    std::vector<std::unique_ptr<AnimatedCharacter>> models;

    // False when a seat or a character could not be made.
    bool build(int64_t count) {
        ShapeManager& shapes = database();
        HeadlessOgreScene& engine = scene();
        physics = makeAligned<PhysicsBase>();
        physics->initWithWorkers(1);
        registry = std::make_unique<Registry>(physics);
        std::vector<std::shared_ptr<SeatController>> seats;
        for (int64_t i = 0; i < count; ++i) {
            // A row of creations four metres apart, well clear of each other.
            const btVector3 at(4.0f * float(i % 4), 4.0f * float(i / 4), 12.0f);
            auto body = registry->createDynamicBody(btTransform(btQuaternion::getIdentity(), at));
            auto part = registry->createChildShape(Vec3i(0, 0, 0), Vec3i(1, 0, 0), Vec3i(0, 0, 1),
                                                   shapes.createShape(steeringUuid, 0));
            if (!part || !part->hasShape()) {
                return false;
            }
            registry->attachChildShape(body, part);
            auto seat = std::dynamic_pointer_cast<SeatController>(shapes.createController(steeringUuid));
            if (!seat) {
                return false;
            }
            seat->init(seat);
            seat->setChildShapeId(part->getId());
            part->setController(seat);
            registry->addController(seat);
            parts.push_back(part);
            seats.push_back(seat);
        }
        registry->synchronizedUpdate(PhysicsBase::FixedStep);
        for (int64_t i = 0; i < count; ++i) {
            auto proxy = registry->getBodyPhysics(parts[size_t(i)]->getBody()->getId());
            if (!proxy || !proxy->getRigidBody() || seats[size_t(i)]->getRagdollPose().empty()) {
                return false;
            }
            proxy->getRigidBody()->setGravity(btVector3(0.0f, 0.0f, 0.0f));
            proxies.push_back(proxy);
            auto model = std::make_unique<AnimatedCharacter>(engine.sceneManager,
                                                             fs::path(BRASSWICK_SOURCE_DIR) / "data" /
                                                                 "Character" / "character_features.json");
            model->init();
            CharacterCustomization look;
            look.characterIndex = uint16_t(i % 2);
            for (uint16_t f = 0; f < 6; ++f) {
                look.features.push_back({f, 0, hexToColour("#c8642a")});
            }
            if (!model->load(look, false)) {
                return false;
            }
            model->setRagDollPath(fs::path(BRASSWICK_SOURCE_DIR) / "data" / "Character" / "ragdoll.json");
            model->startRagDoll(seats[size_t(i)]->getRagdollPose(), parts[size_t(i)]->getId());
            if (!model->getRagDoll()) {
                return false;
            }
            models.push_back(std::move(model));
        }
        return true;
    }

    // One frame: the seats pin their bones before the step, the bodies are stored and the bones
    // posed after it, then the engine applies the enabled animations.
    void frame() {
        for (const auto& proxy : proxies) {
            proxy->getRigidBody()->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
            proxy->getRigidBody()->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
        }
        for (const auto& model : models) {
            model->applySeatPose();
        }
        physics->step(PhysicsBase::FixedStep);
        for (const auto& model : models) {
            model->processJumpLand();
            model->update(PhysicsBase::FixedStep);
            Ogre::Entity* entity = model->getEntity();
            entity->getSkeleton()->setAnimationState(*entity->getAllAnimationStates());
        }
    }

    ~SeatedWorld() {
        for (const auto& model : models) {
            model->stopRagDoll();
        }
        models.clear();
        for (const auto& part : parts) {
            part->removeController();
        }
        proxies.clear();
        parts.clear();
        registry.reset();
    }
};

} // namespace

static void BM_SeatedCharacters(benchmark::State& state) {
    SeatedWorld world;
    if (!world.build(state.range(0))) {
        state.SkipWithError("the steering seats or their sitters could not be made");
        return;
    }
    // The ragdolls settle on their seats before the figure is taken.
    for (int i = 0; i < 60; ++i) {
        world.frame();
    }
    for (auto _ : state) {
        world.frame();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SeatedCharacters)->Arg(1)->Arg(16);
