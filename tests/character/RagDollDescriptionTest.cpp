/*
 * Checks how a ragdoll description is read from JSON: one named pose becomes a list of entries
 * whose parents are indices into that same list. Most tests wrap entry texts into a pose "P"
 * through parsed(), with hasBone standing in for a skeleton, and then compare the entries and the
 * captured log. An entry that cannot be built is reported and skipped while its neighbours
 * survive; only an unreadable file or broken JSON makes the whole read fail. The last test loads
 * the game's own file from the source tree.
 */
#include "character/RagDollDescription.h"
#include "BrasswickPaths.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The complete skeleton as the parser sees it. The game's ragdoll file is checked against this set
// too, so a bone it newly refers to has to be added here.
const std::set<std::string> bones = {"Pelvis", "Spine", "Head", "Hand_L", "Hand_R", "Foot_L", "Foot_R"};

bool hasBone(const std::string& name) {
    return bones.count(name) > 0;
}

// The entries of a pose "P" made of these entry texts.
RagDollDescription parsed(const std::string& entries, LogCapture& log) {
    // The caller owns the log and must create it first, so that messages from parsing are still
    // there to compare afterwards. The parse has to return true even when it leaves entries out.
    RagDollDescription description;
    EXPECT_TRUE(description.parse(R"({"P": {"ragdoll": [)" + entries + "]}}", "test.json", "P", hasBone))
        << log.all();
    return description;
}

TEST(RagDollDescription, ReadsEntriesWithTheirDefaults) {
    LogCapture log;
    // Pelvis leaves out nearly everything optional, Spine sets most of it, and Loose has a joint
    // but no parent.
    const RagDollDescription description = parsed(R"(
        {"name": "Pelvis", "bone": "Pelvis", "shape": {"sphere": {}}, "offset": {"x": 4}},
        {"name": "Spine", "parent": "Pelvis", "bone": "Spine", "mass": 2.5, "offset": {"bone": "Head"},
         "shape": {"sphere": {"radius": 0.75}},
         "joint": {"coneTwist": {"boneDir": {"z": 1}, "swing1": 90, "erp": 0.5}}},
        {"name": "Loose", "bone": "Head", "shape": {"sphere": {}}, "joint": {"coneTwist": {}}})",
                                                  log);
    ASSERT_EQ(description.entries.size(), 3u);
    const RagDollDescription::Entry& pelvis = description.entries[0];
    // No parent in the text makes a root, marked by -1.
    EXPECT_EQ(pelvis.parent, -1);
    // Components that are not written are zero: only x is given here.
    EXPECT_EQ(pelvis.offset, Vec3f(4.0f, 0.0f, 0.0f));
    EXPECT_TRUE(pelvis.offsetBone.empty());
    // An empty sphere object is enough: the radius falls back to 0.5, and a missing mass to 1.
    EXPECT_FLOAT_EQ(pelvis.radius, 0.5f);
    EXPECT_FLOAT_EQ(pelvis.mass, 1.0f);
    EXPECT_FALSE(pelvis.hasJoint);
    const RagDollDescription::Entry& spine = description.entries[1];
    // The name "Pelvis" has become its index in entries.
    EXPECT_EQ(spine.parent, 0);
    // An offset may name a bone instead of giving components; the name is kept as text.
    EXPECT_EQ(spine.offsetBone, "Head");
    EXPECT_FLOAT_EQ(spine.radius, 0.75f);
    EXPECT_FLOAT_EQ(spine.mass, 2.5f);
    ASSERT_TRUE(spine.hasJoint);
    EXPECT_EQ(spine.joint.boneDir, Vec3f(0.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(spine.joint.swing1, 90.0f);
    // From here on, swing2, softness and biasFactor are defaults, as the text sets only boneDir,
    // swing1 and erp.
    EXPECT_FLOAT_EQ(spine.joint.swing2, 0.0f);
    EXPECT_FLOAT_EQ(spine.joint.softness, 1.0f);
    EXPECT_FLOAT_EQ(spine.joint.biasFactor, 0.3f);
    EXPECT_FLOAT_EQ(spine.joint.erp, 0.5f);
    // A root never has a joint.
    EXPECT_FALSE(description.entries[2].hasJoint);
    // Dropping the joint of the root "Loose" is not reported.
    EXPECT_EQ(log.all(), "");
}

TEST(RagDollDescription, LeavesOutEntriesItCannotBuild) {
    struct Case {
        const char* entry;
        const char* reason;
    };
    // Parents must come earlier in the array, so naming the later entry C fails just like naming
    // nobody. The radius 1e300 and the swing 1e39 are valid JSON numbers but exceed the largest
    // float, about 3.4e38. The joint case hangs from A because a root's joint would be dropped.
    const Case cases[] = {
        {R"({"name": "B", "parent": "Nobody", "bone": "Head", "shape": {"sphere": {}}})",
         "its parent 'Nobody' is not an earlier entry"},
        {R"({"name": "B", "parent": "C", "bone": "Head", "shape": {"sphere": {}}})",
         "its parent 'C' is not an earlier entry"},
        {R"({"name": "B", "parent": "B", "bone": "Head", "shape": {"sphere": {}}})", "it hangs from itself"},
        {R"({"name": "B", "parent": 3, "bone": "Head", "shape": {"sphere": {}}})",
         "its parent is not a name"},
        {R"({"name": "B", "bone": "Tail", "shape": {"sphere": {}}})", "the skeleton has no bone 'Tail'"},
        {R"({"name": "B", "bone": "Head", "offset": {"bone": "Tail"}, "shape": {"sphere": {}}})",
         "the skeleton has no bone 'Tail'"},
        {R"({"name": "B", "bone": "Head", "shape": {"box": {}}})", "it has no sphere"},
        {R"({"name": "B", "bone": "Head"})", "it has no sphere"},
        {R"({"name": "B", "bone": "Head", "shape": {"sphere": {"radius": -1}}})",
         "its radius is not a positive number"},
        {R"({"name": "B", "bone": "Head", "shape": {"sphere": {"radius": 1e300}}})",
         "its radius is not a positive number"},
        {R"({"name": "B", "bone": "Head", "shape": {"sphere": {}}, "mass": "heavy"})",
         "its mass is not a number of zero or more"},
        {R"({"name": "B", "bone": "Head", "shape": {"sphere": {}}, "offset": {"x": "far"}})",
         "its offset is not a vector"},
        {R"({"name": "B", "parent": "A", "bone": "Head", "shape": {"sphere": {}},
             "joint": {"coneTwist": {"swing1": 1e39}}})",
         "its joint holds a value that is not a finite number"},
        {R"({"name": "A", "bone": "Head", "shape": {"sphere": {}}})", "an earlier entry has its name 'A'"},
        {R"(7)", "not an object"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // The good entry A stays; the entry after the bad one, hanging from A, stays too.
        const RagDollDescription description =
            parsed(std::string(R"({"name": "A", "bone": "Pelvis", "shape": {"sphere": {}}},)") + c.entry +
                       R"(, {"name": "C", "parent": "A", "bone": "Spine", "shape": {"sphere": {}}})",
                   log);
        // Stops the test here on a wrong count, since entries[1] is read next.
        ASSERT_EQ(description.entries.size(), 2u) << c.entry;
        EXPECT_EQ(description.entries[1].name, "C");
        EXPECT_EQ(description.entries[1].parent, 0);
        // Compares the whole log, so the bad entry must cause exactly one line. Its number 1 is
        // the position in the JSON array, counted from zero; C, at position 2 there, moves up to
        // entries[1].
        EXPECT_EQ(log.all(),
                  std::string("Ragdoll 'test.json', pose 'P': entry 1 left out: ") + c.reason + "\n")
            << c.entry;
    }
}

