/*
 * Loads menu scenes from JSON files and checks what the scene derives from them: positions shifted
 * to the tile's centre, default looks, and a camera that circles as time passes. One scene text
 * serves the main load test and both update tests, so its numbers come back in their expectations.
 * Which scene of a file is taken depends on std::rand, so tests that load several scenes seed it
 * before loading. The pan angle is static and carries over from one scene and test to the next, so
 * the update tests compare with the angle they read, never with a start at zero.
 */
#include "terrain/MenuScene.h"
#include "BrasswickPaths.h"
#include "app/QuorvelException.h"
#include "support/HeadlessOgreScene.h"
#include "support/TempFolder.h"
#include "terrain/JsonVector3.h"

#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreSceneNode.h>
#include <json/reader.h>

#include <cmath>
#include <cstdlib>

namespace {

// Half the tile is 256 by 192, and that is what loading takes off x and y: the camera at (256,
// 100) ends at (0, -92), the look-at point (300, 192) at (44, 0) and the character (260, 200) at
// (4, 8). Changing a number here changes the expectations below.
const char* const oneScene = R"({"menuScenes": [{
    "terrain": {"tile": "Hill.tile", "sizeX": 512, "sizeY": 384},
    "camera": {"pos": {"x": 256, "y": 100, "z": 20}, "lookAt": {"x": 300, "y": 192, "z": 5},
               "panRadius": {"x": 10, "y": 6, "z": 3}},
    "character": {"pos": {"x": 260, "y": 200, "z": 4}, "angle": 1.5, "animation": "Wave"}}]})";

// The reader's verdict is dropped, so the text passed in has to be well-formed JSON.
Json::Value parse(const char* text) {
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

TEST(MenuSceneLoad, CentresTheTileOnTheOriginAndKeepsTheRadii) {
    TempFolder folder;
    MenuScene scene;
    scene.load(folder.write("menuscenes.json", oneScene));

    EXPECT_EQ(scene.getCameraCentre(), Ogre::Vector3(0, -92, 20));
    EXPECT_EQ(scene.getLookAt(), Ogre::Vector3(44, 0, 5));
    // Radii are lengths, not places, so the shift to the origin leaves them alone, as it does
    // every z.
    EXPECT_EQ(scene.getPanRadius(), Ogre::Vector3(10, 6, 3));
    EXPECT_EQ(scene.getCharacterPosition(), Ogre::Vector3(4, 8, 4));
    EXPECT_FLOAT_EQ(scene.getCharacterAngle(), 1.5f);
    EXPECT_EQ(scene.getAnimation(), "Wave");
    EXPECT_EQ(scene.getTilePath(), std::filesystem::path("../Data/Terrain/Patches/Hill.tile"));
    // The size is counted in cells of 64 units: 512 / 64 = 8 here and 384 / 64 = 6 for the height.
    EXPECT_EQ(scene.getTerrainWidth(), 8);
    EXPECT_EQ(scene.getTerrainHeight(), 6);

    // Two default looks, the first one current and worn.
    ASSERT_EQ(scene.getLooks().size(), 2u);
    EXPECT_EQ(scene.getLookIndex(), 0u);
    for (uint16_t i = 0; i < 2; ++i) {
        const CharacterCustomization& look = scene.getLooks()[i];
        EXPECT_EQ(look.characterIndex, i);
        ASSERT_EQ(look.features.size(), 6u);
        for (uint16_t f = 0; f < 6; ++f) {
            EXPECT_EQ(look.features[f].featureIndex, f);
            EXPECT_EQ(look.features[f].colour, 0xFFFF00FFu);
        }
    }
    EXPECT_EQ(scene.getCharacter(), scene.getLooks()[0]);
    // Wearing another look is seen through getCharacter(), which must then equal the second entry
    // and no longer the first.
    scene.setCharacter(scene.getLooks()[1]);
    EXPECT_EQ(scene.getCharacter(), scene.getLooks()[1]);
}

TEST(MenuSceneLoad, PicksTheSceneThatRandDrawsAndMissingMembersReadAsZero) {
    TempFolder folder;
    const std::filesystem::path file = folder.write("menuscenes.json", R"({"menuScenes": [
        {"camera": {"pos": {"x": 1}}}, {"camera": {"pos": {"x": 2}}}, {"camera": {"pos": {"x": 3}}}]})");
    // Seeding twice with the same value makes the scene's draw repeat the one taken here. This
    // holds only while the scene calls rand exactly once before choosing; an extra call ahead of
    // it would shift the sequence. A draw of 2 means the third scene, whose camera x is 3.
    std::srand(7);
    const int drawn = std::rand() % 3;
    std::srand(7);
    MenuScene scene;
    scene.load(file);
    // With no "terrain" member the tile size is zero, so nothing is subtracted and x stays as
    // written in the file.
    EXPECT_EQ(scene.getCameraCentre(), Ogre::Vector3(static_cast<float>(drawn + 1), 0, 0));
    EXPECT_EQ(scene.getLookAt(), Ogre::Vector3::ZERO);
    EXPECT_EQ(scene.getAnimation(), "");
    EXPECT_EQ(scene.getTerrainWidth(), 0);
}

