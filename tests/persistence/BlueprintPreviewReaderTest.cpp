// What the library reads of a blueprint to show it: part counts, drawing records and extent,
// with the part database deciding how each part is drawn, and its refusals of untrusted files.

#include "net/ReplicationTestSupport.h"
#include "support/TempFolder.h"

#include "BrasswickPaths.h"
#include "objects/database/ShapeManager.h"
#include "persistence/blueprint/BlueprintPreviewReader.h"
#include "tools/BlueprintBuildRequest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

using namespace repltest;

namespace {

// Feeds small blueprint texts to readBlueprintForImport and checks the part counts, the drawing
// records per body and the extent it fills in. The helpers block and bearing assemble the JSON of
// one part each, a test writes the result to a temporary folder, and a Preview collects what one
// read returns. A part database must be set up before the read, although it is never passed in.
// Files that yield no bodies give an empty result without an exception, while values out of bounds
// throw.
struct Preview {
    BlueprintPartCounts counts;
    BlueprintPreviewBodies bodies;
    // The corners begin at values the first test does not expect, so a corner left unwritten is
    // noticed there.
    Vec3i minimum{1, 2, 3};
    Vec3i maximum{4, 5, 6};

    void read(const std::filesystem::path& path) {
        readBlueprintForImport(counts, path, bodies, minimum, maximum);
    }
};

const std::string Wood = itemUuidToString(woodUuid);
const std::string Bearing = itemUuidToString(bearingUuid);
const std::string Spring = itemUuidToString(springUuid);

// The arguments are pasted in as raw JSON, which lets a test pass a value of the wrong type, such
// as a string for the position.
std::string block(const std::string& pos, const std::string& bounds, const std::string& joints = "[]") {
    return R"({"shapeId":")" + Wood + R"(","color":"FF0000","pos":)" + pos + R"(,"bounds":)" + bounds +
           R"(,"xaxis":1,"zaxis":3,"joints":)" + joints + "}";
}

// The id ties the joint to the blocks: it must equal the id in their joints lists.
std::string bearing(int id, const std::string& posA) {
    return R"({"id":)" + std::to_string(id) + R"(,"shapeId":")" + Bearing + R"(","color":"00FF00","posA":)" +
           posA + R"(,"xaxisA":1,"zaxisA":3,"childA":0,"childB":1})";
}

} // namespace

TEST(BlueprintPreviewReader, CountsBlocksByCellsAndDrawsAJointOnceWithTheFirstBody) {
    PartDatabase parts;
    TempFolder folder;
    const std::string text = R"({"version":1,"bodies":[{"childs":[)" +
                             block(R"({"x":0,"y":0,"z":0})", R"({"x":2,"y":1,"z":3})", R"([{"id":7}])") +
                             R"(]},{"childs":[)" +
                             block(R"({"x":0,"y":0,"z":4})", R"({"x":1,"y":1,"z":1})", R"([{"id":7}])") +
                             R"(]}],"joints":[)" + bearing(7, R"({"x":0,"y":0,"z":3})") + "]}";
    Preview preview;
    preview.read(folder.write("blueprint.json", text));

    // Blocks count by volume: 2 x 1 x 3 = 6 cells from the first and 1 from the second make 7. The
    // bearing counts once although both blocks list it.
    EXPECT_EQ(preview.counts.at(woodUuid), 7);
    EXPECT_EQ(preview.counts.at(bearingUuid), 1);
    ASSERT_EQ(preview.bodies.size(), 2u);
    ASSERT_EQ(preview.bodies[0]->boxes.size(), 1u);
    EXPECT_EQ(preview.bodies[0]->boxes[0].extents, Vec3i(2, 1, 3));
    // The six-digit colour gains a full alpha byte.
    EXPECT_EQ(preview.bodies[0]->boxes[0].colour, 0xFF0000FF);
    ASSERT_EQ(preview.bodies[0]->meshes.size(), 1u);
    EXPECT_EQ(preview.bodies[0]->meshes[0].uuid, bearingUuid);
    // This block lists joint 7 too, but the drawing record stays with the first body.
    EXPECT_TRUE(preview.bodies[1]->meshes.empty());
    EXPECT_EQ(preview.minimum, Vec3i(0, 0, 0));
    // The upper corner lies one past the last cell: the second block starts at z 4 and is 1 high,
    // which gives 5.
    EXPECT_EQ(preview.maximum, Vec3i(2, 1, 5));
}

