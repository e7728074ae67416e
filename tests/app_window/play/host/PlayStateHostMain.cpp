// A host for the play state's tests, in a process of its own: a host play state (in-process
// server, save file, World) made by the same class the game uses, driven like the application
// drives it. Started as `play_state_host <save file> <port>`; it prints "listening" once the
// game has loaded, and "created <body id>" after it made a one-block creation when another
// player's character joined. It leaves the game in order and ends when its standard input
// closes, or on its own after its time is up.

#include "PlayStateDriver.h"

#include "app/world/World.h"
#include "objects/client/GameObjectManager.h"
#include "objects/database/ItemUuid.h"
#include "objects/model/ChildShape.h"
#include "objects/model/RigidBody.h"
#include "objects/shapes/BoxShape.h"

#include <chrono>
#include <cstdio>
#include <poll.h>
#include <string>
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

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: play_state_host <save file> <port>\n", stderr);
        return 2;
    }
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
    }
    return code;
}
