#include "audio/CollisionAudioClassifier.h"
#include "audio/CollisionContactGrouping.h"
#include "objects/PhysicsTestSupport.h"
#include "objects/physics/CollisionSoundRing.h"
#include "objects/physics/Physics.h"
#include "objects/physics/TerrainAssetCollisionInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using Kind = CollisionAudioClassifier::Kind;

Float4Record v(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// A record as the contact callback writes it: the normal points from the first object to the
// second. `up` is the normal pointing toward the first object (the way the tables read).
CollisionContactRecord contact(int32_t firstId, int32_t secondId, Float4Record pointFirst,
                               Float4Record linearFirst, Float4Record up = v(0, 0, 1),
                               Float4Record pointSecond = {}, Float4Record linearSecond = {}) {
    CollisionContactRecord r;
    r.firstId = firstId;
    r.secondId = secondId;
    r.firstChild = 0;
    r.secondChild = secondId == -1 ? -1 : 0;
    r.firstGroup = firstId;
    r.secondGroup = secondId == -1 ? -1 : secondId;
    r.firstPointVelocity = pointFirst;
    r.firstLinearVelocity = linearFirst;
    r.secondPointVelocity = pointSecond;
    r.secondLinearVelocity = linearSecond;
    r.normal = v(-up.x, -up.y, -up.z);
    return r;
}

struct Case {
    std::string name;
    CollisionContactRecord record;
    int kind;
};

void expectKinds(const std::vector<Case>& cases, const CollisionContactRecord* previous = nullptr) {
    const CollisionAudioClassifier classifier;
    for (const Case& c : cases) {
        EXPECT_EQ(classifier.classify(c.record, previous), c.kind) << c.name;
    }
}

// cos(angle) for a velocity falling at `degrees` below the horizontal is sin(degrees).
Float4Record falling(float speed, float degrees) {
    const float a = degrees * 0.017453292f;
    return v(speed * std::cos(a), 0.0f, -speed * std::sin(a));
}

} // namespace

TEST(CollisionAudioClassifierTest, ContactsWithTheGround) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    expectKinds({
        // A wheel rolling freely: large rotational speed at a nearly still contact point.
        {"rolling wheel", contact(1, -1, v(0.1f, 0, 0), v(3, 0, 0)), Kind::Rolling},
        {"rotation too slow to roll", contact(1, -1, v(0.01f, 0, 0), v(0.5f, 0, 0)), Kind::None},
        {"contact point too fast to roll", contact(1, -1, v(1, 0, 0), v(3, 0, 0)), Kind::None},
        // Dragged along the ground.
        {"dragged at 3", contact(1, -1, v(3, 0, 0), v(3, 0, 0)), Kind::Sliding},
        {"dragged at 2", contact(1, -1, v(2, 0, 0), v(2, 0, 0)), Kind::None},
        {"dragged 20 degrees into the ground", contact(1, -1, falling(3, 20), falling(3, 20)), Kind::None},
        // Dropped: the approach must be steeper than the 22.5 degree cosine and faster than 2.5.
        {"dropped flat at 3", contact(1, -1, v(0, 0, -3), v(0, 0, -3)), Kind::Impact},
        {"dropped flat at 2.5", contact(1, -1, v(0, 0, -2.5f), v(0, 0, -2.5f)), Kind::None},
        {"falling 30 degrees below the horizontal at 6", contact(1, -1, falling(6, 30), falling(6, 30)),
         Kind::Impact},
        {"falling 20 degrees below the horizontal at 9", contact(1, -1, falling(9, 20), falling(9, 20)),
         Kind::None},
        {"moving away from the ground", contact(1, -1, v(0, 0, 3), v(0, 0, 3)), Kind::None},
        {"at rest", contact(1, -1, v(0, 0, 0), v(0, 0, 0)), Kind::None},
        {"a broken velocity", contact(1, -1, v(nan, 0, -3), v(0, 0, -3)), Kind::None},
    });
}

TEST(CollisionAudioClassifierTest, ContactsBetweenBodiesOfDifferentCreations) {
    expectKinds({
        {"the first side rolls on the second", contact(1, 2, v(0.1f, 0, 0), v(3, 0, 0)), Kind::Rolling},
        {"the second side rolls on the first",
         contact(1, 2, v(0, 0, 0), v(0, 0, 0), v(0, 0, 1), v(0.1f, 0, 0), v(3, 0, 0)), Kind::Rolling},
        {"sliding past each other",
         contact(1, 2, v(2, 0, 0), v(2, 0, 0), v(0, 0, 1), v(-1, 0, 0), v(-1, 0, 0)), Kind::Sliding},
        {"driving into each other",
         contact(1, 2, v(0, 0, -2), v(0, 0, -2), v(0, 0, 1), v(0, 0, 1), v(0, 0, 1)), Kind::Impact},
        {"point speed along the normal 2 is not enough",
         contact(1, 2, v(0, 0, -1), v(0, 0, -1.5f), v(0, 0, 1), v(0, 0, 1), v(0, 0, 0)), Kind::None},
        {"linear approach 1 is not enough",
         contact(1, 2, v(0, 0, -2.5f), v(0, 0, -1), v(0, 0, 1), v(0, 0, 0), v(0, 0, 0)), Kind::None},
        {"separating", contact(1, 2, v(0, 0, 3), v(0, 0, 3)), Kind::None},
        {"the same body", contact(2, 2, v(0, 0, -5), v(0, 0, -5)), Kind::None},
        {"a body of id 0", contact(1, 0, v(0, 0, -5), v(0, 0, -5)), Kind::None},
        {"a negative id other than -1", contact(1, -3, v(0, 0, -5), v(0, 0, -5)), Kind::None},
    });
}

