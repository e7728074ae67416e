// The play state without a window, loaded and run as the application does it: a host alone
// (its own client joins its own server), a client joining a host in another process, and the
// loads that fail, each ending with a message and releasing exactly what it had made.
#include "PlayStateDriver.h"
#include "PlayStateHostProcess.h"

#include "game/world/World.h"
#include "audio/AudioManager.h"
#include "audio/CollisionAudio.h"
#include "character/CharacterGraphics.h"
#include "character/Player2.h"
#include "gui/GuiManager.h"
#include "net/NetObjManager.h"
#include "net/NetworkClient.h"
#include "net/host/ListenServer.h"
#include "objects/client/GameObjectManager.h"
#include "objects/physics/CollisionSoundRing.h"
#include "objects/physics/Physics.h"
#include "objects/physics/PhysicsBase.h"
#include "persistence/Database.h"
#include "persistence/DatabaseManager.h"
#include "persistence/WorldLock.h"
#include "support/TempFolder.h"
#include "tools/Visualization.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using Steps = std::vector<float>;

const Steps HostSteps = {0.05f, 0.1f,  0.15f, 0.2f,  0.25f, 0.3f,  0.35f,
                         0.4f,  0.45f, 0.5f,  0.85f, 0.9f,  0.95f, 1.0f};
const Steps ClientSteps = {0.1f, 0.15f, 0.25f, 0.3f, 0.35f, 0.4f, 0.45f, 0.5f, 0.85f, 0.9f, 0.95f, 1.0f};

// The steps of a load, in order. Waiting for the world description and for the join may take
// several frames, or none when the answer is already there.
::testing::AssertionResult loadedThrough(const Steps& progress, const Steps& expected) {
    Steps steps = distinctSteps(progress);
    Steps required;
    for (const float value : expected) {
        if (value != 0.3f && value != 0.95f) {
            required.push_back(value);
        }
    }
    Steps withoutWaits;
    for (const float value : steps) {
        if (value != 0.3f && value != 0.95f) {
            withoutWaits.push_back(value);
        }
    }
    auto print = [](const Steps& values) {
        std::string text;
        for (const float value : values) {
            text += std::to_string(value).substr(0, 4) + " ";
        }
        return text;
    };
    if (withoutWaits != required) {
        return ::testing::AssertionFailure() << "steps " << print(steps) << "expected " << print(expected);
    }
    for (const float value : steps) {
        if (std::find(expected.begin(), expected.end(), value) == expected.end()) {
            return ::testing::AssertionFailure() << "unexpected step in " << print(steps);
        }
    }
    return ::testing::AssertionSuccess();
}

