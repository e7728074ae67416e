/*
 * Drives the menu state without a GUI and checks the connection info it fills in, the next state
 * it asks for, the saves it lists or deletes and the backdrop it loads. The base fixture turns the
 * program-wide save folder to a temporary one and collects message box lines, so that a refusal
 * can be read back as text. One ConnectInfo is shared by successive calls, so tests preset or
 * reset it where a left-over value could pass for a result. A second fixture moves the working
 * folder so that the scene file's relative path resolves inside the temporary folder.
 */
#include "game/window/MenuState.h"
#include "BrasswickPaths.h"
#include "app/settings/ConnectInfo.h"
#include "app/settings/UserFolders.h"
#include "persistence/Database.h"
#include "platform/window/MessageBox.h"
#include "render/Rendering.h"
#include "support/HeadlessOgreScene.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "terrain/MenuScene.h"

#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreSceneNode.h>

#include <chrono>
#include <cstdlib>
#include <set>

namespace fs = std::filesystem;

namespace {

// The menu state without a GUI, over a save folder of its own (the program-wide user paths
// point at it while the test runs).
class MenuStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The global paths are copied before the next line changes them, since TearDown puts this
        // copy back for whatever runs later in the process.
        savedPaths = userPaths();
        userPaths().saveFolder = folder.path / "Save";
        fs::create_directories(userPaths().saveFolder);
        setMessageBoxLogSink([this](const std::string& line) { boxes.push_back(line); });
    }
    void TearDown() override {
        // The sink's lambda holds this fixture's address, so it has to be removed before the
        // fixture and its list of boxes are destroyed.
        setMessageBoxLogSink({});
        userPaths() = savedPaths;
    }

    // Writes a one-byte file, enough for listing and deleting by name, and sets its modification
    // time to the given Unix seconds. Explicit times make the order of the list independent of how
    // fast the files are written. The conversion is needed because the file clock may count from
    // another epoch than the system clock.
    fs::path makeSave(const std::string& name, int64_t seconds) {
        const fs::path path = folder.write("Save/" + name, "x");
        fs::last_write_time(
            path, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
        return path;
    }

    // Fills the limits with consecutive numbers, so limits(100) begins 100, 101, 102. As each
    // value differs, two limits stored in each other's field would show up.
    static MenuState::WorldLimits limits(int32_t first) {
        MenuState::WorldLimits values{};
        for (size_t i = 0; i < values.size(); ++i) {
            values[i] = first + static_cast<int32_t>(i);
        }
        return values;
    }

    TempFolder folder;
    UserPaths savedPaths;
    std::vector<std::string> boxes;
    ConnectInfo info;
    // Declared after info because it is given that object's address; members are destroyed in
    // reverse order, so info also outlives it.
    MenuState state{&info, nullptr};
};

TEST_F(MenuStateTest, NewGameHostsANewWorldInTheSaveFolderWithItsLimits) {
    // A join before: the new world is hosted by this process (Steam id 0), not the friend.
    state.joinGame(76561198000000001ull);
    EXPECT_EQ(state.nextStateIndex(), GameStateIndex::Play);
    EXPECT_FALSE(info.isHost);
    EXPECT_EQ(info.connectSteamId, 76561198000000001ull);
    EXPECT_EQ(info.worldSettings.flags, -1);
    // Leaving puts the next state back to 0, so the Play expected after newGame cannot be a
    // remnant of the join.
    state.leave();
    EXPECT_EQ(state.nextStateIndex(), 0);

    // The two escaped bytes are the UTF-8 form of one non-ASCII letter, so the name also checks
    // that such text reaches the save path unchanged.
    state.newGame("W\xC3\xB6rld 2.db", true, limits(100));
    EXPECT_EQ(state.nextStateIndex(), GameStateIndex::Play);
    EXPECT_TRUE(info.isHost);
    EXPECT_TRUE(info.newWorld);
    EXPECT_EQ(info.connectSteamId, 0u);
    const WorldSettings& settings = info.worldSettings;
    EXPECT_EQ(settings.flags, WorldSettings::flatTerrainFlag);
    EXPECT_EQ(settings.savePath, userPaths().saveFolder / "W\xC3\xB6rld 2.db");
    // Listed in the index order of the limits: players is index 0 and must hold 100, allobjects is
    // index 9 and must hold 109. Reordering either side breaks the match.
    const int32_t stored[] = {settings.players,         settings.thrusters,   settings.gasengines,
                              settings.electricengines, settings.controllers, settings.seats,
                              settings.suspensions,     settings.bearings,    settings.bearingsperobject,
                              settings.allobjects};
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(stored[i], 100 + static_cast<int32_t>(i)) << i;
    }

    state.leave();
    state.newGame("Generated.db", false, limits(-1));
    EXPECT_EQ(info.worldSettings.flags, 0);
}

