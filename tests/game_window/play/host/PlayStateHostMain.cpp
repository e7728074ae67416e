// A host for the play state's tests, in a process of its own: a host play state (in-process
// server, save file, World) made by the same class the game uses, driven like the application
// drives it. Started as `play_state_host <save file> <port>`; it prints "listening" once the
// game has loaded, and "created <body id>" after it made a one-block creation when another
// player's character joined. It leaves the game in order and ends when its standard input
// closes, or on its own after its time is up. A load that fails prints "failed <message>".
//
// Started as `play_state_host <save file> <port> full-disk` it plays on a disk that fills up:
// its files cannot grow past the world file's size while it builds (a file-size limit, the
// signal ignored, so writes fail as on a full disk), then they can again, then they cannot. It
// prints what its player sees and what was saved (see runFullDisk), and after leaving the game
// "left <the message shown after leaving>".

#include "PlayStateDriver.h"

#include "game/world/World.h"
#include "gui/GuiManager.h"
#include "net/host/ListenServer.h"
#include "objects/client/GameObjectManager.h"
#include "objects/database/ItemUuid.h"
#include "objects/model/ChildShape.h"
#include "objects/model/RigidBody.h"
#include "objects/shapes/BoxShape.h"
#include "persistence/DatabaseManager.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr auto Lifetime = std::chrono::minutes(3);
constexpr ItemUuid WoodBlock = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");

bool inputClosed() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 0) <= 0) {
        return false;
    }
    char buffer[64];
    return ::read(STDIN_FILENO, buffer, sizeof buffer) <= 0;
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// `count` static one-block bodies in a row, far from the start position; says "<first id>
// <last id>".
std::string buildRow(GameObjectManager& objects, float y, int count) {
    std::string ids;
    for (int i = 0; i < count; ++i) {
        auto body = objects.createStaticBody(
            btTransform(btQuaternion::getIdentity(), btVector3(-200.0f + 3.0f * float(i), y, 10.0f)));
        auto part = objects.createChildShape(
            Vec3i{0, 0, 0}, Vec3i{1, 0, 0}, Vec3i{0, 0, 1},
            ShapeManager::getInstance()->createBoxShape(WoodBlock, 0x8f5a2bff, Vec3i{2, 2, 2}));
        objects.attachChildShape(body, part);
        if (i == 0) {
            ids = std::to_string(body->getId());
        }
        if (i == count - 1) {
            ids += " " + std::to_string(body->getId());
        }
    }
    return ids;
}

// Files of this process cannot grow past `bytes` (no limit: RLIM_INFINITY).
bool limitFileSize(rlim_t bytes) {
    rlimit size{};
    if (::getrlimit(RLIMIT_FSIZE, &size) != 0) {
        return false;
    }
    size.rlim_cur = std::min(bytes, size.rlim_max);
    return ::setrlimit(RLIMIT_FSIZE, &size) == 0;
}

constexpr const char* FailingAlert = "The world cannot be saved";

