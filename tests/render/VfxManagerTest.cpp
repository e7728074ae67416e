/*
 * Checks how physics contacts are turned into named visual effects and how those reach the
 * particle system. Most tests call the static classifyContacts with hand-made records and look at
 * the effect's name, body, position and yaw. The last test runs the whole path on a headless
 * scene: the manager classifies two contacts, and the results show up in a separate
 * ParticleSystemManager as a pending request or an owned pool slot.
 */
#include "render/VfxManager.h"

#include "app/settings/GameSettings.h"
#include "objects/physics/PhysicsImpact.h"
#include "render/ParticleSystemManager.h"

#include "support/HeadlessOgreScene.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

PhysicsImpact contact(int32_t body, Float4Record position, Float4Record normal, Float4Record velocity,
                      Float4Record pointVelocity) {
    PhysicsImpact impact;
    impact.bodyId = body;
    impact.point = position;
    impact.direction = normal;
    impact.linearVelocity = velocity;
    impact.pointVelocity = pointVelocity;
    return impact;
}

// A body touching the ground below it (normal straight down) with a point velocity of `speed`
// at `degrees` from that normal.
PhysicsImpact hit(float speed, float degrees, Float4Record velocity = {0, 0, -1, 0}) {
    // The part of the point velocity along the normal is speed * cos(r): 12 at 60 degrees gives
    // about (10.4, 0, -6), so 6 into the ground and 10.4 along it. The body's own velocity is a
    // separate argument and does not follow from these two.
    const float r = degrees * 3.14159265f / 180.0f;
    return contact(1, {0, 0, 0, 0}, {0, 0, -1, 0}, velocity,
                   {speed * std::sin(r), 0, -speed * std::cos(r), 0});
}

TEST(VfxContacts, ImpactSpeedAndAngleChooseTheEffect) {
    struct Case {
        PhysicsImpact impact;
        const char* effect;
    };
    // Head-on, 12 is a big hit, 8 a small one and 4 nothing. A slant of 30 degrees still counts as
    // a hit, but at 60 degrees the body's linear velocity decides: 6 spins up grass, 4 does
    // nothing.
    const Case cases[] = {
        {hit(12, 0), "construct_hit_ground_big"},
        {hit(8, 0), "construct_hit_ground_small"},
        {hit(4, 0), ""},
        {hit(12, 30), "construct_hit_ground_big"},
        {hit(12, 60, {6, 0, 0, 0}), "construct_wheelspin_grass"},
        {hit(12, 60, {4, 0, 0, 0}), ""},
        // No point velocity: the sliding branch.
        {hit(0, 0, {0, 7, 0, 0}), "construct_wheelspin_grass"},
    };
    for (const Case& c : cases) {
        const auto effects = VfxManager::classifyContacts({c.impact});
        if (c.effect[0] == '\0') {
            EXPECT_TRUE(effects.empty()) << c.impact.pointVelocity.x << " " << c.impact.pointVelocity.z;
            continue;
        }
        // Stops the test here, since the next line indexes the first effect.
        ASSERT_EQ(effects.size(), 1u) << c.effect;
        EXPECT_EQ(effects[0].name, c.effect);
    }
}

TEST(VfxContacts, ContactsOfOneBodyGiveOneEffectAtTheirMean) {
    // Body 4 comes first in the input and body 2 last, yet the results are expected in order of
    // body id. The mean of body 4 is x 3/3 = 1, y 6/3 = 2, z 3/3 = 1; counting body 2's contact in
    // would make x 12/4 = 3.
    const std::vector<PhysicsImpact> contacts = {
        contact(4, {0, 0, 0, 0}, {0, 0, -1, 0}, {0, 0, -12, 0}, {0, 0, -12, 0}),
        contact(4, {3, 0, 0, 0}, {0, 0, -1, 0}, {0, 0, -12, 0}, {0, 0, -12, 0}),
        contact(4, {0, 6, 3, 0}, {0, 0, -1, 0}, {0, 0, -12, 0}, {0, 0, -12, 0}),
        contact(2, {9, 9, 9, 0}, {0, 0, -1, 0}, {0, 0, -8, 0}, {0, 0, -8, 0}),
    };
    const auto effects = VfxManager::classifyContacts(contacts);
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[0].bodyId, 2);
    EXPECT_EQ(effects[0].name, "construct_hit_ground_small");
    EXPECT_EQ(effects[1].bodyId, 4);
    EXPECT_EQ(effects[1].name, "construct_hit_ground_big");
    EXPECT_FLOAT_EQ(effects[1].position.x, 1.0f);
    EXPECT_FLOAT_EQ(effects[1].position.y, 2.0f);
    EXPECT_FLOAT_EQ(effects[1].position.z, 1.0f);
}

