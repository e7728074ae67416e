#include "AudioTestSupport.h"
#include "CollisionBodiesTestSupport.h"
#include "objects/PhysicsTestSupport.h"
#include "objects/physics/Physics.h"

#include "audio/AudioEvent.h"
#include "audio/AudioManager.h"
#include "audio/CollisionAudio.h"
#include "audio/CollisionAudioSustained.h"
#include "audio/backend/AudioEventInstance.h"
#include "objects/physics/CollisionSoundRing.h"
#include "objects/physics/TerrainAssetCollisionInfo.h"
#include "support/TempFolder.h"
#include "terrain/generation/FlatTerrainGenerator.h"
#include "terrain/physics/SimplePhysicsTerrain.h"
#include "terrain/physics/SimplePhysicsTerrainAssets.h"
#include "terrain/physics/Terrain3AssetPhysicsManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

using audiotest::AudioFixture;
using audiotest::writeTone;

namespace {

const char* const Bank = R"({
  "bank": "Collisions",
  "buses": ["bus:/"],
  "events": [
    {"name": "event:/Single", "sounds": [{"file": "long.wav"}],
     "parameters": [{"name": "Material", "min": 0, "max": 10}, {"name": "Size", "min": 0, "max": 1},
                    {"name": "Velocity", "min": 0, "max": 20}]},
    {"name": "event:/Vehicle", "sounds": [{"file": "tone.wav"}],
     "parameters": [{"name": "parts", "min": 0, "max": 100}, {"name": "size", "min": 0, "max": 1},
                    {"name": "velocity", "min": 0, "max": 20}]},
    {"name": "event:/Rolling", "sounds": [{"file": "tone.wav", "loop": true}],
     "parameters": [{"name": "Material", "min": 0, "max": 10}, {"name": "Size", "min": 0, "max": 1},
                    {"name": "Velocity", "min": 0, "max": 20}]},
    {"name": "event:/Sliding", "sounds": [{"file": "tone.wav", "loop": true}],
     "parameters": [{"name": "Material", "min": 0, "max": 10}, {"name": "Size", "min": 0, "max": 1},
                    {"name": "Velocity", "min": 0, "max": 20}]}
  ]
})";

const char* const Database = R"({
  "systemsettings": {"virtual_voices": 512, "doppler_scale": 1, "distance_factor": 1, "rolloff_scale": 1},
  "banks": [{"file": "Collisions.bank.json"}],
  "events": [
    {"game event": "Collision - Single", "audio event": "event:/Single"},
    {"game event": "Collision - Vehicle", "audio event": "event:/Vehicle"},
    {"game event": "Collision - Rolling", "audio event": "event:/Rolling"},
    {"game event": "Collision - Sliding", "audio event": "event:/Sliding"}
  ]
})";

