/*
 * Checks that the registry and the physics world agree on which characters exist, and that the
 * registry calls a character's hooks in order. A fake seam, installed while the fixture lives,
 * makes FakeCharacter objects, passes them around as opaque Character references and logs hook
 * calls on the object concerned. The physics world is made once and shared by the suite, so the
 * fixture's destructor must empty it before the next test starts. The last two tests leave
 * characters aside and sweep the standing capsule through that world.
 */
#include "ObjectModelTestSupport.h"
#include "PhysicsTestSupport.h"

#include "objects/model/CharacterSeam.h"
#include "objects/model/GOMBase.h"
#include "objects/model/UniqueIdProvider.h"
#include "objects/physics/CharacterController.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/PhysicsBase.h"
#include "objects/shapes/CharacterCapsuleShape.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace objtest;

namespace {

// A character as the registry sees it: a replicated object of kind 4 with a ghost object, a
// capsule and a controller, as the character library makes them.
class FakeCharacter : public TestObject {
public:
    explicit FakeCharacter(int32_t id)
        : TestObject(NetObjKindCharacter, id), capsule(CharacterCapsuleShape::StandingHeight) {
        ghost.setCollisionShape(&capsule);
        // Bullet still finds the ghost's overlaps with these flags, but forces do not move it and
        // its contacts push nothing.
        ghost.setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT |
                                btCollisionObject::CF_NO_CONTACT_RESPONSE);
        controller = makeAligned<CharacterController>(id, &ghost, &capsule);
    }

    // The order of these members matters: the controller keeps company with raw pointers to the
    // ghost and the capsule, so it is declared after both and its reference is dropped before they
    // are destroyed.
    CharacterCapsuleShape capsule;
    btPairCachingGhostObject ghost;
    std::shared_ptr<CharacterController> controller;
    std::vector<std::string> calls;
};

// Undoes the cast in asCharacter, so it may be used only on references that came from there. Since
// asCharacter passes on the NetObj address unchanged, NetObj has to sit at the very start of
// FakeCharacter.
FakeCharacter& fakeOf(Character& character) {
    return *reinterpret_cast<FakeCharacter*>(&character);
}

// Makes fake characters and records what the registry asks of them; installed while it lives.
class FakeCharacterSeam : public CharacterSeam {
public:
    FakeCharacterSeam() { CharacterSeam::install(this); }
    ~FakeCharacterSeam() override { CharacterSeam::install(nullptr); }
    FakeCharacterSeam(const FakeCharacterSeam&) = delete;
    FakeCharacterSeam& operator=(const FakeCharacterSeam&) = delete;

    // Stands in for the character library's factory: it places the ghost first, so that the
    // character enters the world at its spawn point, and then registers the character itself. The
    // caller must not add it a second time.
    std::shared_ptr<NetObj> create(GOMBase& registry, int32_t id, uint64_t owner,
                                   const CharacterCustomization&, const btVector3& position, float,
                                   float) override {
        auto character = makeAligned<FakeCharacter>(id);
        character->ghost.getWorldTransform().setOrigin(position);
        owners.push_back(owner);
        registry.addCharacter(character);
        return character;
    }
    Character* asCharacter(NetObj& object) override {
        // The dynamic_cast only tests the type. Its result is dropped, because the opaque pointer
        // must carry the NetObj address that fakeOf expects.
        return dynamic_cast<FakeCharacter*>(&object) != nullptr ? reinterpret_cast<Character*>(&object)
                                                                : nullptr;
    }
    std::shared_ptr<CharacterController> getController(Character& c) override { return fakeOf(c).controller; }
    void releaseSeat(Character& c) override { fakeOf(c).calls.push_back("releaseSeat"); }
    void prePhysics(Character& c, float) override { fakeOf(c).calls.push_back("prePhysics"); }
    void updateWalkDirection(Character& c, float) override {
        fakeOf(c).calls.push_back("updateWalkDirection");
    }
    void postPhysics(Character& c, float) override { fakeOf(c).calls.push_back("postPhysics"); }

    std::vector<uint64_t> owners;
};

