/*
 * Checks how the particle manager reads its JSON list of definitions, and how it hands out, ages
 * and frees the slots of a pool. The parser tests give text straight to parseDefinitions; the pool
 * tests write it to a temporary file, load that, and then drive the manager with updateEffect and
 * update. Results are read back from the owner map, the slot array and the free list, or from log
 * lines gathered by a listener.
 */
#include "render/ParticleSystemManager.h"

#include "support/HeadlessOgreScene.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <OgreLog.h>
#include <OgreLogManager.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Definitions = std::map<std::string, ParticleSystemManager::Definition>;

// A gtest ASSERT cannot be used in a function that returns a value, so a failed parse is reported
// with the parser's own text and the caller still gets whatever was read.
Definitions parse(const std::string& text) {
    Definitions definitions;
    std::string problem;
    EXPECT_TRUE(ParticleSystemManager::parseDefinitions(text, definitions, problem)) << problem;
    return definitions;
}

TEST(ParticleDefinitions, MissingKeysTakeTheirDefaults) {
    const Definitions read = parse(R"({"particlesystemlist": [{"name": "a"}]})");
    ASSERT_EQ(read.count("a"), 1u);
    const ParticleSystemManager::Definition& a = read.at("a");
    EXPECT_EQ(a.psysname, "error");
    EXPECT_FLOAT_EQ(a.playtime, 1.0f);
    EXPECT_FALSE(a.debugloop);
    EXPECT_FLOAT_EQ(a.debugmovement, 0.0f);
    EXPECT_FALSE(a.soft);
    EXPECT_FALSE(a.playercentered);
    EXPECT_FALSE(a.linearmovement);
    EXPECT_FLOAT_EQ(a.linearmovementfadeout, 0.0f);
}

TEST(ParticleDefinitions, UnnamedEntriesAreSkippedAndLaterOnesReplace) {
    const Definitions read = parse(R"({"particlesystemlist": [
        {"psysname": "nameless"},
        {"name": "unnamed", "psysname": "explicit"},
        {"name": "dust", "psysname": "first", "playtime": 3},
        {"name": "dust", "psysname": "second", "soft": true},
        {"name": "trail", "linearmovement": false, "linearmovementfadeout": 4},
        {"name": "flame", "linearmovement": true, "linearmovementfadeout": 0.25}
    ]})");
    // Six entries leave three definitions: the one without a name and the one literally named
    // "unnamed" are both dropped, and the two "dust" entries share one key.
    EXPECT_EQ(read.size(), 3u);
    EXPECT_EQ(read.at("dust").psysname, "second");
    // The later entry replaces the earlier one whole and is not merged into it: the playtime is
    // the default 1, not the 3 given first.
    EXPECT_FLOAT_EQ(read.at("dust").playtime, 1.0f);
    EXPECT_TRUE(read.at("dust").soft);
    // The fade-out time counts only for pooled effects.
    EXPECT_FLOAT_EQ(read.at("trail").linearmovementfadeout, 0.0f);
    EXPECT_FLOAT_EQ(read.at("flame").linearmovementfadeout, 0.25f);
}

TEST(ParticleDefinitions, NumbersBeyondAFloatTakeTheirDefaults) {
    const Definitions read = parse(R"({"particlesystemlist": [
        {"name": "far", "playtime": 1e39, "debugmovement": -1e300, "linearmovement": true,
         "linearmovementfadeout": 3.5e38},
        {"name": "near", "playtime": 3.4e38, "debugmovement": -2}
    ]})");
    // The largest float is about 3.4028e38, so 1e39 and 3.5e38 fall back to the defaults while
    // 3.4e38 below is kept. -1e300 shows that the range check covers negative numbers too.
    EXPECT_FLOAT_EQ(read.at("far").playtime, 1.0f);
    EXPECT_FLOAT_EQ(read.at("far").debugmovement, 0.0f);
    EXPECT_FLOAT_EQ(read.at("far").linearmovementfadeout, 0.0f);
    EXPECT_FLOAT_EQ(read.at("near").playtime, 3.4e38f);
    EXPECT_FLOAT_EQ(read.at("near").debugmovement, -2.0f);
}

class LineCatcher : public Ogre::LogListener {
public:
    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                       bool&) override {
        lines.push_back(message);
    }
    std::vector<std::string> lines;
};

// load on a headless scene: the templates do not exist there (each is logged once and left
// out), the definitions and pools do.
class ParticlePools : public ::testing::Test {
protected:
    // The log keeps a bare pointer to the catcher, so TearDown must take it out before the
    // fixture's members are destroyed.
    void SetUp() override { Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&catcher); }
    void TearDown() override { Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&catcher); }

    void load(const std::string& text) { particles.load(folder.write("particles.json", text)); }

    ParticleSystemManager::Pool& pool() {
        // Throws when the loaded list made no pool, so tests that use it must load an entry with
        // linearmovement set.
        return const_cast<ParticleSystemManager::Pool&>(particles.getPools().at(0));
    }
    // -1 means the owner holds no slot; 0 cannot serve for that because it is a valid slot index.
    int32_t slotOf(int32_t owner) {
        const auto found = pool().owners.find(owner);
        return found == pool().owners.end() ? -1 : found->second;
    }
    // The effect name is fixed, so the loaded list needs a pooled "trail" for this to take a slot.
    void move(int32_t owner) {
        particles.updateEffect(owner, Vec3f(1, 2, 3), Vec3f(4, 0, 0), Ogre::Quaternion::IDENTITY, "trail");
    }

    // Declared first so that the scene manager exists when the particle manager is built from it
    // and is destroyed after it.
    HeadlessOgreScene engine;
    LineCatcher catcher;
    TempFolder folder;
    ParticleSystemManager particles{engine.sceneManager};
};