Float4Record v(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// A body falling at 5 units per second onto the world at (x, y, 0); its world side is the
// impact candidate (material 1). Every body id makes a contact of its own.
CollisionContactRecord dropOnWorld(int32_t id, float x, float y) {
    CollisionContactRecord r;
    r.firstId = id;
    r.firstChild = 0;
    r.firstGroup = id;
    r.firstPoint = v(x, y, 0.0f);
    r.secondPoint = v(x, y, 0.0f);
    r.firstLinearVelocity = v(0, 0, -5);
    r.firstPointVelocity = v(0, 0, -5);
    r.normal = v(0, 0, -1); // from the body to the world
    return r;
}

// Body `first` sliding at 3 units per second along x over body `second` (or the world for -1).
CollisionContactRecord slide(int32_t first, int32_t second, const Vec3f& firstAt, const Vec3f& secondAt) {
    CollisionContactRecord r;
    r.firstId = first;
    r.secondId = second;
    r.firstChild = 0;
    r.secondChild = second == -1 ? -1 : 0;
    r.firstGroup = first;
    r.secondGroup = second;
    r.firstPoint = v(firstAt.x, firstAt.y, firstAt.z);
    r.secondPoint = v(secondAt.x, secondAt.y, secondAt.z);
    r.firstLinearVelocity = v(3, 0, 0);
    r.firstPointVelocity = v(3, 0, 0);
    r.normal = v(0, 0, -1);
    return r;
}

float parameterOf(const std::shared_ptr<AudioEventInterface>& event, const char* name) {
    auto* concrete = dynamic_cast<AudioEvent*>(event.get());
    float value = -1.0f;
    if (concrete != nullptr && concrete->getInstance()) {
        concrete->getInstance()->getParameterValue(name, value);
    }
    return value;
}

std::shared_ptr<AudioEventInstance> instanceOf(const std::shared_ptr<AudioEventInterface>& event) {
    auto* concrete = dynamic_cast<AudioEvent*>(event.get());
    return concrete != nullptr ? concrete->getInstance() : nullptr;
}

AudioPlaybackState playbackOf(const std::shared_ptr<AudioEventInterface>& event) {
    AudioPlaybackState state = AudioPlaybackState::Stopped;
    if (const auto instance = instanceOf(event)) {
        instance->getPlaybackState(state);
    }
    return state;
}

class CollisionAudioTest : public AudioFixture {
protected:
    void SetUp() override {
        writeTone(folder.path / "Banks" / "tone.wav", 0.5f);
        writeTone(folder.path / "Banks" / "long.wav", 30.0f);
        writeTextFile(folder.path / "Banks" / "Collisions.bank.json", Bank);
        folder.database(Database);
        audio.initialise(folder.path);
        ASSERT_TRUE(audio.isRunning());
        audio.createCollisionAudio();
        collision = audio.getCollisionAudio();
        ASSERT_NE(collision, nullptr);
    }

    // One physics step as the world's step hook and the contact callback make it.
    void step(const std::vector<CollisionContactRecord>& records) {
        collision->setCurrentIndex(collision->getRing().advance());
        for (const CollisionContactRecord& record : records) {
            CollisionContactRecord* slot = collision->getRing().reserve();
            ASSERT_NE(slot, nullptr);
            *slot = record;
        }
    }

    // The end of a frame (the hand-over) and the audio task of the next one.
    void frame(float seconds = 0.125f) {
        audio.synchronize(seconds);
        audio.run(seconds);
    }

    const SustainedCollision& onlySliding() const {
        const auto& records = collision->getSliding().getRecords();
        EXPECT_EQ(records.size(), 1u);
        return records.front();
    }

    AudioManager audio;
    CollisionAudio* collision = nullptr;
};

} // namespace

TEST_F(CollisionAudioTest, ThreeStepsBetweenTwoUpdatesAreReadInOrderAndTheSixteenNearestImpactsPlay) {
    Audio3DAttributes player;
    player.position = {100.0f, 0.0f, 0.0f};
    audio.setPlayerAttributes(player);

    // 8 impacts per step, 2 units apart along x, the steps interleaved so that every step has
    // some of the nearest; a sliding contact in every step, moving on by 0.4 each time.
    std::set<float> expected;
    for (int s = 0; s < 3; ++s) {
        std::vector<CollisionContactRecord> records;
        for (int i = 0; i < 8; ++i) {
            const float x = 100.0f + 2.0f * static_cast<float>(i * 3 + s);
            records.push_back(dropOnWorld(10 + i * 3 + s, x, 0.0f));
            if (i * 3 + s < 16) {
                expected.insert(x);
            }
        }
        const float at = 0.4f * static_cast<float>(s);
        records.push_back(slide(5, -1, {at, 0, 0}, {at, 0, 0}));
        step(records);
    }
    frame();
    EXPECT_EQ(collision->getReadIndex(), collision->getEndIndex());
    EXPECT_EQ(collision->getEndIndex(), 3);

    const auto& oneShots = collision->getOneShots();
    ASSERT_EQ(oneShots.size(), CollisionAudio::MaxNewImpacts);
    std::set<float> played;
    for (size_t i = 0; i < oneShots.size(); ++i) {
        const OneShotCollision& shot = oneShots[static_cast<std::ptrdiff_t>(i)];
        played.insert(shot.data.position.x);
        EXPECT_EQ(parameterOf(shot.event, "Material"), 1.0f);
        EXPECT_EQ(parameterOf(shot.event, "Velocity"), 5.0f);
        EXPECT_TRUE(shot.event->isPlaying());
    }
    EXPECT_EQ(played, expected);

    // The sliding record took the second step's contact whole and averaged the third one into
    // it: (0.4 + 0.8) / 2 (the steps read in any other order give another value).
    EXPECT_FLOAT_EQ(onlySliding().sideA.position.x, 0.6f);
    EXPECT_EQ(onlySliding().age, 0.0f);
}