bool inWorld(const PhysicsBase& physics, const btCollisionObject* object) {
    const btCollisionObjectArray& objects = physics.getDynamicsWorld()->getCollisionObjectArray();
    // findLinearSearch returns the array's size when the object is absent, so a smaller index
    // means found. The const_cast is needed because the array holds non-const pointers; nothing is
    // written.
    return objects.findLinearSearch(const_cast<btCollisionObject*>(object)) < objects.size();
}

class RegistryCharacterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        physics = makeAligned<PhysicsBase>();
        physics->initWithWorkers(1);
    }
    static void TearDownTestSuite() { physics.reset(); }

    RegistryCharacterTest() : registry(physics) { registry.initialize(); }
    ~RegistryCharacterTest() override {
        // Both loops run over copies, so that a removal cannot invalidate the iterator in use.
        for (const auto& [id, proxy] : PhysicsBase::BodyMap(physics->getBodies())) {
            physics->removeBody(proxy);
        }
        for (const auto& [id, character] : std::map(registry.getCharacters())) {
            registry.removeCharacter(character);
        }
    }

    static std::shared_ptr<PhysicsBase> physics;
    // Declared before the registry, so the seam is installed before the registry is built and
    // stays installed until the registry is gone.
    FakeCharacterSeam seam;
    GOMBase registry;
    phystest::ShapeStore shapes;
};

std::shared_ptr<PhysicsBase> RegistryCharacterTest::physics;

} // namespace

TEST_F(RegistryCharacterTest, AddPutsTheControllerIntoTheWorldAndRemoveTakesItOut) {
    auto character = makeAligned<FakeCharacter>(3);
    ASSERT_TRUE(registry.addCharacter(character));
    EXPECT_EQ(physics->getCharacter(3), character->controller);
    EXPECT_TRUE(inWorld(*physics, &character->ghost));

    // A second character under the same id is refused and the first keeps its place.
    auto twin = makeAligned<FakeCharacter>(3);
    EXPECT_FALSE(registry.addCharacter(twin));
    EXPECT_EQ(physics->getCharacter(3), character->controller);
    EXPECT_FALSE(inWorld(*physics, &twin->ghost));

    // Removal has to undo three entries: the registry's own, the controller in the physics map and
    // the ghost in the collision world. Of the logged hooks, releaseSeat alone may run.
    ASSERT_TRUE(registry.removeCharacter(character));
    EXPECT_EQ(registry.getCharacter(3), nullptr);
    EXPECT_EQ(physics->getCharacter(3), nullptr);
    EXPECT_FALSE(inWorld(*physics, &character->ghost));
    EXPECT_EQ(character->calls, std::vector<std::string>{"releaseSeat"});
    // The controller is no longer held by the world: the character is its only owner.
    EXPECT_EQ(character->controller.use_count(), 1);

    EXPECT_FALSE(registry.removeCharacter(character));
}

TEST_F(RegistryCharacterTest, AnObjectOfAnotherKindIsNotACharacter) {
    auto body = std::make_shared<TestObject>(NetObjKindBody, 5);
    // The fake seam would not recognise this object either: it is a plain TestObject, so
    // asCharacter gives null for it.
    EXPECT_FALSE(registry.addCharacter(body));
    EXPECT_EQ(registry.getCharacter(5), nullptr);
}