TEST_F(MenuStateTest, LoadGameHostsTheSaveWithStoredLimits) {
    // Preset to true so that the false expected below proves that loadGame clears it.
    info.newWorld = true;
    state.loadGame("Old world.db");
    EXPECT_EQ(state.nextStateIndex(), GameStateIndex::Play);
    EXPECT_TRUE(info.isHost);
    EXPECT_FALSE(info.newWorld);
    EXPECT_EQ(info.worldSettings.flags, 0);
    EXPECT_EQ(info.worldSettings.savePath, userPaths().saveFolder / "Old world.db");
    EXPECT_EQ(info.worldSettings.players, -1);
    EXPECT_EQ(info.worldSettings.allobjects, -1);
}

// rand() reaches 2^31 - 1 here: each half of the seed is kept in 0..32767 so the sum never
// overflows, and both halves still vary.
TEST_F(MenuStateTest, SeedStaysInTheRangeOfTwoFifteenBitHalves) {
    std::set<int32_t> high;
    std::set<int32_t> low;
    for (unsigned seed = 1; seed <= 64; ++seed) {
        // Fixed seeds make the 64 rounds repeatable from run to run.
        std::srand(seed);
        state.newGame("world.db", false, limits(-1));
        const int32_t value = info.worldSettings.seed;
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767 * 32767 + 32767);
        // Splits a seed of the form a * 32767 + b back into its parts. When b is 32767 it carries
        // over: a = 2 gives 98301, which splits into 3 and 0. Such a carry does no harm here, as
        // the sets only measure how much the parts vary.
        high.insert(value / 32767);
        low.insert(value % 32767);
        state.leave();
    }
    // Repeats among the 64 rounds are tolerated, but a half that stays constant would leave a
    // single entry and fail.
    EXPECT_GT(high.size(), 32u);
    EXPECT_GT(low.size(), 32u);
}

TEST_F(MenuStateTest, ARefusedWorldNameStartsNothingAndTellsThePlayer) {
    for (const char* fileName :
         {"../escape.db", "a/b.db", ".db", "..db", " lead.db", "nodb", "bad|name.db"}) {
        boxes.clear();
        // Starts each name from a blank info, so the host flag and save path checked below can
        // only have been set by this round's two calls.
        info = ConnectInfo{};
        state.newGame(fileName, false, limits(-1));
        state.loadGame(fileName);
        EXPECT_EQ(state.nextStateIndex(), 0) << fileName;
        EXPECT_FALSE(info.isHost) << fileName;
        EXPECT_TRUE(info.worldSettings.savePath.empty()) << fileName;
        // One box from newGame and one from loadGame. This is an ASSERT because the lines below
        // index into the list.
        ASSERT_EQ(boxes.size(), 2u) << fileName;
        EXPECT_NE(boxes[0].find("Error Message: "), std::string::npos);
        EXPECT_NE(boxes[0].find("cannot be a world's name"), std::string::npos);
    }
}