TEST_F(ParticlePools, AFileWithAByteOrderMarkReads) {
    load("\xEF\xBB\xBF{\"particlesystemlist\": [{\"name\": \"paint_smoke\", \"psysname\": \"Smoke\"}]}");
    EXPECT_EQ(particles.getDefinitions().count("paint_smoke"), 1u);
}

TEST_F(ParticlePools, AParseErrorIsLoggedAndLeavesNoDefinitions) {
    load(R"({"particlesystemlist": [{"name": "a",]})");
    EXPECT_TRUE(particles.getDefinitions().empty());
    EXPECT_TRUE(particles.getPools().empty());
    const std::string expected =
        "Failed to parse " + (folder.path / "particles.json").generic_string() + ":\n";
    // rfind from position 0 is a starts-with test: the path and the line break must match, while
    // the parser's wording after them is left open.
    EXPECT_TRUE(std::any_of(catcher.lines.begin(), catcher.lines.end(),
                            [&](const std::string& line) { return line.rfind(expected, 0) == 0; }));
}

TEST_F(ParticlePools, SlotsComeFromTheTopAndThe97thOwnerGetsNone) {
    load(R"({"particlesystemlist": [
        {"name": "trail", "psysname": "Trail", "linearmovement": true, "linearmovementfadeout": 0.5},
        {"name": "dust", "psysname": "Trail"}]})");
    // Both entries name the same template, but only "trail" has linearmovement, so there is one
    // pool.
    ASSERT_EQ(particles.getPools().size(), 1u);
    // The pool asked for its 96 instances; the template is missing, logged once.
    EXPECT_EQ(particles.pendingCount(), size_t(ParticleSystemManager::PoolSize));
    EXPECT_EQ(std::count_if(catcher.lines.begin(), catcher.lines.end(),
                            [](const std::string& line) { return line.find("Trail") != std::string::npos; }),
              1);

    move(7);
    EXPECT_EQ(slotOf(7), 95);
    EXPECT_EQ(pool().slots[95].owner, 7);
    EXPECT_FLOAT_EQ(pool().slots[95].time, 0.0f);
    // An owner that already holds a slot keeps it; a second call must not use up another.
    move(7);
    EXPECT_EQ(slotOf(7), 95);
    // Owner 7 took slot 95, and these 95 owners (100 to 194) take 94 down to 0, which empties the
    // pool before owner 500 asks.
    for (int32_t owner = 100; owner < 195; ++owner) {
        move(owner);
    }
    EXPECT_EQ(slotOf(194), 0);
    move(500);
    EXPECT_EQ(slotOf(500), -1);
    // A name without a pool changes nothing.
    particles.updateEffect(501, Vec3f(), Vec3f(), Ogre::Quaternion::IDENTITY, "dust");
    EXPECT_EQ(slotOf(501), -1);
}

TEST_F(ParticlePools, AnAgedSlotIsFreedOnceAndNeverTakesItsOwnersNewSlot) {
    load(R"({"particlesystemlist": [
        {"name": "trail", "psysname": "Trail", "linearmovement": true, "linearmovementfadeout": 0.5}]})");
    const int32_t a = 1, b = 2, c = 3;
    move(b);
    move(a);
    ASSERT_EQ(slotOf(b), 95);
    ASSERT_EQ(slotOf(a), 94);
    // 0.6 is past the fade-out of 0.5, so one update frees both slots.
    particles.update(0.6f);
    // Both aged out: 94 was freed first, so 95 is on top.
    EXPECT_EQ(slotOf(a), -1);
    EXPECT_EQ(slotOf(b), -1);
    move(a);
    ASSERT_EQ(slotOf(a), 95);
    // Slot 94, long aged, must not free a's new slot.
    particles.update(0.1f);
    EXPECT_EQ(slotOf(a), 95);
    // A slot that is both owned and in the free list would later be given to a second owner.
    EXPECT_EQ(std::count(pool().freeSlots.begin(), pool().freeSlots.end(), 95), 0);
    move(c);
    EXPECT_EQ(slotOf(c), 94);
    EXPECT_NE(slotOf(c), slotOf(a));
}

TEST_F(ParticlePools, AnUpdatedSlotAgesUntilItsFadeOut) {
    load(R"({"particlesystemlist": [
        {"name": "trail", "psysname": "Trail", "linearmovement": true, "linearmovementfadeout": 0.5}]})");
    move(9);
    particles.update(0.25f);
    EXPECT_EQ(slotOf(9), 95);
    EXPECT_FLOAT_EQ(pool().slots[95].time, 0.25f);
    // 0.25 + 0.25 is exactly 0.5, and the slot is still held: it is freed only once its time is
    // greater than the fade-out.
    particles.update(0.25f);
    EXPECT_EQ(slotOf(9), 95);
    particles.update(0.01f);
    EXPECT_EQ(slotOf(9), -1);
    // A freed slot goes to the back of the free list, the end from which the next owner is served.
    EXPECT_EQ(pool().freeSlots.back(), 95);
}

TEST_F(ParticlePools, RequestsWaitForTheSynchronisePhase) {
    load(R"({"particlesystemlist": [{"name": "dust", "psysname": "Missing"}]})");
    particles.playEffect(Vec3f(1, 2, 3), Vec3f(0, 0, 1), 0, false, "dust");
    EXPECT_EQ(particles.pendingCount(), 1u);
    particles.update(0.1f);
    EXPECT_EQ(particles.pendingCount(), 1u);
    particles.commitRequests();
    EXPECT_EQ(particles.pendingCount(), 0u);
    particles.update(0.1f);
    // The committed request was used up, but its template does not exist, so nothing runs.
    EXPECT_TRUE(particles.getRunningEffects().empty());
}

} // namespace