TEST_F(RegistryCharacterTest, HostFactoryDrawsCharacterIdsAndClientFactoryMakesNothing) {
    // The look belongs to the character library; the registry only passes it on and the fake
    // seam never reads it.
    alignas(16) static const unsigned char storage[64] = {};
    const auto& look = *reinterpret_cast<const CharacterCustomization*>(storage);

    // No host: a client's factory returns empty and draws no id.
    EXPECT_EQ(registry.createCharacter(77, look, btVector3(1, 2, 3), 0, 0), nullptr);

    RecordingHost host;
    auto first = registry.createCharacter(77, look, btVector3(1, 2, 3), 0, 0);
    auto second = registry.createCharacter(78, look, btVector3(4, 5, 6), 0, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Ids 1 and 2 show that the refused client call above used none up.
    EXPECT_EQ(first->getId(), 1);
    EXPECT_EQ(second->getId(), 2);
    EXPECT_EQ(seam.owners, (std::vector<uint64_t>{77, 78}));
    EXPECT_EQ(registry.getCharacter(1), first);
    EXPECT_EQ(physics->getCharacter(2), static_cast<FakeCharacter*>(second.get())->controller);
}

TEST_F(RegistryCharacterTest, PassesCallTheCharacterHooksInTheirPhases) {
    RecordingHost host;
    auto character = makeAligned<FakeCharacter>(1);
    registry.addCharacter(character);

    registry.synchronizedUpdate(0.016f);
    registry.prePhysics(0.016f);
    registry.physicsTick(0.025f);
    registry.finishUpdate(0.016f);

    // One log covers all four passes, so this comparison fixes the order of the hooks and also
    // that each ran exactly once.
    EXPECT_EQ(character->calls,
              (std::vector<std::string>{"prePhysics", "updateWalkDirection", "postPhysics"}));
    // The synchronise pass hands the character to the host, the finishing pass steps its timer.
    ASSERT_FALSE(host.added.empty());
    EXPECT_EQ(host.added.back().first, character);
    ASSERT_FALSE(host.stepped.empty());
    EXPECT_EQ(host.stepped.back(), character);
}

TEST_F(RegistryCharacterTest, CapsuleSweepStopsOnWhatIsUnderTheSpawnPoint) {
    struct Case {
        const char* name;
        bool body;          // a body under the spawn point
        float bodyTop;      // its top face
        float expectedStop; // z of the capsule centre where the sweep stops
    };
    const Case cases[] = {
        {"nothing in the way", false, 0.0f, -512.0f},
        {"slab at the ground", true, 0.0f, CharacterCapsuleShape::StandingHalfHeight},
        {"slab high up", true, 100.0f, 100.0f + CharacterCapsuleShape::StandingHalfHeight},
    };
    // With nothing in the way the capsule travels the whole vector: 512 - 1024 = -512, the stop
    // expected in the first case.
    const btVector3 start(16.0f, 16.0f, 512.0f);
    const btVector3 along(0.0f, 0.0f, -1024.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<BodyPhysicsProxy> slab;
        if (c.body) {
            // The slab is 0.5 thick on either side of its centre, so a centre at bodyTop - 0.5
            // puts the face at bodyTop: for 100 the centre is 99.5.
            slab = phystest::makeStaticBox(9, phystest::at(16.0f, 16.0f, c.bodyTop - 0.5f),
                                           shapes.box(btVector3(4.0f, 4.0f, 0.5f)));
            ASSERT_TRUE(physics->addBody(slab));
        }
        const btVector3 stop = registry.sweepCharacterCapsule(start, along);
        EXPECT_FLOAT_EQ(stop.x(), 16.0f);
        EXPECT_FLOAT_EQ(stop.y(), 16.0f);
        if (c.body) {
            // The stop may rest on the collision margins, a hair above the face.
            EXPECT_NEAR(stop.z(), c.expectedStop, 0.05f);
            // The tolerance is lopsided on purpose of the check: up to 0.05 above the face is
            // fine, but more than 0.001 below would mean the capsule had sunk into the slab.
            EXPECT_GE(stop.z(), c.expectedStop - 0.001f);
            // Each case needs a world without the previous slab. Should an assertion end the test
            // early, the fixture's destructor removes it.
            physics->removeBody(slab);
        } else {
            EXPECT_FLOAT_EQ(stop.z(), c.expectedStop);
        }
    }
}

TEST_F(RegistryCharacterTest, CapsuleSweepWithNonFiniteInputStaysAtTheStart) {
    const float inf = std::numeric_limits<float>::infinity();
    const btVector3 start(1.0f, 2.0f, 3.0f);
    // Start plus an infinite vector gives no end point to sweep to. The start must come back
    // unchanged, hence the exact comparison.
    const btVector3 stop = registry.sweepCharacterCapsule(start, btVector3(0.0f, 0.0f, -inf));
    EXPECT_EQ(stop, start);
}
