/*
 * Tests how a physics contact record becomes sound data, once as impact candidates and once as the
 * two sides of a rolling or sliding sound. Most tests register bodies through the fixture, build a
 * record that carries the revisions those bodies have at that moment, damage or extend the record,
 * and compare what the extracter returns. Bodies must therefore be registered before their contact
 * is made. Vehicle entries gather in a map that the fixture keeps for the whole test. The merging
 * and velocity functions are static and are tested on plain values without bodies.
 */
#include "audio/CollisionAudioExtracter.h"

#include "CollisionBodiesTestSupport.h"
#include "objects/physics/TerrainAssetCollisionInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace objtest;
using namespace collisiontest;

namespace {

Float4Record v(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

class CollisionAudioExtracterTest : public ::testing::Test {
protected:
    // A registered body of the given kind with one block part per uuid.
    template <class Kind = DynamicBody>
    std::shared_ptr<RigidBody> addBody(int32_t id, std::vector<ItemUuid> parts, int32_t group,
                                       const Vec3i& size = {1, 1, 1}) {
        auto body = makeBody<Kind>(id);
        for (size_t i = 0; i < parts.size(); ++i) {
            // Parts sit 4 units apart along x, so part 2 starts at x = 8. Several parts with a
            // size above 4 along x would overlap.
            body->addChildShape(block(parts[i], {int(i) * 4, 0, 0}, size));
        }
        // Gives each body its own nonzero revision, such as 11 for body 1 and 12 for body 2, so
        // the 3 and 99 used below as outdated revisions match neither.
        body->setRevision(10 + id);
        body->setConnectedGroup(group);
        registry.addBody(body);
        return body;
    }

    // A contact of body `first`'s part 0 with body `second`'s part 0 (or the world for -1), with
    // the revisions the bodies have now.
    CollisionContactRecord contact(int32_t first, int32_t second) const {
        CollisionContactRecord r;
        r.firstId = first;
        r.secondId = second;
        r.firstRevision = revisionOf(first);
        r.secondRevision = second == -1 ? 0 : revisionOf(second);
        r.firstChild = 0;
        r.secondChild = second == -1 ? -1 : 0;
        r.firstPoint = v(1, 2, 3);
        // The two points differ by 0.1 in z so that a test can tell which side's point a result
        // was taken from.
        r.secondPoint = v(1, 2, 2.9f);
        r.firstLinearVelocity = v(0, 1, -4);
        r.secondLinearVelocity = second == -1 ? v(0, 0, 0) : v(0, 0, 1);
        // Along the normal the point velocity gives 6 and the linear velocity 4. Keeping them
        // apart shows which one a speed came from. Against body 2, which moves at +1 in z, the
        // closing speed becomes 6 + 1 = 7.
        r.firstPointVelocity = v(0, 1, -6);
        r.secondPointVelocity = second == -1 ? v(0, 0, 0) : v(0, 0, 1);
        r.normal = v(0, 0, -1);
        return r;
    }

    int32_t revisionOf(int32_t id) const {
        const std::shared_ptr<RigidBody> body = registry.getBody(id);
        return body != nullptr ? body->getRevision() : 0;
    }

    // Collects the candidates in the order the extracter reports them, first side before second.
    // The vehicle map is not cleared between calls, which lets a test check what a second impact
    // does to an existing entry.
    std::vector<CollisionAudioData> impacts(const CollisionContactRecord& r) {
        std::vector<CollisionAudioData> out;
        extracter.extractImpact(
            r, [&out](const CollisionAudioData& d) { out.push_back(d); }, vehicles);
        return out;
    }

    // Members are built in this order and destroyed in reverse, so the tables and the registry
    // outlive the extracter, which is handed neither of them here.
    MaterialTables tables{"collision-extract"};
    Registry registry;
    CollisionAudioExtracter extracter;
    CollisionAudioExtracter::VehicleImpactMap vehicles;
};

} // namespace

TEST_F(CollisionAudioExtracterTest, ImpactOfABodyOnTheWorld) {
    // A big body: its own size is clamped to 1, the world side takes its mass unclamped.
    auto body = addBody(1, {WoodBlock}, 1, {40, 40, 40});
    // Guards the test itself: with a lighter body the clamped and the unclamped size would be
    // equal and the size checks below would prove nothing.
    ASSERT_GT(body->getMass() / 76800.0f, 1.0f);
    const std::vector<CollisionAudioData> out = impacts(contact(1, -1));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].bodyId, 1);
    EXPECT_EQ(out[0].shapeIndex, 0);
    EXPECT_EQ(out[0].material, WoodAudio);
    EXPECT_EQ(out[0].size, 1.0f);
    EXPECT_FLOAT_EQ(out[0].speed, 6.0f); // the larger of linear (4) and point (6) speed along the normal
    EXPECT_EQ(out[0].position, Vec3f(1, 2, 3));
    EXPECT_EQ(out[0].velocity, Vec3f(0, 1, -4));
    EXPECT_EQ(out[1].bodyId, -1);
    EXPECT_EQ(out[1].material, 1.0f);
    EXPECT_FLOAT_EQ(out[1].size, body->getMass() / 76800.0f);
    EXPECT_FLOAT_EQ(out[1].speed, 6.0f);
    EXPECT_EQ(out[1].position, Vec3f(1, 2, 2.9f));
    EXPECT_TRUE(vehicles.empty()); // a lone body is no vehicle
}