TEST(CollisionAudioClassifierTest, PartsOfOneCreationNeedTheStepBeforeToRollOrSlide) {
    const auto sameGroup = [](CollisionContactRecord r) {
        r.secondGroup = r.firstGroup = 7;
        return r;
    };
    const CollisionContactRecord rolling = sameGroup(contact(1, 2, v(0.1f, 0, 0), v(3, 0, 0)));
    const CollisionContactRecord sliding =
        sameGroup(contact(1, 2, v(3, 0, 0), v(3, 0, 0), v(0, 0, 1), v(0, 0, 0), v(0, 0, 0)));
    const CollisionContactRecord hitting =
        sameGroup(contact(1, 2, v(0, 0, -3), v(0, 0, -3), v(0, 0, 1), v(0, 0, 0), v(0, 0, 0)));

    // Without a record of the step before, only an impact is heard.
    expectKinds({{"rolling", rolling, Kind::None},
                 {"sliding", sliding, Kind::None},
                 {"hitting", hitting, Kind::Impact}});

    const auto movedBy = [](const CollisionContactRecord& r, float x, float z) {
        CollisionContactRecord previous = r;
        previous.firstPoint = v(r.firstPoint.x - x, 0, r.firstPoint.z - z);
        previous.secondPoint = v(r.secondPoint.x - x, 0, r.secondPoint.z - z);
        return previous;
    };
    struct Step {
        std::string name;
        CollisionContactRecord record;
        CollisionContactRecord previous;
        int kind;
    };
    const std::vector<Step> steps = {
        {"rolling, contact stayed put (moved 0.004 off the surface)", rolling, movedBy(rolling, 0, 0.004f),
         Kind::Rolling},
        {"rolling, contact moved along the surface", rolling, movedBy(rolling, 0.3f, 0.01f), Kind::Rolling},
        {"rolling, contact moved off the surface", rolling, movedBy(rolling, 0, 0.3f), Kind::None},
        {"sliding, contact moved along the surface", sliding, movedBy(sliding, 0.2f, 0), Kind::Sliding},
        {"sliding, contact moved off the surface", sliding, movedBy(sliding, 0.1f, 0.1f), Kind::None},
        {"hitting with a previous record", hitting, movedBy(hitting, 0, 0.1f), Kind::Impact},
    };
    const CollisionAudioClassifier classifier;
    for (const Step& s : steps) {
        EXPECT_EQ(classifier.classify(s.record, &s.previous), s.kind) << s.name;
    }
}

TEST(CollisionContactGroupingTest, MergesEqualKeysAveragesAndKeepsKeyOrder) {
    std::vector<CollisionContactRecord> records;
    // Ten contact points of body 5's part 1 on body 9's part 0 ...
    for (int i = 0; i < 10; ++i) {
        CollisionContactRecord r = contact(5, 9, v(float(i), 0, 0), v(1, 2, 3));
        r.firstChild = 1;
        r.firstPoint = v(float(i), 1, 0);
        r.normal = v(0, 0, i % 2 == 0 ? -1.0f : 1.0f);
        r.firstRevision = 40 + i;
        records.push_back(r);
        // ... interleaved with contacts of other keys, given out of order.
        if (i == 3) {
            CollisionContactRecord other = contact(5, 9, v(7, 7, 7), v(0, 0, 0));
            other.firstChild = 0;
            records.push_back(other);
        }
        if (i == 6) {
            records.push_back(contact(2, -1, v(0, 0, -1), v(0, 0, -1)));
            CollisionContactRecord surface = contact(2, -1, v(0, 0, -2), v(0, 0, -2));
            surface.surface = 3;
            records.push_back(surface);
        }
    }
    int32_t count = static_cast<int32_t>(records.size());
    groupContacts(records.data(), count);

    ASSERT_EQ(count, 4);
    // Ascending by (first id, second id, first child, second child, surface).
    EXPECT_EQ(records[0].firstId, 2);
    EXPECT_EQ(records[0].surface, 0);
    EXPECT_EQ(records[1].firstId, 2);
    EXPECT_EQ(records[1].surface, 3);
    EXPECT_EQ(records[2].firstChild, 0);
    EXPECT_EQ(records[2].firstPointVelocity.x, 7.0f);
    const CollisionContactRecord& merged = records[3];
    EXPECT_EQ(merged.firstChild, 1);
    EXPECT_EQ(merged.weight, 1.0f);
    EXPECT_FLOAT_EQ(merged.firstPointVelocity.x, 4.5f);
    EXPECT_FLOAT_EQ(merged.firstLinearVelocity.y, 2.0f);
    EXPECT_FLOAT_EQ(merged.firstPoint.x, 4.5f);
    EXPECT_FLOAT_EQ(merged.firstPoint.y, 1.0f);
    EXPECT_FLOAT_EQ(merged.normal.z, 0.0f); // averaged, not re-normalised
    EXPECT_EQ(merged.firstRevision, 40);    // other fields are the first record's
}