TEST_F(CollisionAudioTest, ASustainedContactSeenOnceMovesAlongItsVelocityAndIsReleasedAfterHalfASecond) {
    step({slide(5, -1, {1, 2, 0}, {1, 2, -0.1f})});
    frame(0.125f);
    const std::shared_ptr<AudioEventInterface> loopA = onlySliding().eventA;
    const std::shared_ptr<AudioEventInterface> loopB = onlySliding().eventB;
    ASSERT_NE(loopA, nullptr);
    ASSERT_NE(loopB, nullptr);

    for (int update = 1; update <= 4; ++update) {
        SCOPED_TRACE(update);
        if (update > 1) {
            frame(0.125f);
        }
        // The world side moves on along the contact's velocity; the body side has none, as
        // its body is unknown here.
        const SustainedCollision& record = onlySliding();
        const float moved = 3.0f * 0.125f * static_cast<float>(update);
        EXPECT_FLOAT_EQ(record.sideB.position.x, 1.0f + moved);
        EXPECT_EQ(record.sideB.position.y, 2.0f);
        EXPECT_EQ(record.sideA.position.x, 1.0f);
        EXPECT_FLOAT_EQ(record.age, 0.125f * static_cast<float>(update));
        EXPECT_EQ(playbackOf(loopA), AudioPlaybackState::Playing);
        EXPECT_EQ(playbackOf(loopB), AudioPlaybackState::Playing);
        std::array<float, 3> heard{};
        Audio3DAttributes placed;
        ASSERT_NE(instanceOf(loopB), nullptr);
        instanceOf(loopB)->get3DAttributes(placed);
        heard = placed.position;
        EXPECT_FLOAT_EQ(heard[0], 1.0f + moved);
    }
    frame(0.125f); // age 0.5 reached: both loops go
    EXPECT_TRUE(collision->getSliding().getRecords().empty());
    frame(0.125f);
    EXPECT_NE(playbackOf(loopA), AudioPlaybackState::Playing);
    EXPECT_NE(playbackOf(loopB), AudioPlaybackState::Playing);
}

// A contact that keeps arriving refreshes the one record, in either orientation of the two
// bodies; two contacts in one update are averaged into it.
TEST_F(CollisionAudioTest, ContactsRefreshTheirRecordInEitherOrientationAndAreAveragedWithinAnUpdate) {
    step({slide(5, 9, {0, 0, 0}, {0, 0, -0.1f})});
    frame();
    ASSERT_EQ(onlySliding().sideA.bodyId, 5);
    const std::shared_ptr<AudioEventInterface> loopA = onlySliding().eventA;

    struct Case {
        const char* name;
        std::vector<CollisionContactRecord> steps;
        float expectedAx;
        float expectedBx;
    };
    const Case cases[] = {
        {"same orientation", {slide(5, 9, {0.2f, 0, 0}, {0.3f, 0, -0.1f})}, 0.2f, 0.3f},
        {"crossed orientation", {slide(9, 5, {0.6f, 0, -0.1f}, {0.5f, 0, 0})}, 0.5f, 0.6f},
        {"two steps averaged",
         {slide(5, 9, {0.4f, 0, 0}, {0.4f, 0, -0.1f}), slide(9, 5, {0.8f, 0, -0.1f}, {0.6f, 0, 0})},
         0.5f,
         0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const CollisionContactRecord& record : c.steps) {
            step({record});
        }
        frame();
        const SustainedCollision& record = onlySliding();
        EXPECT_EQ(record.eventA, loopA);
        EXPECT_EQ(record.sideA.bodyId, 5);
        EXPECT_EQ(record.sideB.bodyId, 9);
        EXPECT_FLOAT_EQ(record.sideA.position.x, c.expectedAx);
        EXPECT_FLOAT_EQ(record.sideB.position.x, c.expectedBx);
        EXPECT_EQ(record.age, 0.0f);
    }
}