// A broken value in a record never reaches the sounds: it counts as zero.
TEST_F(CollisionAudioExtracterTest, NonFiniteValuesOfARecordCountAsZero) {
    addBody(1, {WoodBlock}, 1);
    CollisionContactRecord r = contact(1, -1);
    // One bad component voids the whole vector: (0, inf, -4) becomes (0, 0, 0), not (0, 0, -4).
    // The NaN in the point's x below likewise clears its y and z.
    r.firstLinearVelocity.y = std::numeric_limits<float>::infinity();
    r.secondPoint.x = std::numeric_limits<float>::quiet_NaN();
    const std::vector<CollisionAudioData> out = impacts(r);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0].speed, 6.0f); // the point speed along the normal is still good
    EXPECT_EQ(out[0].velocity, Vec3f());
    EXPECT_EQ(out[1].position, Vec3f());

    SustainedContactData sustained;
    ASSERT_TRUE(extracter.extractSliding(r, sustained));
    // The first body's linear velocity counts as zero and the world's is zero as well, so no
    // velocity is left for the sliding sound.
    EXPECT_EQ(sustained.primary.velocity, Vec3f());
    EXPECT_EQ(sustained.secondary.position, Vec3f());
    EXPECT_TRUE(std::isfinite(sustained.primary.speed));
}

TEST_F(CollisionAudioExtracterTest, ImpactSidesThatCannotBeUsed) {
    auto first = addBody(1, {WoodBlock}, 1);
    addBody(2, {GlassBlock}, 2);
    struct Case {
        std::string name;
        CollisionContactRecord record;
        std::vector<int32_t> bodies; // body ids of the candidates, in order
    };
    // Takes the record by value, so each case changes its own copy of the contact.
    const auto with = [](CollisionContactRecord r, auto change) {
        change(r);
        return r;
    };
    // The sides are not treated alike. An outdated revision or a missing second body drops just
    // that side, but a bad shape index on the first side drops the whole impact, even though body
    // 2 is still usable.
    const std::vector<Case> cases = {
        {"both bodies usable", contact(1, 2), {1, 2}},
        {"first rebuilt since the contact", with(contact(1, 2), [](auto& r) { r.firstRevision = 3; }), {2}},
        {"second rebuilt since the contact", with(contact(1, 2), [](auto& r) { r.secondRevision = 3; }), {1}},
        {"second gone", with(contact(1, 2), [](auto& r) { r.secondId = 77; }), {1}},
        {"first shape index out of range", with(contact(1, 2), [](auto& r) { r.firstChild = 1; }), {}},
        {"first shape index negative", with(contact(1, 2), [](auto& r) { r.firstChild = -1; }), {}},
        {"second shape index out of range", with(contact(1, 2), [](auto& r) { r.secondChild = 5; }), {1}},
        {"first rebuilt, world side weighs 1",
         with(contact(1, -1), [](auto& r) { r.firstRevision = 3; }),
         {-1}},
    };
    for (const Case& c : cases) {
        const std::vector<CollisionAudioData> out = impacts(c.record);
        std::vector<int32_t> ids;
        for (const CollisionAudioData& d : out) {
            ids.push_back(d.bodyId);
        }
        EXPECT_EQ(ids, c.bodies) << c.name;
        // These extra checks are chosen by the case's name, so renaming a case in the table
        // without changing it here would silently skip them.
        if (c.name == "both bodies usable") {
            EXPECT_EQ(out[1].material, GlassAudio);
            EXPECT_FLOAT_EQ(out[1].speed, 7.0f);
            EXPECT_EQ(out[1].velocity, Vec3f(0, 0, 1));
        }
        if (c.name == "first rebuilt, world side weighs 1") {
            // The world side normally borrows the body's mass. With the body outdated that mass is
            // not used and 1 takes its place, giving a size of 1 / 76800.
            EXPECT_FLOAT_EQ(out[0].size, 1.0f / 76800.0f);
            EXPECT_NE(out[0].size, first->getMass() / 76800.0f);
        }
    }
}