TEST(CollisionContactGroupingTest, EmptyAndNegativeCountsLeaveNothing) {
    CollisionContactRecord one = contact(1, 2, v(0, 0, 0), v(0, 0, 0));
    for (int32_t start : {0, -4}) {
        int32_t count = start;
        groupContacts(&one, count);
        EXPECT_EQ(count, 0);
    }
    int32_t count = 1;
    groupContacts(&one, count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(one.weight, 1.0f);
}

namespace {

// A physics task on two workers over a slab of terrain whose top lies at z = 0, with a contact
// ring installed: the records come from the real contact callback.
class ClassifiedPhysicsContacts : public ::testing::Test {
protected:
    ClassifiedPhysicsContacts() : slab(btVector3(20, 20, 1), phystest::at(0, 0, -1)) {
        CollisionSoundRing::install(&ring);
        physics = makeAligned<Physics>();
        physics->initWithWorkers(2);
        physics->addStaticObject(&slab.body);
        physics->synchronize(0.0f);
    }
    ~ClassifiedPhysicsContacts() override {
        physics->removeBody(box);
        physics->removeStaticObject(&slab.body);
        physics->shutdown();
        CollisionSoundRing::install(nullptr);
    }

    void addBox(const btTransform& pose, const btVector3& velocity) {
        box = phystest::makeDynamicBox(2, pose, shapes.box(btVector3(0.25f, 0.25f, 0.25f)));
        box->getRigidBody()->setLinearVelocity(velocity);
        ASSERT_TRUE(physics->addBody(box));
    }

    // Runs frames until the ring holds records (at most 40 frames) and classifies them all.
    std::vector<int> classifyFirstContacts() {
        const CollisionAudioClassifier classifier;
        std::vector<int> kinds;
        for (int frame = 0; frame < 40 && kinds.empty(); ++frame) {
            physics->run(PhysicsBase::FixedStep);
            physics->synchronize(PhysicsBase::FixedStep);
            const int index = ring.getCurrentIndex();
            for (int i = 0; i < ring.getCount(index); ++i) {
                kinds.push_back(classifier.classify(ring.getRecord(index, i), nullptr));
            }
        }
        return kinds;
    }

    phystest::ShapeStore shapes;
    phystest::Terrain slab;
    CollisionSoundRing ring;
    std::shared_ptr<Physics> physics;
    std::shared_ptr<BodyPhysicsProxy> box;
};

} // namespace

// The contact callback's normal and the classifier agree on which way the ground faces.
TEST_F(ClassifiedPhysicsContacts, ABoxDroppedFastOnTheGroundIsAnImpact) {
    addBox(phystest::at(0, 0, 0.6f), btVector3(0, 0, -6));
    const std::vector<int> kinds = classifyFirstContacts();
    ASSERT_FALSE(kinds.empty());
    for (int kind : kinds) {
        EXPECT_EQ(kind, Kind::Impact);
    }
}

TEST_F(ClassifiedPhysicsContacts, ABoxPushedAlongTheGroundSlides) {
    addBox(phystest::at(0, 0, 0.26f), btVector3(4, 0, 0));
    const std::vector<int> kinds = classifyFirstContacts();
    ASSERT_FALSE(kinds.empty());
    for (int kind : kinds) {
        EXPECT_EQ(kind, Kind::Sliding);
    }
}

// A terrain asset's shape (a static descriptor on the record): any approach along the normal
// faster than 2 is an impact, whatever its direction; rolling and sliding are judged as on the
// ground.
TEST(CollisionAudioClassifierTest, ContactsWithADescribedTerrainAsset) {
    static const TerrainAssetCollisionInfo rock{"rock", "Stone", 3.0f};
    auto described = [](CollisionContactRecord r) {
        r.staticDescriptor = &rock;
        return r;
    };
    expectKinds({
        {"dropped flat at 2.2", described(contact(1, -1, v(0, 0, -2.2f), v(0, 0, -2.2f))), Kind::Impact},
        {"dropped flat at 2", described(contact(1, -1, v(0, 0, -2), v(0, 0, -2))), Kind::None},
        // Too shallow for other world matter (see above), fast enough along the normal here.
        {"falling 20 degrees below the horizontal at 9",
         described(contact(1, -1, falling(9, 20), falling(9, 20))), Kind::Impact},
        {"dragged at 3", described(contact(1, -1, v(3, 0, 0), v(3, 0, 0))), Kind::Sliding},
    });
}