TEST_F(CollisionAudioTest, SlidingOnTheWorldWithoutCollisionInfoSoundsAsMaterialOneOnBothLoops) {
    step({slide(5, -1, {0, 0, 0}, {0, 0, 0})});
    frame();
    frame();
    const SustainedCollision& record = onlySliding();
    EXPECT_EQ(record.sideB.material, 1.0f);
    EXPECT_NE(record.sideA.material, 1.0f);
    EXPECT_EQ(parameterOf(record.eventA, "Material"), 1.0f);
    EXPECT_EQ(parameterOf(record.eventB, "Material"), 1.0f);
    EXPECT_EQ(parameterOf(record.eventB, "Velocity"), 3.0f);
}

TEST_F(CollisionAudioTest,
       AContactWithinOneCreationIsJudgedAgainstThePreviousStepEvenWhenItsBufferIsRefilled) {
    // Two bodies of one jointed creation slide against each other without moving apart: with
    // the previous step's contact the pair slides; without it only an impact could count.
    CollisionContactRecord inCreation = slide(5, 6, {0, 0, 0}, {0, 0, 0});
    inCreation.secondGroup = inCreation.firstGroup;
    CollisionContactRecord elsewhere = slide(7, 8, {40, 0, 0}, {40, 0, 0});
    elsewhere.firstLinearVelocity = v(0, 0, 0);
    elsewhere.firstPointVelocity = v(0, 0, 0);

    step({inCreation});
    frame();
    EXPECT_TRUE(collision->getSliding().getRecords().empty());

    // The next frame's audio reads two steps while the physics, running beside it, takes its
    // two substeps and so refills the buffer of the step before them.
    step({inCreation});
    step({});
    audio.synchronize(0.125f);
    step({});
    step({elsewhere});
    audio.run(0.125f);
    EXPECT_EQ(collision->getSliding().getRecords().size(), 1u);
}

TEST_F(CollisionAudioTest, WhileOneHundredTwentyEightImpactsPlayNoNewOneStarts) {
    int32_t id = 10;
    for (int update = 0; update < 8; ++update) {
        std::vector<CollisionContactRecord> records;
        for (int i = 0; i < 16; ++i, ++id) {
            records.push_back(dropOnWorld(id, 2.0f * static_cast<float>(id), 0.0f));
        }
        step(records);
        frame();
    }
    const auto& oneShots = collision->getOneShots();
    ASSERT_EQ(oneShots.size(), CollisionAudio::MaxOneShots);
    ASSERT_TRUE(oneShots.front().event->isPlaying());

    step({dropOnWorld(id, -50.0f, 0.0f)});
    frame();
    ASSERT_EQ(oneShots.size(), CollisionAudio::MaxOneShots);
    for (size_t i = 0; i < oneShots.size(); ++i) {
        EXPECT_NE(oneShots[static_cast<std::ptrdiff_t>(i)].data.position.x, -50.0f);
    }
}

namespace {

// Registered bodies of one jointed creation (group 4): wood body 1, body 2 of wood and glass,
// glass body 3.
class CollisionAudioVehicleTest : public CollisionAudioTest {
protected:
    std::shared_ptr<RigidBody> addBody(int32_t id, std::vector<ItemUuid> parts) {
        auto body = objtest::makeBody<DynamicBody>(id);
        for (size_t i = 0; i < parts.size(); ++i) {
            body->addChildShape(collisiontest::block(parts[i], {static_cast<int>(i) * 4, 0, 0}));
        }
        body->setRevision(10 + id);
        body->setConnectedGroup(4);
        registry.addBody(body);
        return body;
    }

    collisiontest::MaterialTables tables{"collision-audio"};
    collisiontest::Registry registry;
};

} // namespace