TEST(VfxContacts, TheTrailPointsAgainstTheHorizontalVelocity) {
    const float pi = 3.14159265f;
    struct Case {
        Float4Record velocity;
        float yaw;
    };
    // The yaw is the angle of the reversed velocity, counted from +X towards +Y: moving along -Y
    // leaves a trail along +Y, so pi / 2. Purely vertical motion has no horizontal direction and
    // gives 0. In the lopsided pair the reversed y is just below or just above zero, which puts
    // the angle at the very end or the very start of the turn.
    const Case cases[] = {
        {{-6, 0, 0, 0}, 0.0f},
        {{0, -6, 0, 0}, pi / 2},
        {{6, 0, 0, 0}, pi},
        {{0, 6, 0, 0}, 3 * pi / 2},
        {{0, 0, 8, 0}, 0.0f},
        // Components so lopsided that the normalised x rounds to one.
        {{-6.0f, 1e-7f, 0, 0}, 2 * pi},
        {{-6.0f, -1e-7f, 0, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        const auto effects = VfxManager::classifyContacts({contact(
            1, {0, 0, 0, 0}, {0, 0, -1, 0}, c.velocity, {c.velocity.x, c.velocity.y, c.velocity.z, 0})});
        ASSERT_EQ(effects.size(), 1u);
        EXPECT_TRUE(effects[0].moving);
        EXPECT_TRUE(std::isfinite(effects[0].yaw));
        // The tolerance does not treat 0 and 2 * pi as equal, so the two ends of the range stay
        // distinct.
        EXPECT_NEAR(effects[0].yaw, c.yaw, 1e-5f) << c.velocity.x << " " << c.velocity.y;
    }
}

TEST(VfxContacts, RecordsWithoutFiniteValuesGiveNothing) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    // Each record spoils one field only, in turn the position, normal, linear velocity and point
    // velocity, so a missing check on one of them can't hide behind another.
    for (const PhysicsImpact& impact :
         {contact(1, {nan, 0, 0, 0}, {0, 0, -1, 0}, {0, 0, -12, 0}, {0, 0, -12, 0}),
          contact(1, {0, 0, 0, 0}, {0, 0, nan, 0}, {0, 0, -12, 0}, {0, 0, -12, 0}),
          contact(1, {0, 0, 0, 0}, {0, 0, -1, 0}, {inf, 0, 0, 0}, {0, 0, 3, 0}),
          contact(1, {0, 0, 0, 0}, {0, 0, -1, 0}, {0, 0, -12, 0}, {0, 0, -inf, 0})}) {
        EXPECT_TRUE(VfxManager::classifyContacts({impact}).empty());
    }
}

TEST(VfxManagerEffects, TheThrusterFlameAndTheManagersRequests) {
    HeadlessOgreScene engine;
    TempFolder folder;
    ParticleSystemManager particles(engine.sceneManager);
    particles.load(folder.write("particles.json", R"({"particlesystemlist": [
        {"name": "construct_wheelspin_grass", "psysname": "T", "linearmovement": true, "linearmovementfadeout": 1},
        {"name": "construct_hit_ground_big", "psysname": "T"}]})"));
    // Taken after loading, so that the later comparison counts just what the contacts add.
    const size_t poolRequests = particles.pendingCount();
    VfxManager effects;
    effects.init();
    ASSERT_EQ(effects.getPartEffects().count(9), 1u);
    const VfxManager::PartEffect& flame = effects.getPartEffects().at(9);
    EXPECT_EQ(flame.name, "construct_afterburner");
    EXPECT_FLOAT_EQ(flame.offset.z, 0.5f);
    // A quarter turn about -Y: the part's +X turns to +Z.
    const Ogre::Vector3 turned = flame.orientation * Ogre::Vector3::UNIT_X;
    EXPECT_NEAR(turned.z, 1.0f, 1e-6f);

    // Body 5 falls straight onto its normal at 12, a big hit. Body 6 slides at 7 across its
    // normal, which makes wheelspin.
    effects.playContactEffects({contact(5, {0, 0, 0, 0}, {0, 0, -1, 0}, {0, 0, -12, 0}, {0, 0, -12, 0}),
                                contact(6, {1, 2, 3, 0}, {0, 0, -1, 0}, {0, -7, 0, 0}, {0, -7, 0, 0})});
    // Only the hit adds a request; the wheelspin takes a slot in the pool under its body id
    // instead.
    EXPECT_EQ(particles.pendingCount(), poolRequests + 1);
    const ParticleSystemManager::Pool& pool = particles.getPools().at(0);
    ASSERT_EQ(pool.owners.count(6), 1u);
    const ParticleSystemManager::Slot& slot = pool.slots[size_t(pool.owners.at(6))];
    EXPECT_FLOAT_EQ(slot.position.y, 2.0f);
    EXPECT_FLOAT_EQ(slot.velocity.y, -7.0f);
    // Body 6 moves along -Y, so its trail points along +Y: a yaw of pi / 2 about Z.
    EXPECT_TRUE(slot.orientation.equals(
        Ogre::Quaternion(Ogre::Radian(Ogre::Math::HALF_PI), Ogre::Vector3::UNIT_Z), Ogre::Radian(1e-3f)));
}

} // namespace