// Plays on a disk that fills up, frame by frame as the game runs:
//   "saved <first> <last>"        a row of one-block bodies (those ids) was built and written;
//   "alert <text>"                the disk is full, a second row was built: the player's alert;
//   "alert held <0 or 1>"         whether the alert stayed up for 5 s meanwhile (longer than it shows);
//   "saved again <first> <last>"  room again: the second row is written, the alert says so;
//   "alert again"                 full again, a third row built and not written.
// Returns false (saying "stuck <step>: <the writer's state>") when a step does not come within
// its frames.
bool runFullDisk(PlayStateDriver& driver, PlayState& state, const std::filesystem::path& save) {
    GameObjectManager& objects = *state.getWorld()->getGameObjects();
    DatabaseManager& database = *state.getServer()->getDatabaseManager();
    GuiManager& gui = *state.getGuiManager();
    const auto until = [&](const char* step, const std::function<bool()>& done) {
        for (int frame = 0; frame < 4000; ++frame) {
            driver.frame(state);
            if (done()) {
                return true;
            }
            ::usleep(1000);
        }
        say(std::string("stuck ") + step + ": file size " + std::to_string(std::filesystem::file_size(save)) +
            " committed " + std::to_string(database.getCommittedJobCount()) + " failed " +
            std::to_string(database.getFailedWriteCount()) + " queued " +
            std::to_string(database.getQueuedJobCount()) + " alert " + gui.getAlertText());
        return false;
    };
    const auto allWritten = [&](uint64_t committedBefore) {
        return [&database, committedBefore] {
            return database.getCommittedJobCount() > committedBefore && database.getQueuedJobCount() == 0 &&
                   !database.isWriting();
        };
    };
    const auto alertStartsWith = [&](const std::string& text) {
        return [&gui, text] { return gui.getAlertText().rfind(text, 0) == 0; };
    };

    auto first = buildRow(objects, 0.0f, 20);
    if (!until("saving", allWritten(database.getCommittedJobCount()))) {
        return false;
    }
    say("saved " + first);

    ::signal(SIGXFSZ, SIG_IGN);
    limitFileSize(std::filesystem::file_size(save));
    auto second = buildRow(objects, 20.0f, 300);
    if (!until("failing", alertStartsWith(FailingAlert))) {
        return false;
    }
    say("alert " + gui.getAlertText());
    // The host repeats the alert to its own player over the network before the shown one runs
    // out: frames go at the game's real pace here, as they do in play, so that the repeat's
    // trip through the loopback connection takes the frames it takes there and not a hundred.
    bool held = true;
    std::string shownInstead;
    for (int frame = 0; frame < int(5.0f / PlayStateDriver::FrameSeconds); ++frame) {
        driver.frame(state);
        if (held && gui.getAlertText().rfind(FailingAlert, 0) != 0) {
            held = false;
            shownInstead = gui.getAlertText();
        }
        ::usleep(useconds_t(PlayStateDriver::FrameSeconds * 1e6f));
    }
    say(std::string("alert held ") + (held ? "1" : "0 (shown instead: \"" + shownInstead + "\")"));

    limitFileSize(RLIM_INFINITY);
    if (!until("saving again", [&] {
            return !database.isWriteFailing() && database.getQueuedJobCount() == 0 &&
                   gui.getAlertText() == ListenServer::SavedAgainText;
        })) {
        return false;
    }
    say("saved again " + second);

    limitFileSize(std::filesystem::file_size(save));
    buildRow(objects, 40.0f, 300);
    if (!until("failing again", alertStartsWith(FailingAlert))) {
        return false;
    }
    say("alert again");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "full-disk")) {
        std::fputs("usage: play_state_host <save file> <port> [full-disk]\n", stderr);
        return 2;
    }
    const bool fullDisk = argc == 4;
    int code = 0;
    {
        PlayStateDriver driver;
        driver.connectInfo.isHost = true;
        driver.connectInfo.newWorld = true;
        driver.connectInfo.port = argv[2];
        driver.connectInfo.worldSettings.flags = 0;
        driver.connectInfo.worldSettings.seed = 77;
        driver.connectInfo.worldSettings.savePath = argv[1];
        PlayState state(&driver.connectInfo, driver.sceneManager());

        std::vector<float> progress;
        if (driver.load(state, progress) != LoadStepResult::Done) {
            say("failed " + state.getErrorText());
            state.leave();
            return 3;
        }
        state.enter();
        say("listening");
        if (fullDisk && !runFullDisk(driver, state, argv[1])) {
            code = 5;
        }

        const auto end = std::chrono::steady_clock::now() + Lifetime;
        bool created = false;
        while (!inputClosed()) {
            if (std::chrono::steady_clock::now() > end) {
                code = 4;
                break;
            }
            driver.frame(state);
            GameObjectManager& objects = *state.getWorld()->getGameObjects();
            if (!created && objects.getCharacters().size() >= 2) {
                auto body = objects.createDynamicBody(
                    btTransform(btQuaternion::getIdentity(), btVector3(12.0f, 14.0f, 30.0f)));
                auto part = objects.createChildShape(
                    Vec3i{0, 0, 0}, Vec3i{1, 0, 0}, Vec3i{0, 0, 1},
                    ShapeManager::getInstance()->createBoxShape(WoodBlock, 0x8f5a2bff, Vec3i{2, 2, 2}));
                objects.attachChildShape(body, part);
                created = true;
                say("created " + std::to_string(body->getId()));
            }
            ::usleep(2000);
        }
        state.leave();
        if (fullDisk) {
            say("left " + state.getErrorText());
        }
    }
    return code;
}