std::optional<std::string> fileText(const std::filesystem::path& file) {
    if (file.empty() || !std::filesystem::is_regular_file(file)) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Nothing of a running game is left in the process.
void expectNothingLeft() {
    EXPECT_EQ(World::getInstance(), nullptr);
    EXPECT_EQ(GameObjectManager::getInstance(), nullptr);
    EXPECT_EQ(PhysicsBase::getInstance(), nullptr);
    EXPECT_EQ(NetObjManager::getInstance(), nullptr);
    EXPECT_EQ(GuiManager::getInstance(), nullptr);
    EXPECT_EQ(Visualization::getInstance(), nullptr);
    EXPECT_EQ(CollisionSoundRing::getInstance(), nullptr);
    ASSERT_NE(AudioManager::getInstance(), nullptr);
    EXPECT_EQ(AudioManager::getInstance()->getCollisionAudio(), nullptr);
}

class PlayStateTest : public ::testing::Test {
protected:
    TempFolder folder;
    PlayStateDriver driver;
};

TEST_F(PlayStateTest, AHostLoadsThroughEveryStepPlaysAndLeavesInReverseOrder) {
    ConnectInfo& info = driver.connectInfo;
    info.isHost = true;
    info.newWorld = true;
    info.port = freeLoopbackUdpPort();
    info.worldSettings.flags = 0;
    info.worldSettings.seed = 77;
    info.worldSettings.players = 4;
    info.worldSettings.savePath = folder.path / "World.db";
    {
        PlayState state(&info, driver.sceneManager());
        Steps progress;
        ASSERT_EQ(driver.load(state, progress), LoadStepResult::Done) << state.getErrorText();
        EXPECT_TRUE(loadedThrough(progress, HostSteps));
        EXPECT_EQ(info.worldSettings.flags, 0) << "the world description from the own server";
        EXPECT_EQ(info.worldSettings.seed, 77);
        EXPECT_EQ(info.worldSettings.savePath, folder.path / "World.db");
        ASSERT_NE(AudioManager::getInstance()->getCollisionAudio(), nullptr);
        // The loading state keeps asking while its start picture is held: done, nothing redone.
        const CollisionAudio* collisionAudio = AudioManager::getInstance()->getCollisionAudio();
        float stillDone = 0.0f;
        EXPECT_EQ(state.loadStep(stillDone), LoadStepResult::Done);
        EXPECT_EQ(stillDone, 1.0f);
        EXPECT_EQ(AudioManager::getInstance()->getCollisionAudio(), collisionAudio);
        ASSERT_TRUE(state.getWorld()->getTerrain());
        EXPECT_TRUE(driver.sceneManager()->hasLight("MainLight")) << "the world's environment";
        EXPECT_TRUE(driver.sceneManager()->hasEntity("SkyDome"));

        state.enter();
        ASSERT_TRUE(state.getGuiManager());
        EXPECT_TRUE(state.getGuiManager()->isWelcomeVisible()) << "a new world";
        ASSERT_FALSE(state.getGuiManager()->getChatGui().getLog().getRecent().empty());
        EXPECT_EQ(state.getGuiManager()->getChatGui().getLog().getRecent().back(), PlayState::WelcomeText);

        // The host's own player gets a character from its own server, and the world steps.
        std::shared_ptr<World> world = state.getWorld();
        ASSERT_TRUE(
            driver.runUntil(state, [&] { return world->getGameObjects()->getLocalCharacter() != nullptr; }));
        // The own character's visual goes to the local player.
        const std::shared_ptr<CharacterGraphics> own = world->getPlayer()->getCharacterGraphics();
        ASSERT_TRUE(own);
        EXPECT_EQ(own->getCharacter(), world->getGameObjects()->getLocalCharacter());
        const int32_t steps = world->getPhysics()->getStepCount();
        for (int i = 0; i < 10; ++i) {
            driver.frame(state);
        }
        EXPECT_GT(world->getPhysics()->getStepCount(), steps);
        EXPECT_EQ(state.nextStateIndex(), 0);
        world.reset();

        state.leave();
        EXPECT_FALSE(state.getWorld());
        EXPECT_FALSE(state.getClient());
        EXPECT_FALSE(state.getServer());
        expectNothingLeft();
        EXPECT_FALSE(driver.sceneManager()->hasLight("MainLight"));
        EXPECT_FALSE(driver.sceneManager()->hasEntity("SkyDome"));
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.path / "World.db"));

    // The saved world loads again: its settings come from the file, yet the load still waits
    // for the own server's world description; a loaded world shows no welcome.
    info.newWorld = false;
    info.worldSettings = WorldSettings{};
    info.worldSettings.savePath = folder.path / "World.db";
    info.port = freeLoopbackUdpPort();
    PlayState again(&info, driver.sceneManager());
    Steps progress;
    ASSERT_EQ(driver.load(again, progress), LoadStepResult::Done) << again.getErrorText();
    EXPECT_TRUE(loadedThrough(progress, HostSteps));
    EXPECT_EQ(info.worldSettings.seed, 77);
    EXPECT_EQ(info.worldSettings.players, 4);
    again.enter();
    EXPECT_FALSE(again.getGuiManager()->isWelcomeVisible());
    again.leave();
    expectNothingLeft();
}

// A saved object the game cannot load is named to the player when the world opens.
TEST_F(PlayStateTest, AHostIsToldOfSavedObjectsThatCouldNotBeLoaded) {
    ConnectInfo& info = driver.connectInfo;
    info.isHost = true;
    info.port = freeLoopbackUdpPort();
    info.worldSettings.savePath = folder.path / "World.db";
    {
        Database file;
        int32_t version = 0;
        file.open(info.worldSettings.savePath, version);
        EXPECT_TRUE(file.execute("INSERT INTO RigidBody (id, data) VALUES (7, X'000101')"));
    }
    Database::shutdownLibrary();
    PlayState state(&info, driver.sceneManager());
    Steps progress;
    ASSERT_EQ(driver.load(state, progress), LoadStepResult::Done) << state.getErrorText();
    state.enter();
    const auto& lines = state.getGuiManager()->getChatGui().getLog().getLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "1 saved object of this world could not be loaded (parts this game does not "
                            "know, or damaged records). It is kept in the world file as saved.");
    state.leave();
    expectNothingLeft();
}