TEST_F(CollisionAudioVehicleTest, AnImpactWithinAThreeBodyCreationPlaysOneVehicleSoundBesidesBothSides) {
    auto a = addBody(1, {collisiontest::WoodBlock});
    auto b = addBody(2, {collisiontest::WoodBlock, collisiontest::GlassBlock});
    auto c = addBody(3, {collisiontest::GlassBlock});
    collisiontest::join(a->getChildShape(0), b->getChildShape(0), 1);
    collisiontest::join(b->getChildShape(1), c->getChildShape(0), 2);

    // Body 1's wood block hits body 2's glass block; two contact points of the pair in the step.
    CollisionContactRecord r;
    r.firstId = 1;
    r.secondId = 2;
    r.firstRevision = a->getRevision();
    r.secondRevision = b->getRevision();
    r.firstChild = 0;
    r.secondChild = 1;
    r.firstGroup = 4;
    r.secondGroup = 4;
    r.firstPoint = v(1, 2, 3);
    r.secondPoint = v(1, 2, 2.9f);
    r.firstLinearVelocity = v(0, 1, -4);
    r.secondLinearVelocity = v(0, 0, 1);
    r.firstPointVelocity = v(0, 1, -6);
    r.secondPointVelocity = v(0, 0, 1);
    r.normal = v(0, 0, -1);
    CollisionContactRecord again = r;
    again.firstPoint = v(1.2f, 2, 3);
    step({r, again});
    // The update as the audio task makes it; the vehicle sound waits in the audio thread's
    // queue for the rest of the task's run.
    audio.synchronize(0.125f);
    collision->update(0.125f);
    std::vector<AudioCommand> vehicles;
    for (size_t i = 0; i < audio.getCommands().size(); ++i) {
        const AudioCommand& command = audio.getCommands()[static_cast<std::ptrdiff_t>(i)];
        if (command.eventName == "Collision - Vehicle") {
            vehicles.push_back(command);
        }
    }
    ASSERT_EQ(vehicles.size(), 1u);
    const AudioCommand& vehicle = vehicles.front();
    EXPECT_EQ(vehicle.kind, PlayOneShotAt);
    EXPECT_EQ(vehicle.parameters.at("parts"), 3.0f);
    EXPECT_FLOAT_EQ(vehicle.parameters.at("size"),
                    (a->getMass() + b->getMass() + c->getMass()) / (3.0f * 76800.0f));
    EXPECT_FLOAT_EQ(vehicle.parameters.at("velocity"), 7.0f);
    EXPECT_EQ(vehicle.position, Vec3f(1.1f, 2, 3));
    audio.run(0.125f);

    const auto& singles = collision->getOneShots();
    ASSERT_EQ(singles.size(), 2u);
    std::set<float> materials;
    for (size_t i = 0; i < singles.size(); ++i) {
        materials.insert(singles[static_cast<std::ptrdiff_t>(i)].data.material);
    }
    EXPECT_EQ(materials, (std::set<float>{collisiontest::WoodAudio, collisiontest::GlassAudio}));
}

// The whole way: a box falls onto the ground in a real physics world stepped with the step hook
// the world installs; the contact callback fills the ring and the frame after, the audio plays a
// "Collision - Single" where the box landed.
TEST_F(CollisionAudioTest, ABoxLandingInARealPhysicsWorldPlaysAnImpact) {
    using namespace phystest;
    Terrain slab(btVector3(20, 20, 1), at(0, 0, -1));
    ShapeStore shapes;
    auto physics = makeAligned<Physics>();
    physics->initWithWorkers(2);
    physics->addStaticObject(&slab.body);
    physics->setTickCallback([this](float) { collision->setCurrentIndex(collision->getRing().advance()); });
    auto box = makeDynamicBox(1, at(3, 4, 0.3f), shapes.box(btVector3(0.25f, 0.25f, 0.25f)));
    box->getRigidBody()->setLinearVelocity(btVector3(0, 0, -7));
    ASSERT_TRUE(physics->addBody(box));

    bool played = false;
    for (int i = 0; i < 10 && !played; ++i) {
        physics->run(PhysicsBase::FixedStep);
        physics->synchronize(PhysicsBase::FixedStep);
        frame(PhysicsBase::FixedStep);
        played = !collision->getOneShots().empty();
    }
    ASSERT_TRUE(played);
    const OneShotCollision& impact = collision->getOneShots().front();
    EXPECT_NEAR(impact.data.position.x, 3.0f, 0.5f);
    EXPECT_NEAR(impact.data.position.y, 4.0f, 0.5f);
    EXPECT_NEAR(impact.data.position.z, 0.0f, 0.1f);
    EXPECT_GT(impact.data.speed, 2.5f);
    frame(PhysicsBase::FixedStep);
    EXPECT_EQ(playbackOf(impact.event), AudioPlaybackState::Playing);
    EXPECT_EQ(parameterOf(impact.event, "Material"), 1.0f);

    physics->setTickCallback(nullptr);
    physics->removeBody(box);
    physics->removeStaticObject(&slab.body);
    physics->shutdown();
}