TEST_F(CollisionAudioExtracterTest, ImpactWithinAJointedCreationAddsOneVehicleEntry) {
    auto a = addBody(1, {WoodBlock}, 4);
    auto b = addBody(2, {WoodBlock, GlassBlock}, 4);
    auto c = addBody(3, {GlassBlock}, 4);
    auto anchor = addBody<StaticBody>(4, {WoodBlock}, 4); // static: not counted
    join(a->getChildShape(0), b->getChildShape(0), 1);
    join(b->getChildShape(1), c->getChildShape(0), 2);
    join(c->getChildShape(0), anchor->getChildShape(0), 3);

    CollisionContactRecord r = contact(1, 2);
    // Hits body 2's glass part instead of its wood part. Both bodies belong to group 4, so the
    // contact lies within one creation, and that group is the key of the vehicle entry.
    r.secondChild = 1;
    ASSERT_EQ(impacts(r).size(), 2u);
    ASSERT_EQ(vehicles.size(), 1u);
    ASSERT_EQ(vehicles.count(4), 1u);
    const VehicleImpact& vehicle = vehicles.at(4);
    const float mass = a->getMass() + b->getMass() + c->getMass();
    EXPECT_EQ(vehicle.bodyCount, 3.0f);
    // The size is the average mass of the three dynamic bodies over 76800; the static anchor adds
    // neither mass nor count.
    EXPECT_FLOAT_EQ(vehicle.size, mass / (3.0f * 76800.0f));
    EXPECT_FLOAT_EQ(vehicle.speed, 7.0f);
    // Velocity and position come from the first side of the contact, not from an average over the
    // creation.
    EXPECT_EQ(vehicle.velocity, Vec3f(0, 1, -4));
    EXPECT_EQ(vehicle.position, Vec3f(1, 2, 3));

    // A later impact of the same creation keeps the first entry.
    CollisionContactRecord later = contact(3, -1);
    // A position far from the first impact makes an overwritten entry show up in the check below.
    later.firstPoint = v(9, 9, 9);
    impacts(later);
    ASSERT_EQ(vehicles.size(), 1u);
    EXPECT_EQ(vehicles.at(4).position, Vec3f(1, 2, 3));
}