TEST(RagDollDescription, MissingFilesPosesAndTooManyEntries) {
    LogCapture log;
    RagDollDescription description;
    EXPECT_FALSE(description.load("/nonexistent/ragdoll.json", "Sitting", hasBone));
    EXPECT_TRUE(log.contains("Failed to open file: /nonexistent/ragdoll.json")) << log.all();
    EXPECT_FALSE(description.parse("{\"P\": [", "broken.json", "P", hasBone));
    EXPECT_TRUE(log.contains("Failed to parse file 'broken.json':\n")) << log.all();
    // A pose the file lacks is no failure: the read succeeds with an empty list. The same goes
    // below for a pose that is a number instead of an object.
    EXPECT_TRUE(description.parse(R"({"P": {"ragdoll": []}, "Q": 5})", "x.json", "Sitting", hasBone));
    EXPECT_TRUE(description.entries.empty());
    EXPECT_TRUE(description.parse(R"({"Q": 5})", "x.json", "Q", hasBone));
    EXPECT_TRUE(description.entries.empty());

    std::string many;
    // The bound is inclusive, so this writes one entry more than allowed: E0 to E256 for a limit
    // of 256. The names differ because a repeated name would be left out for that reason instead.
    for (size_t i = 0; i <= RagDollDescription::MaxEntries; ++i) {
        many += (i ? "," : "") + std::string(R"({"name": "E)") + std::to_string(i) +
                R"(", "bone": "Head", "shape": {"sphere": {}}})";
    }
    log.lines.clear();
    EXPECT_EQ(parsed(many, log).entries.size(), RagDollDescription::MaxEntries);
    // The number is spelled out here while the loop uses MaxEntries, so a changed limit needs a
    // changed text.
    EXPECT_TRUE(log.contains("more than 256 entries")) << log.all();
}

TEST(RagDollDescription, TheGameRagdollHasBothSeatPosesWhole) {
    for (const char* pose : {"Sitting", "Driving"}) {
        LogCapture log;
        RagDollDescription description;
        ASSERT_TRUE(description.load(
            std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data/Character/ragdoll.json", pose, hasBone));
        EXPECT_EQ(description.entries.size(), 7u) << pose;
        EXPECT_GE(description.find("Head"), 0);
        // An empty log shows that no entry was left out, which the count of 7 alone would not.
        EXPECT_EQ(log.all(), "") << pose;
    }
}

} // namespace