TEST_F(PlayStateTest, AClientJoinsAHostInAnotherProcessAndSeesItsCreation) {
    const std::string port = freeLoopbackUdpPort();
    HostProcess host(folder.path / "Hosted.db", port);
    ASSERT_EQ(host.lineStartingWith({"listening", "failed"}, 240s), std::optional<std::string>("listening"));

    ConnectInfo& info = driver.connectInfo;
    info.isHost = false;
    info.connectAddress = "127.0.0.1";
    info.port = port;
    {
        PlayState state(&info, driver.sceneManager());
        Steps progress;
        ASSERT_EQ(driver.load(state, progress), LoadStepResult::Done) << state.getErrorText();
        EXPECT_TRUE(loadedThrough(progress, ClientSteps));
        EXPECT_EQ(info.worldSettings.flags, 0);
        EXPECT_EQ(info.worldSettings.seed, 77);
        state.enter();
        EXPECT_FALSE(state.getGuiManager()->isWelcomeVisible()) << "a joined world";

        // The host makes a one-block creation once this player's character is there; it
        // appears in this client's object manager with its part.
        std::optional<std::string> created;
        std::shared_ptr<World> world = state.getWorld();
        ASSERT_TRUE(driver.runUntil(
            state,
            [&] {
                if (!created) {
                    created = host.lineStartingWith({"created"}, 0ms);
                }
                return created && !world->getGameObjects()->getBodies().empty();
            },
            60s));
        ASSERT_EQ(created->rfind("created ", 0), 0u) << *created;
        const int32_t bodyId = std::stoi(created->substr(8));
        const auto body = world->getGameObjects()->getBody(bodyId);
        ASSERT_TRUE(body);
        EXPECT_EQ(world->getGameObjects()->getChildShapes().size(), 1u);
        EXPECT_TRUE(world->getGameObjects()->getLocalCharacter());
        EXPECT_EQ(world->getGameObjects()->getCharacters().size(), 2u);
        world.reset();

        state.leave();
        expectNothingLeft();
    }
    host.closeInput();
    EXPECT_EQ(host.waitForExit(60s), 0);
}

// The disk fills up while a host plays (its files cannot grow: a file-size limit in the host's
// process): its player is told while writes fail and again when they work, leaving with
// changes not written says so, and the world loads again with every change that was written,
// up to the last write that worked, and nothing of the ones that were not.
TEST_F(PlayStateTest, AHostWhoseDiskFillsUpIsToldAndKeepsWhatWasWritten) {
    const std::filesystem::path save = folder.path / "World.db";
    HostProcess host(save, freeLoopbackUdpPort(), "full-disk");
    ASSERT_EQ(host.lineStartingWith({"listening", "failed"}, 240s), std::optional<std::string>("listening"));
    const auto next = [&] {
        return host.lineStartingWith({"saved", "alert", "left", "stuck"}, 120s).value_or("nothing came");
    };
    // "<word> <first id> <last id>": the ids.
    const auto ids = [](const std::string& line) {
        std::istringstream in(line.substr(line.find_first_of("0123456789")));
        std::pair<int32_t, int32_t> range{-1, -1};
        in >> range.first >> range.second;
        return range;
    };
    const std::string saved = next();
    ASSERT_EQ(saved.rfind("saved ", 0), 0u) << saved;
    const std::string alert = next();
    EXPECT_EQ(
        alert.rfind("alert The world cannot be saved (the file could not be written). Changes since ", 0), 0u)
        << alert;
    EXPECT_NE(alert.find(" are not in the world file yet; the game keeps trying."), std::string::npos)
        << alert;
    EXPECT_EQ(next(), "alert held 1") << "the alert stays up while writes fail";
    const std::string savedAgain = next();
    ASSERT_EQ(savedAgain.rfind("saved again ", 0), 0u) << savedAgain;
    EXPECT_EQ(next(), "alert again");
    host.closeInput();
    const std::string left = next();
    EXPECT_EQ(
        left.rfind("left The latest changes to the world \"World.db\" could not be written to its file. The "
                   "world file keeps everything up to its last successful save, at ",
                   0),
        0u)
        << left;
    EXPECT_EQ(host.waitForExit(60s), 0);

    const auto [first, last] = ids(saved);
    const auto [againFirst, againLast] = ids(savedAgain);
    ASSERT_EQ(againFirst, last + 1);
    ConnectInfo& info = driver.connectInfo;
    info.isHost = true;
    info.port = freeLoopbackUdpPort();
    info.worldSettings.savePath = save;
    PlayState state(&info, driver.sceneManager());
    Steps progress;
    ASSERT_EQ(driver.load(state, progress), LoadStepResult::Done) << state.getErrorText();
    const auto& bodies = state.getWorld()->getGameObjects()->getBodies();
    ASSERT_EQ(bodies.size(), size_t(againLast - first + 1)) << "the two rows that were written, no more";
    EXPECT_EQ(bodies.begin()->first, first);
    EXPECT_EQ(bodies.rbegin()->first, againLast);
    EXPECT_EQ(state.getWorld()->getGameObjects()->getChildShapes().size(), bodies.size());
    EXPECT_EQ(state.getServer()->getDatabaseManager()->getNotLoadedCount(), 0u);
    state.leave();
    expectNothingLeft();
}