TEST(BlueprintPreviewReader, ASpringIsDrawnFromTheMiddleOfItsReach) {
    // A part database whose spring reaches three cells.
    TempFolder folder;
    const std::filesystem::path source =
        std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data" / "Objects" / "Database";
    // Works on a copy, since the joint file is changed below.
    std::filesystem::copy(source, folder.path / "Database", std::filesystem::copy_options::recursive);
    const std::filesystem::path joints = folder.path / "Database" / "ShapeSets" / "joints.json";
    std::ifstream in(joints);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = text.find("\"length\": 4");
    ASSERT_NE(at, std::string::npos);
    // Replaces the 11 characters of the match; the assertion above keeps a failed search from
    // reaching this line.
    text.replace(at, 11, "\"length\": 3");
    folder.write("Database/ShapeSets/joints.json", text);
    // Has to be loaded before the read and outlive it, as the reader takes the spring's length
    // from here.
    ShapeManager database(ShapeManager::Paths::inFolder(folder.path / "Database"));
    database.loadShapeSets();

    Preview preview;
    preview.read(folder.write(
        "blueprint.json", R"({"bodies":[{"childs":[)" +
                              block(R"({"x":0,"y":0,"z":-1})", R"({"x":1,"y":1,"z":1})", R"([{"id":1}])") +
                              R"(]}],"joints":[{"id":1,"shapeId":")" + Spring +
                              R"(","posA":{"x":0,"y":0,"z":0},"xaxisA":1,"zaxisA":3}]})"));
    ASSERT_EQ(preview.bodies.size(), 1u);
    ASSERT_EQ(preview.bodies[0]->meshes.size(), 1u);
    const auto& mesh = preview.bodies[0]->meshes[0];
    EXPECT_FLOAT_EQ(mesh.origin[0], 0.125f);
    EXPECT_FLOAT_EQ(mesh.origin[1], 0.125f);
    // A cell is 0.25 wide, so half a cell gives 0.125 across. Along z the reach is 3 x 0.25 = 0.75
    // and its middle 0.375; the unchanged length of 4 would give 0.5.
    EXPECT_FLOAT_EQ(mesh.origin[2], 0.375f);
    // A fourth component of 1 in a unit quaternion means no turn.
    EXPECT_FLOAT_EQ(mesh.rotation[3], 1.0f);
}

TEST(BlueprintPreviewReader, FilesWithoutPartsLeaveTheCornersAtTheirStart) {
    PartDatabase parts;
    TempFolder folder;
    // One byte over the limit. Spaces after the JSON keep it valid, so only its size is wrong.
    const std::string big = std::string(BlueprintBuildRequest::MaxTextBytes + 1, ' ');
    for (const std::string& text : {std::string(R"({"joints":[]})"), std::string("not json"), std::string(),
                                    std::string("{\"bodies\":[]}") + big}) {
        Preview preview;
        preview.read(folder.write("blueprint.json", text));
        EXPECT_TRUE(preview.bodies.empty());
        EXPECT_TRUE(preview.counts.empty());
        EXPECT_EQ(preview.minimum, BlueprintExtentMinStart);
        EXPECT_EQ(preview.maximum, BlueprintExtentMaxStart);
    }
    // A path without a file behaves like a file without parts: no exception is thrown.
    Preview missing;
    missing.read(folder.path / "none.json");
    EXPECT_EQ(missing.minimum, BlueprintExtentMinStart);
    EXPECT_FALSE(blueprintFileFitsBuild(folder.write("large.json", big)));
}

TEST(BlueprintPreviewReader, ManyLargeBlocksCountPastThirtyTwoBits) {
    PartDatabase parts;
    TempFolder folder;
    const std::string large = block(R"({"x":0,"y":0,"z":0})", R"({"x":1024,"y":1024,"z":1024})");
    Preview preview;
    preview.read(folder.write("blueprint.json",
                              R"({"bodies":[{"childs":[)" + large + "," + large + "," + large + "]}]}"));
    // Each block holds 1024 x 1024 x 1024 = 2^30 cells, so three make 3221225472, more than a
    // signed 32-bit count can hold. They all sit in the same place, which shows that volumes are
    // added without looking for overlap. The cast comes before the shift so that the expected
    // value does not overflow either.
    EXPECT_EQ(preview.counts.at(woodUuid), int64_t(3) << 30);
}

// Two of these would look harmless if cut to 32 bits: the cell 4294967297 would become 1, and
// 65536 x 65536 x 2 = 2^33 cells would become 0. The last case puts a bare number in the list
// where a child object belongs.
TEST(BlueprintPreviewReader, RefusesValuesOutOfBounds) {
    PartDatabase parts;
    TempFolder folder;
    const struct {
        const char* what;
        std::string child;
    } cases[] = {
        {"cell past the lift's limit", block(R"({"x":16777217,"y":0,"z":0})", R"({"x":1,"y":1,"z":1})")},
        {"cell past 32 bits", block(R"({"x":0,"y":4294967297,"z":0})", R"({"x":1,"y":1,"z":1})")},
        {"block of more cells than 32 bits count",
         block(R"({"x":0,"y":0,"z":0})", R"({"x":65536,"y":65536,"z":2})")},
        {"empty block", block(R"({"x":0,"y":0,"z":0})", R"({"x":0,"y":1,"z":1})")},
        {"malformed uuid", R"({"shapeId":"a6c6ce30","pos":{"x":0,"y":0,"z":0}})"},
        {"position of another type", block(R"("here")", R"({"x":1,"y":1,"z":1})")},
        {"childs of another type", R"(7)"},
    };
    for (const auto& entry : cases) {
        // A new Preview for each case keeps anything filled in before a throw out of the next one.
        Preview preview;
        const auto path = folder.write("blueprint.json", R"({"bodies":[{"childs":[)" + entry.child + "]}]}");
        EXPECT_THROW(preview.read(path), std::runtime_error) << entry.what;
    }
}