struct BadFile {
    const char* label;
    const char* text; // null: no file at all
};

class MenuSceneBadFile : public ::testing::TestWithParam<BadFile> {};

// A file that cannot be opened, broken JSON and valid JSON of the wrong shape all end in the same
// exception, whose text holds the bare file name and not its folder.
TEST_P(MenuSceneBadFile, ThrowsCouldNotParse) {
    TempFolder folder;
    std::filesystem::path file = folder.path / "menuscenes.json";
    if (GetParam().text != nullptr) {
        file = folder.write("menuscenes.json", GetParam().text);
    }
    MenuScene scene;
    // Caught by hand because the message is compared too; an exception of another type passes this
    // handler and GoogleTest reports it as a failure.
    try {
        scene.load(file);
        FAIL() << "no exception";
    } catch (const QuorvelException& error) {
        EXPECT_STREQ(error.what(), "Could not parse menuscenes.json");
    }
}

// The last four are valid JSON, so the parser alone does not refuse them. An empty array has to be
// refused as well, since it leaves no scene to draw.
INSTANTIATE_TEST_SUITE_P(Files, MenuSceneBadFile,
                         ::testing::Values(BadFile{"Missing", nullptr}, BadFile{"Empty", ""},
                                           BadFile{"Malformed", "{\"menuScenes\": [ {"},
                                           BadFile{"RootArray", "[{}]"}, BadFile{"NoScenes", "{}"},
                                           BadFile{"EmptyScenes", "{\"menuScenes\": []}"},
                                           BadFile{"ScenesNotArray", "{\"menuScenes\": {\"a\": 1}}"}),
                         [](const ::testing::TestParamInfo<BadFile>& info) {
                             // GoogleTest builds the test name from the label, so labels must be
                             // unique and hold only letters, digits and underscores.
                             return std::string(info.param.label);
                         });