struct FailureCase {
    const char* name;
    bool host;
    // Prepares the case in the folder; returns what the player must read.
    std::function<std::string(ConnectInfo&, const TempFolder&, int& blocker)> prepare;
};

// Each failed load ends with its message and leaves nothing behind; a save that cannot be
// opened is left as it was.
class PlayStateFailure : public PlayStateTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PlayStateFailure, EndsTheLoadWithItsMessageAndReleasesWhatItMade) {
    int blocker = -1;
    ConnectInfo& info = driver.connectInfo;
    const std::string expected = GetParam().prepare(info, folder, blocker);
    const std::optional<std::string> saveBefore = fileText(info.worldSettings.savePath);
    {
        PlayState state(&info, driver.sceneManager());
        Steps progress;
        EXPECT_EQ(driver.load(state, progress, 60s), LoadStepResult::Failed);
        EXPECT_NE(state.getErrorText().find(expected), std::string::npos) << state.getErrorText();
        state.leave();
        expectNothingLeft();
    }
    if (blocker >= 0) {
        ::close(blocker);
    }
    if (saveBefore) {
        EXPECT_EQ(fileText(info.worldSettings.savePath), saveBefore) << "the player's file is left as it was";
    } else if (info.isHost && !info.newWorld) {
        EXPECT_FALSE(std::filesystem::exists(info.worldSettings.savePath)) << "no world is made by a load";
    }
}

const std::string GarbageSave = "this is not a world file, but the player's own text\n";

// A world picked from the load screen, then deleted by another program.
std::string loadVanishedSave(ConnectInfo& info, const TempFolder& folder, int&) {
    info.isHost = true;
    info.newWorld = false;
    info.port = freeLoopbackUdpPort();
    info.worldSettings.savePath = folder.path / "Gone.db";
    return "The world \"Gone.db\" could not be opened: its file is no longer there";
}