TEST(CollisionImpactCollectorTest, MergesNearbyCandidatesOfOneMaterial) {
    // Velocity z repeats x, so the averaging of velocities can be checked with the same numbers as
    // that of positions.
    const auto candidate = [](float material, float x, float size, float speed) {
        CollisionAudioData d;
        d.material = material;
        d.position = Vec3f(x, 0, 0);
        d.velocity = Vec3f(0, 0, x);
        d.size = size;
        d.speed = speed;
        return d;
    };
    std::vector<CollisionAudioData> list;
    CollisionAudioExtracter::collectImpact(list, candidate(3, 0.0f, 0.1f, 4));
    CollisionAudioExtracter::collectImpact(list, candidate(3, 0.5f, 0.2f, 6));  // merges
    CollisionAudioExtracter::collectImpact(list, candidate(5, 0.5f, 0.2f, 6));  // other material
    // The distance counts from the merged position, (0 + 0.5) / 2 = 0.25, and 1.25 - 0.25 is
    // exactly 1. Measured from the original 0 it would be 1.25 and would not test the limit.
    CollisionAudioExtracter::collectImpact(list, candidate(3, 1.25f, 0.3f, 2)); // exactly 1 away: new
    CollisionAudioExtracter::collectImpact(list, candidate(3, 0.1f, 0.4f, 1));  // merges again

    ASSERT_EQ(list.size(), 3u);
    const CollisionAudioData& merged = list[0];
    // Counts the candidates added to the first one, so three contributions give 2.
    EXPECT_EQ(merged.mergeCount, 2);
    EXPECT_FLOAT_EQ(merged.position.x, 0.2f); // (0 + 0.5 + 0.1) / 3
    EXPECT_FLOAT_EQ(merged.velocity.z, 0.2f);
    // Sizes add up, 0.1 + 0.2 + 0.4, while the speed keeps the largest of 4, 6 and 1.
    EXPECT_FLOAT_EQ(merged.size, 0.7f);
    EXPECT_EQ(merged.speed, 6.0f);
    EXPECT_EQ(list[1].material, 5.0f);
    EXPECT_EQ(list[1].mergeCount, 0);
    EXPECT_EQ(list[2].position.x, 1.25f);
}

TEST(CollisionSustainedValuesTest, RollingAndSlidingValueFunctions) {
    CollisionContactRecord r;
    r.firstPointVelocity = v(1, 0, 0);
    r.firstLinearVelocity = v(3, 0, 0);
    r.secondPointVelocity = v(0, 0, 0);
    r.secondLinearVelocity = v(0, 5, 0);
    // Rolling: (p + l) of the faster side halved; the larger rotational speed |p - l|.
    EXPECT_EQ(CollisionAudioExtracter::rollingVelocity(r), Vec3f(0, 2.5f, 0));
    EXPECT_FLOAT_EQ(CollisionAudioExtracter::rollingSpeed(r), 5.0f);
    // Sliding: the faster linear velocity; the relative point speed.
    EXPECT_EQ(CollisionAudioExtracter::slidingVelocity(r), Vec3f(0, 5, 0));
    EXPECT_FLOAT_EQ(CollisionAudioExtracter::slidingSpeed(r), 1.0f);

    // Slowing the second body turns each choice around: 2 against 0.5 for the halved sums, 2
    // against 1 for the rotational speeds and 3 against 1 for the linear velocities.
    r.secondLinearVelocity = v(0, 1, 0);
    EXPECT_EQ(CollisionAudioExtracter::rollingVelocity(r), Vec3f(2, 0, 0));
    EXPECT_FLOAT_EQ(CollisionAudioExtracter::rollingSpeed(r), 2.0f);
    EXPECT_EQ(CollisionAudioExtracter::slidingVelocity(r), Vec3f(3, 0, 0));
}