TEST_F(MenuStateTest, SaveListIsRefreshedAndDeleteRemovesOnlyTheListedSave) {
    makeSave("old.db", 1'400'000'000);
    const fs::path newer = makeSave("newer.db", 1'500'000'000);
    // Has the latest time of the three, so it would head the list if files without the .db ending
    // were let in.
    makeSave("notes.txt", 1'600'000'000);
    // The list is filled by a refresh, not by asking for it, so files already on disk do not show
    // yet.
    EXPECT_TRUE(state.getSaves().empty());
    state.refreshSaveList();
    ASSERT_EQ(state.getSaves().size(), 2u);
    EXPECT_EQ(state.getSaves()[0].name, "newer");

    // Not listed (case differs, or the extension is given): nothing goes.
    state.deleteSave("NEWER");
    state.deleteSave("newer.db");
    EXPECT_TRUE(fs::exists(newer));
    EXPECT_EQ(state.getSaves().size(), 2u);

    // A save made since the last listing appears with the refresh after a deletion.
    makeSave("fresh.db", 1'450'000'000);
    // The time of fresh.db lies between the other two, so with newer.db gone the newest-first
    // order is fresh, then old.
    state.deleteSave("newer");
    EXPECT_FALSE(fs::exists(newer));
    ASSERT_EQ(state.getSaves().size(), 2u);
    EXPECT_EQ(state.getSaves()[0].name, "fresh");
    EXPECT_EQ(state.getSaves()[1].name, "old");

    // With the folder itself gone, a refresh must empty the list instead of keeping the old
    // entries.
    fs::remove_all(userPaths().saveFolder);
    state.refreshSaveList();
    EXPECT_TRUE(state.getSaves().empty());
}

// A world is deleted with the files the save library keeps beside it (a crash's journal would
// otherwise be rolled into a new world of that name); a world being hosted is not deleted.
TEST_F(MenuStateTest, DeleteTakesTheWorldsJournalAlongAndRefusesAHostedWorld) {
    const fs::path crashed = makeSave("crashed.db", 1'400'000'000);
    const fs::path journal = folder.write("Save/crashed.db-journal", "its journal");
    const fs::path converting = folder.write("Save/crashed.db.upgrading", "half a conversion");
    // Shares the beginning "crashed" with the deleted world, so removing files by that prefix
    // alone would wrongly take it too.
    const fs::path other = folder.write("Save/crashed2.db-journal", "another world's journal");
    const fs::path hosted = userPaths().saveFolder / "hosted.db";
    Database host;
    int32_t version = 0;
    // Opens a real database and keeps it open, which is what makes this world count as hosted
    // until host.close() below.
    ASSERT_TRUE(host.open(hosted, version));
    state.refreshSaveList();
    // Two worlds, although the folder holds five files: the journals and the half conversion are
    // not listed as saves.
    ASSERT_EQ(state.getSaves().size(), 2u);

    state.deleteSave("crashed");
    EXPECT_FALSE(fs::exists(crashed));
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_FALSE(fs::exists(converting));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(boxes.empty());

    state.deleteSave("hosted");
    EXPECT_TRUE(fs::is_regular_file(hosted));
    ASSERT_EQ(state.getSaves().size(), 1u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("\"hosted\" was not deleted: it is being hosted right now"), std::string::npos)
        << boxes[0];
    EXPECT_EQ(host.queryInt("SELECT savegameversion FROM Game"), 11) << "the host's world is untouched";

    // With the host closed, the very same request goes through, so the refusal depended on the
    // open database and not on the name.
    host.close();
    state.deleteSave("hosted");
    EXPECT_FALSE(fs::exists(hosted));
    EXPECT_TRUE(state.getSaves().empty());
}

// The load steps without a GUI, run where the program runs (menuscenes.json at
// ../Data/Menu from the working folder).
class MenuStateLoadTest : public MenuStateTest {
protected:
    void SetUp() override {
        MenuStateTest::SetUp();
        oldCwd = fs::current_path();
        fs::create_directories(folder.path / "Bin");
        // Bin has to exist before it can be entered; from there ../Data leads to the temporary
        // folder's own Data.
        fs::current_path(folder.path / "Bin");
    }
    void TearDown() override {
        // The process steps out of the temporary folder before the fixture that owns it is
        // destroyed.
        fs::current_path(oldCwd);
        MenuStateTest::TearDown();
    }

    fs::path oldCwd;
};

TEST_F(MenuStateLoadTest, ABadSceneFileLeavesTheMenuWithoutBackdropAndSaysWhy) {
    // The JSON breaks off inside the array, so the file is found but cannot be parsed.
    folder.write("Data/Menu/menuscenes.json", "{\"menuScenes\": [");
    LogCapture log;
    float progress = 0.0f;
    EXPECT_EQ(state.loadStep(progress), LoadStepResult::Continue);
    EXPECT_FLOAT_EQ(progress, 0.8f);
    EXPECT_EQ(state.getMenuScene(), nullptr);
    EXPECT_TRUE(log.contains("Could not parse menuscenes.json")) << log.all();

    EXPECT_EQ(state.loadStep(progress), LoadStepResult::Done);
    EXPECT_FLOAT_EQ(progress, 1.0f);
    // A further call after the last step must keep answering Done.
    EXPECT_EQ(state.loadStep(progress), LoadStepResult::Done);
    // No expectations follow: these calls have to get through a whole visit with no menu scene
    // present.
    state.enter();
    state.update(0.016f);
    state.preRender(0.016f);
    state.leave();
}

TEST_F(MenuStateLoadTest, StepsBuildTheBackdropThenFilmItAtFortyFiveDegreesUntilLeft) {
    fs::create_directories(folder.path / "Data/Menu");
    fs::copy_file(fs::path(BRASSWICK_SOURCE_DIR) / "data/Menu/menuscenes.json",
                  folder.path / "Data/Menu/menuscenes.json");
    HeadlessOgreScene engine;
    Ogre::Camera* camera = engine.sceneManager->createCamera("PlayerCam");
    Ogre::SceneNode* node = engine.sceneManager->getRootSceneNode()->createChildSceneNode();
    node->attachObject(camera);
    // Set before the rendering is initialised; this is the angle expected back at the end of each
    // round.
    camera->setFOVy(Ogre::Degree(65.0f));
    Rendering rendering(engine.sceneManager);
    rendering.init(nullptr, camera);
    state.setCamera(camera);

    // The second round shows that leave() also rewinds the load steps: without that, the first
    // loadStep would answer Done instead of Continue at 0.8.
    for (int round = 0; round < 2; ++round) {
        float progress = 0.0f;
        EXPECT_EQ(state.loadStep(progress), LoadStepResult::Continue);
        EXPECT_FLOAT_EQ(progress, 0.8f);
        ASSERT_NE(state.getMenuScene(), nullptr);
        EXPECT_EQ(MenuScene::getInstance(), state.getMenuScene());
        EXPECT_EQ(state.loadStep(progress), LoadStepResult::Done);
        EXPECT_FLOAT_EQ(camera->getFOVy().valueDegrees(), 45.0f);

        state.enter();
        EXPECT_TRUE(rendering.areCompositorsEnabled());
        state.update(1.0f);
        // The camera hangs on a scene node, so the scene's camera position is looked for on the
        // node.
        EXPECT_TRUE(node->getPosition().positionEquals(state.getMenuScene()->getCameraPosition()));

        state.leave();
        EXPECT_EQ(state.getMenuScene(), nullptr);
        EXPECT_EQ(MenuScene::getInstance(), nullptr);
        EXPECT_EQ(rendering.getFovOverride(), 0.0f);
        EXPECT_FALSE(rendering.areCompositorsEnabled());
        // The game's settings give the camera back its own field of view.
        rendering.applySettings();
        EXPECT_FLOAT_EQ(camera->getFOVy().valueDegrees(), 65.0f);
    }
}

} // namespace