// A placed terrain rock in the physics terrain of a flat world: the rock's scaled hull carries
// its descriptor, the contact callback puts it in the record, and the sliding sound of a box
// pushed along the rock's top takes the rock's physics material.
TEST_F(CollisionAudioTest, ABoxOnATerrainRockRestsOnItAndSlidesWithTheRocksMaterial) {
    using namespace phystest;
    collisiontest::MaterialTables tables("terrain-rock-audio");
    TempFolder data;
    data.write("rock.obj", "o rock\nv -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0.5 0.5 0\nv -0.5 0.5 0\n"
                           "v -0.5 -0.5 1\nv 0.5 -0.5 1\nv 0.5 0.5 1\nv -0.5 0.5 1\n"
                           "f 1 2 3 4\nf 5 6 7 8\nf 1 2 6 5\nf 3 4 8 7\n");
    const auto database = data.write("assetlist.json", R"({"assetList": [
        {"name": "rock", "def": {"col": "rock.obj"}, "physics": {"material": "Glass", "mass": 3}}]})");
    auto assetPhysics = std::make_shared<Terrain3AssetPhysicsManager>();
    ASSERT_TRUE(assetPhysics->load(database, data.path));

    // One rock of scale 2 at (3, 4) in cell (0, 0): its top is at height 2.
    struct RockGenerator : FlatTerrainGenerator {
        const std::vector<TerrainAssetInstance>& getAssets(int cellX, int cellY, int) override {
            return cellX == 0 && cellY == 0 ? rocks : none;
        }
        std::vector<TerrainAssetInstance> rocks{
            {"rock", Ogre::Vector3(3, 4, 0), Ogre::Quaternion::IDENTITY, 2.0f, {}}};
        std::vector<TerrainAssetInstance> none;
    };

    ShapeStore shapes;
    auto physics = makeAligned<Physics>();
    physics->initWithWorkers(2);
    auto terrain = std::make_shared<SimplePhysicsTerrain>(128);
    terrain->init();
    terrain->getAssets()->init(assetPhysics);
    terrain->setGenerator(std::make_shared<RockGenerator>());
    terrain->build();
    ASSERT_EQ(terrain->getAssets()->getBodies().size(), 1u);
    const TerrainAssetCollisionInfo& rock = *terrain->getAssets()->getBodies().begin()->second.info;
    EXPECT_EQ(rock.mass, 6.0f);

    physics->setTickCallback([this](float) { collision->setCurrentIndex(collision->getRing().advance()); });
    auto box = makeDynamicBox(1, at(3, 4, 3.0f), shapes.box(btVector3(0.25f, 0.25f, 0.25f)));
    ASSERT_TRUE(physics->addBody(box));
    bool described = false;
    auto stepOnce = [&] {
        physics->run(PhysicsBase::FixedStep);
        const CollisionSoundRing& ring = collision->getRing();
        for (int i = 0; i < ring.getCount(ring.getCurrentIndex()); ++i) {
            described = described || ring.getRecord(ring.getCurrentIndex(), i).staticDescriptor == &rock;
        }
        physics->synchronize(PhysicsBase::FixedStep);
        frame(PhysicsBase::FixedStep);
    };
    for (int i = 0; i < 120; ++i) {
        stepOnce();
    }
    const float restingHeight = box->getRigidBody()->getWorldTransform().getOrigin().z();
    EXPECT_NEAR(restingHeight, 2.25f, 0.1f);
    EXPECT_TRUE(described);

    bool slid = false;
    for (int i = 0; i < 30 && !slid; ++i) {
        box->getRigidBody()->activate(true);
        box->getRigidBody()->setLinearVelocity(btVector3(3, 0, 0));
        stepOnce();
        for (const SustainedCollision& record : collision->getSliding().getRecords()) {
            slid = slid || (record.sideB.bodyId == -1 && record.sideB.material == collisiontest::GlassAudio);
        }
    }
    EXPECT_TRUE(slid);

    physics->setTickCallback(nullptr);
    physics->removeBody(box);
    terrain->shutdown();
    physics->shutdown();
}