TEST_F(CollisionAudioExtracterTest, SustainedContactSides) {
    auto first = addBody(1, {WoodBlock}, 1);
    auto second = addBody(2, {GlassBlock}, 2);
    // One result object serves all calls, so the zero checks further down also show that values of
    // an earlier contact do not survive.
    SustainedContactData out;

    // With the world: the world side sounds as plain matter weighing as much as the body.
    ASSERT_TRUE(extracter.extractSliding(contact(1, -1), out));
    EXPECT_EQ(out.primary.bodyId, 1);
    EXPECT_EQ(out.primary.material, WoodAudio);
    EXPECT_FLOAT_EQ(out.primary.size, first->getMass() / 76800.0f);
    EXPECT_EQ(out.primary.position, Vec3f(1, 2, 3));
    EXPECT_EQ(out.primary.velocity, Vec3f(0, 1, -4));
    EXPECT_FLOAT_EQ(out.primary.speed, std::sqrt(37.0f)); // |pP - pS|
    EXPECT_EQ(out.secondary.bodyId, -1);
    EXPECT_EQ(out.secondary.material, 1.0f);
    EXPECT_FLOAT_EQ(out.secondary.size, first->getMass() / 76800.0f);
    // Both sides carry the same sliding velocity; here it is the body's, as the world's is zero.
    EXPECT_EQ(out.secondary.velocity, out.primary.velocity);
    EXPECT_EQ(out.secondary.position, Vec3f(1, 2, 2.9f));

    // A rebuilt second body still sounds; a rebuilt first body leaves its values zero.
    CollisionContactRecord rebuilt = contact(1, 2);
    // An impact would drop this side for the same mismatch; the sustained path does not.
    rebuilt.secondRevision = 99;
    ASSERT_TRUE(extracter.extractRolling(rebuilt, out));
    EXPECT_EQ(out.secondary.material, GlassAudio);
    EXPECT_FLOAT_EQ(out.secondary.size, second->getMass() / 76800.0f);
    // The first side decides it: |(0, 1, -6) - (0, 1, -4)| = 2, while the second side does not
    // rotate.
    EXPECT_FLOAT_EQ(out.secondary.speed, CollisionAudioExtracter::rollingSpeed(rebuilt));
    rebuilt = contact(1, -1);
    rebuilt.firstRevision = 99;
    ASSERT_TRUE(extracter.extractRolling(rebuilt, out));
    EXPECT_EQ(out.primary.bodyId, 1);
    EXPECT_EQ(out.primary.material, 0.0f);
    EXPECT_EQ(out.primary.speed, 0.0f);
    // Body id and position are taken from the record itself, so they remain when the body's own
    // values cannot be used.
    EXPECT_EQ(out.primary.position, Vec3f(1, 2, 3));
    // The world side borrows the first body's weight, which is missing here. Unlike for an impact,
    // there is no fallback to 1.
    EXPECT_EQ(out.secondary.size, 0.0f);

    // No contact for a first side without body id or with a shape the body does not have.
    CollisionContactRecord none = contact(1, 2);
    none.firstId = -1;
    EXPECT_FALSE(extracter.extractSliding(none, out));
    none = contact(1, 2);
    none.firstChild = 3;
    EXPECT_FALSE(extracter.extractSliding(none, out));
    // A second body without the hit shape keeps its values zero.
    none = contact(1, 2);
    none.secondChild = 3;
    ASSERT_TRUE(extracter.extractSliding(none, out));
    EXPECT_EQ(out.secondary.bodyId, 2);
    EXPECT_EQ(out.secondary.material, 0.0f);
    EXPECT_EQ(out.primary.material, WoodAudio);
}

// The world side of a contact with a terrain asset: the sustained sounds hear the asset's
// physics material and weight; an impact only when the asset is the described ground.
TEST_F(CollisionAudioExtracterTest, TheWorldSideOfADescribedTerrainAsset) {
    auto body = addBody(1, {WoodBlock}, 1);
    // The masses are picked around the limit: 153600 / 76800 = 2 is clamped to 1, while 38400 /
    // 76800 = 0.5 passes unchanged. Both descriptors carry the same material, so only the name can
    // explain their different impact results.
    const TerrainAssetCollisionInfo rock{"rock", "Glass", 153600.0f};
    const TerrainAssetCollisionInfo ground{"ground", "Glass", 38400.0f};
    struct Case {
        const char* name;
        const TerrainAssetCollisionInfo* descriptor;
        float impactMaterial;
        float impactSize;
        float sustainedMaterial;
        float sustainedSize;
    };
    const float bodySize = body->getMass() / 76800.0f;
    for (const Case& c : {Case{"none", nullptr, 1.0f, bodySize, 1.0f, bodySize},
                          Case{"rock", &rock, 1.0f, bodySize, GlassAudio, 1.0f},
                          Case{"ground", &ground, GlassAudio, 0.5f, GlassAudio, 0.5f}}) {
        CollisionContactRecord r = contact(1, -1);
        // The record holds just a pointer, so the descriptor has to outlive every use of the
        // record.
        r.staticDescriptor = c.descriptor;
        const std::vector<CollisionAudioData> out = impacts(r);
        ASSERT_EQ(out.size(), 2u) << c.name;
        EXPECT_EQ(out[1].material, c.impactMaterial) << c.name;
        EXPECT_FLOAT_EQ(out[1].size, c.impactSize) << c.name;
        SustainedContactData sustained;
        ASSERT_TRUE(extracter.extractSliding(r, sustained)) << c.name;
        EXPECT_EQ(sustained.secondary.material, c.sustainedMaterial) << c.name;
        EXPECT_FLOAT_EQ(sustained.secondary.size, c.sustainedSize) << c.name;
    }
}