TEST(MenuSceneLoad, TheGamesOwnSceneFileLoads) {
    // Several seeds let the draw reach different scenes of the file, though they do not promise to
    // reach each one.
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        std::srand(seed);
        MenuScene scene;
        ASSERT_NO_THROW(
            scene.load(std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data/Menu/menuscenes.json"));
        // The camera circles near the middle of its tile and looks at a point other than itself.
        EXPECT_LT(scene.getCameraCentre().length(), 100.0f);
        // A look-at point on top of the camera would leave no direction to look in.
        EXPECT_GT(scene.getCameraCentre().distance(scene.getLookAt()), 1.0f);
    }
}

struct VectorCase {
    const char* label;
    const char* json;
    Ogre::Vector3 expected;
};

class JsonVector3Read : public ::testing::TestWithParam<VectorCase> {};

TEST_P(JsonVector3Read, ReadsNumbersAndZeroForTheRest) {
    // The temporary document lives until the end of the full expression, so the reference to its
    // "v" member is valid during the call.
    EXPECT_EQ(readJsonVector3(parse(GetParam().json)["v"]), GetParam().expected);
}

// A bad member costs only itself: the text "1" is not converted and reads as 0 while y keeps its
// 2, and 1e300, beyond a float's range of about 3.4e38, reads as 0 while z keeps its 4.
INSTANTIATE_TEST_SUITE_P(
    Values, JsonVector3Read,
    ::testing::Values(VectorCase{"Full", R"({"v": {"x": 1.5, "y": -2, "z": 3}})", {1.5f, -2, 3}},
                      VectorCase{"MissingMember", R"({"v": {"x": 1}})", {1, 0, 0}},
                      VectorCase{"Absent", R"({})", {0, 0, 0}},
                      VectorCase{"NotAnObject", R"({"v": [1, 2, 3]})", {0, 0, 0}},
                      VectorCase{"StringMember", R"({"v": {"x": "1", "y": 2}})", {0, 2, 0}},
                      VectorCase{"TooLargeForAFloat", R"({"v": {"x": 1e300, "z": 4}})", {0, 0, 4}}),
    [](const ::testing::TestParamInfo<VectorCase>& info) { return std::string(info.param.label); });

// The camera runs on its circle: x and y on the ellipse of the radii, z off the centre height
// only during the half turn where the sine is negative.
TEST(MenuSceneUpdate, CameraCirclesTheCentreAndMovesInHeightOnlyWhileTheSineIsNegative) {
    TempFolder folder;
    MenuScene scene;
    scene.load(folder.write("menuscenes.json", oneScene));
    const Ogre::Vector3 centre = scene.getCameraCentre();

    // Counted so that neither branch below can go unvisited: 80 x 0.2 = 16 radians is about 2.5
    // turns, and a half turn takes nearly 16 frames, so each half gets about 30 frames or more.
    int level = 0;
    int moved = 0;
    for (int frame = 0; frame < 80; ++frame) {
        const float before = MenuScene::getPanAngle();
        // Without a camera the scene still advances its angle and position. The angle grows by
        // 0.02 for each unit of time passed, so 10 gives the 0.2 checked below.
        scene.update(10.0f, nullptr);
        const float a = MenuScene::getPanAngle();
        ASSERT_NEAR(a - before, 0.2f, 1e-4f);
        const Ogre::Vector3 p = scene.getCameraPosition();
        EXPECT_NEAR(p.x, centre.x + 10.0f * std::cos(a), 1e-3f);
        EXPECT_NEAR(p.y, centre.y + 6.0f * std::sin(a), 1e-3f);
        if (std::sin(a) >= 0.0f) {
            EXPECT_FLOAT_EQ(p.z, centre.z) << a;
            ++level;
        } else {
            const float s = std::sin(a);
            // The square makes the offset a rise, never a dip: at a sine of -0.5 the camera is 3 x
            // 0.25 = 0.75 above the centre, at -1 the full 3, and it meets the level half without
            // a jump.
            EXPECT_NEAR(p.z, centre.z + 3.0f * s * s, 1e-3f) << a;
            EXPECT_NE(p.z, centre.z);
            ++moved;
        }
    }
    // Eighty steps of 0.2 make more than two turns: both halves were seen.
    EXPECT_GT(level, 20);
    EXPECT_GT(moved, 20);
}

TEST(MenuSceneUpdate, CameraLooksAtTheLookAtPointWithoutRoll) {
    HeadlessOgreScene engine;
    Ogre::Camera* camera = engine.sceneManager->createCamera("PlayerCam");
    Ogre::SceneNode* node = engine.sceneManager->getRootSceneNode()->createChildSceneNode();
    // The camera has to hang on a node, because it is the node's position that is compared with
    // the scene's.
    node->attachObject(camera);

    TempFolder folder;
    MenuScene scene;
    scene.load(folder.write("menuscenes.json", oneScene));
    for (int frame = 0; frame < 5; ++frame) {
        // Steps of 37 x 0.02 = 0.74 radians spread five frames over more than half a turn, so the
        // aim is checked from well separated places.
        scene.update(37.0f, camera);
        EXPECT_TRUE(node->getPosition().positionEquals(scene.getCameraPosition(), 1e-4f));
        const Ogre::Vector3 wanted = (scene.getLookAt() - scene.getCameraPosition()).normalisedCopy();
        EXPECT_TRUE(camera->getDerivedDirection().positionEquals(wanted, 1e-4f));
        // A level right vector rules out a tilt but would also fit a camera turned upside down;
        // the check on the up vector excludes that.
        EXPECT_NEAR(camera->getDerivedRight().z, 0.0f, 1e-4f);
        EXPECT_GT(camera->getDerivedUp().z, 0.0f);
    }
}

} // namespace