// A world that another copy of the game hosts: `blocker` holds its lock as hosting does.
std::string loadSaveHostedElsewhere(ConnectInfo& info, const TempFolder& folder, int& blocker) {
    info.isHost = true;
    info.newWorld = false;
    info.port = freeLoopbackUdpPort();
    info.worldSettings.savePath = folder.path / "Shared.db";
    {
        Database made;
        int32_t version = 0;
        made.open(info.worldSettings.savePath, version);
    }
    blocker = ::open(WorldLock::lockPathFor(info.worldSettings.savePath).c_str(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_EQ(::flock(blocker, LOCK_EX | LOCK_NB), 0);
    return "The world \"Shared.db\" could not be opened: it is being hosted by another copy of the game";
}

// A world copied in under a name that the file system takes, but not with its journal's
// "-journal" after it: nothing of the session could be saved.
std::string loadUnwritableSave(ConnectInfo& info, const TempFolder& folder, int&) {
    info.isHost = true;
    info.newWorld = false;
    info.port = freeLoopbackUdpPort();
    const std::string name = std::string(245, 'W') + ".db";
    {
        Database made;
        int32_t version = 0;
        made.open(folder.path / "Short.db", version);
    }
    Database::shutdownLibrary();
    std::filesystem::rename(folder.path / "Short.db", folder.path / name);
    info.worldSettings.savePath = folder.path / name;
    return "The world \"" + name +
           "\" could not be opened: the game cannot write to it (File name too long).";
}

INSTANTIATE_TEST_SUITE_P(
    Loads, PlayStateFailure,
    ::testing::Values(FailureCase{"NobodyAnswers", false,
                                  [](ConnectInfo& info, const TempFolder&, int& blocker) {
                                      // A socket that holds the port (so that no other peer gets it) and
                                      // never answers.
                                      info.connectAddress = "127.0.0.1";
                                      info.port = std::to_string(bindUdpPort(blocker, INADDR_LOOPBACK));
                                      return std::string("Could not connect to the host.");
                                  }},
                      FailureCase{"PortIsNotANumber", false,
                                  [](ConnectInfo& info, const TempFolder&, int&) {
                                      info.connectAddress = "127.0.0.1";
                                      info.port = "twenty";
                                      return std::string(
                                          "Could not connect to the host (127.0.0.1 port twenty).");
                                  }},
                      FailureCase{"PortInUse", true,
                                  [](ConnectInfo& info, const TempFolder& folder, int& blocker) {
                                      info.isHost = true;
                                      info.newWorld = true;
                                      info.port = std::to_string(bindUdpPort(blocker, INADDR_ANY));
                                      info.worldSettings.flags = 0;
                                      info.worldSettings.savePath = folder.path / "World.db";
                                      return "The server could not listen on port " + info.port;
                                  }},
                      FailureCase{"SaveIsNotAWorld", true,
                                  [](ConnectInfo& info, const TempFolder& folder, int&) {
                                      info.isHost = true;
                                      info.port = freeLoopbackUdpPort();
                                      info.worldSettings.savePath = folder.write("Broken.db", GarbageSave);
                                      return std::string("Broken.db");
                                  }},
                      FailureCase{"SaveHasVanished", true, loadVanishedSave},
                      FailureCase{"SaveIsHostedByAnotherGame", true, loadSaveHostedElsewhere},
                      FailureCase{"SaveCannotBeWritten", true, loadUnwritableSave}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// The world settings of the save: a new world whose settings row cannot be written does not
// start (its seed would not be the one the next load builds terrain from) and its file goes
// again; a world whose settings cannot be read does not wait for a description that never
// comes, and its file stays as the player had it.
struct SettingsCase {
    const char* name;
    std::function<void(ConnectInfo&, const TempFolder&)> prepare;
    const char* expected;
    bool fileRemains;
};

class PlayStateSettingsFailure : public PlayStateTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(PlayStateSettingsFailure, EndsTheLoadWithItsMessage) {
    ConnectInfo& info = driver.connectInfo;
    info.isHost = true;
    info.port = freeLoopbackUdpPort();
    info.worldSettings.savePath = folder.path / "World.db";
    GetParam().prepare(info, folder);
    {
        PlayState state(&info, driver.sceneManager());
        Steps progress;
        EXPECT_EQ(driver.load(state, progress, 60s), LoadStepResult::Failed);
        EXPECT_NE(state.getErrorText().find(GetParam().expected), std::string::npos) << state.getErrorText();
        state.leave();
        expectNothingLeft();
    }
    EXPECT_EQ(std::filesystem::exists(info.worldSettings.savePath), GetParam().fileRemains);
    if (GetParam().fileRemains) {
        Database file;
        int32_t version = 0;
        ASSERT_FALSE(file.open(info.worldSettings.savePath, version));
        EXPECT_EQ(file.queryInt("SELECT COUNT(*) FROM GameSettings"), 0)
            << "nothing was written in its place";
        file.close();
        Database::shutdownLibrary();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loads, PlayStateSettingsFailure,
    ::testing::Values(SettingsCase{"NewWorldCannotWriteThem",
                                   [](ConnectInfo& info, const TempFolder& folder) {
                                       // The file's journal leads nowhere: the new file is made and read, but
                                       // nothing can be written to it.
                                       info.newWorld = true;
                                       info.worldSettings.flags = 0;
                                       info.worldSettings.seed = 77;
                                       std::filesystem::create_symlink(folder.path / "missing" / "journal",
                                                                       folder.path / "World.db-journal");
                                   },
                                   "\"World.db\" could not be created: its settings could not be written",
                                   false},
                      SettingsCase{"SavedWorldHasNoSettingsRow",
                                   [](ConnectInfo& info, const TempFolder&) {
                                       {
                                           Database file;
                                           int32_t version = 0;
                                           file.open(info.worldSettings.savePath, version);
                                           EXPECT_TRUE(file.execute("DELETE FROM GameSettings"));
                                       }
                                       Database::shutdownLibrary();
                                   },
                                   "\"World.db\" could not be loaded: its settings could not be read", true}),
    [](const ::testing::TestParamInfo<SettingsCase>& param) { return std::string(param.param.name); });

} // namespace
