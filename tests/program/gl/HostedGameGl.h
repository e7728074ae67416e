#pragma once

// The built program started on the test's own X server to join a world hosted in the test's
// own process (the multiplayer harness's HostSession), with a user folder and a run tree of its
// own.

#include "HostSession.h"
#include "ProcessSupport.h"
#include "ProgramGlSupport.h"

#include "BrasswickPaths.h"
#include "app/settings/WorldSettings.h"
#include "character/Character.h"
#include "net/ClientCommunication.h"
#include "net/ClientInstance.h"
#include "net/NetworkClient.h"
#include "objects/model/GOMBase.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The player id of the log's join line, if it has one.
inline std::optional<uint64_t> joinedAs(const std::string& log) {
    static const std::regex pattern(R"(Joined the game as player (\d+))");
    std::smatch match;
    if (!std::regex_search(log, match, pattern)) {
        return std::nullopt;
    }
    return std::stoull(match[1]);
}

// The row from which down the first-person arms and the held item may show: five eighths of the
// way down, a margin above the two thirds the held item rises to.
inline int armsTop(const Picture& picture) {
    return picture.height * 5 / 8;
}

// How many pixels of the middle rows of two pictures of one window differ clearly: from a quarter
// down to five eighths, above the first-person arms. The held tool idles in a loop that lifts it
// to two thirds of the way down; two pictures taken far apart (a loaded machine draws and takes
// them slowly) would find it elsewhere, and such a picture would never hold still.
inline int changedPixels(const Picture& a, const Picture& b) {
    return std::max(0, a.changedPixels(b, 0, a.height / 4, a.width, armsTop(a) - a.height / 4));
}

// How many pixels above the first-person arms (the top five eighths) pass the test: what the
// player sees of the world, without the held item, which idles and changes with the tool.
inline int countAboveTheArms(const Picture& picture, const std::function<bool(int r, int g, int b)>& test) {
    return picture.countIn(0, 0, picture.width, armsTop(picture), test);
}

// The built program started to join a game, with a user folder and logs of its own, and the
// host (when there is one) kept running while the test waits for the program.
class HostedGameGl : public ::testing::Test {
protected:
    static constexpr uint64_t hostSteamId = 76561198000002000ull;
    static constexpr const char* playerSteamId = "76561198000002001";

    void SetUp() override {
        folder = testFolder("join-gl");
        runDir = makeRunTree(folder / "game");
        logsBefore = listing(runDir / "Logs");
        env = programEnvironment(folder, playerSteamId);
    }
    void TearDown() override {
        if (process.pid > 0) {
            kill(process.pid, SIGKILL);
            waitForExit(process, std::chrono::seconds(10));
        }
        host.reset();
        publishTextureCache(runDir);
        if (!HasFailure()) {
            std::filesystem::remove_all(folder);
        }
    }

    // The program joining the host of that Steam id in a small window, with these arguments
    // added.
    void start(const std::vector<std::string>& extra, const std::string& size = "640x360") {
        const size_t x = size.find('x');
        std::vector<std::string> arguments{
            "-connect_steam_id", std::to_string(hostSteamId), "-w", "-x", size.substr(0, x), "-y",
            size.substr(x + 1)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        waitForTheNextSecond();
        process = startProgram(BRASSWICK_PROGRAM, arguments, runDir / "Bin", env, folder);
        ASSERT_GT(process.pid, 0);
    }

    // Over UDP the stand-in's networking is off and the program connects to the port given.
    void overUdp(uint16_t port) {
        env["BRASSWICK_STEAM_NETWORKING"] = "0";
        connectArguments = {"-connect", "127.0.0.1", "-port", std::to_string(port)};
    }
    // Over the Steam stand-in the program finds its host through the rendezvous folder.
    void overSteam(const std::filesystem::path& rendezvous) {
        env["BRASSWICK_STEAM_NETWORKING"] = "";
        env["XDG_RUNTIME_DIR"] = rendezvous.string();
        connectArguments.clear();
    }

    // A harness host over the transport (with flat ground and a physics world when asked);
    // the program is set up to reach it.
    void startHost(HarnessTransport transport, int32_t maxPlayers, bool physics = false) {
        HostOptions options;
        options.physics = physics;
        options.transport = transport;
        options.steamId = hostSteamId;
        options.maxPlayers = maxPlayers;
        // Flat ground: what the program simulates and aims at lies where the host's world has
        // it, whatever the seed's hills would be.
        options.worldFlags = WorldSettings::flatTerrainFlag;
        host = std::make_unique<HostSession>(options);
        ASSERT_TRUE(host->start());
        ASSERT_TRUE(host->runUntil([&] { return host->client().getState() == NetworkClient::Joined; }));
        if (transport == HarnessTransport::Udp) {
            overUdp(static_cast<uint16_t>(std::stoi(host->remoteOptions("Player", 1).port)));
        } else {
            const char* runtime = std::getenv("XDG_RUNTIME_DIR");
            ASSERT_NE(runtime, nullptr);
            overSteam(runtime);
        }
    }

    // The text of the game logs this run wrote.
    std::string gameLog() const { return newGameLogs(runDir / "Logs", logsBefore); }

    std::string standardError() const { return fileText(folder / "stderr.txt"); }

    // Whether the program has ended; its exit status is kept in `exitStatus`.
    bool ended() {
        if (!programEnded) {
            programEnded = hasEnded(process, exitStatus);
        }
        return programEnded;
    }

    // Looks every tenth of a second until `done` holds, the program ended or the limit passed,
    // running the host's frames in between; whether `done` held.
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (done()) {
                return true;
            }
            if (ended() || std::chrono::steady_clock::now() > deadline) {
                return done();
            }
            if (host && realTimeHost) {
                runHostInRealTime(std::chrono::milliseconds(100));
            } else if (host) {
                host->runFor(std::chrono::milliseconds(100));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    }

    // Runs the host's frames at the game's pace, one frame of 0.02 s for each 0.02 s that
    // passes, for that long or until `done` holds after a frame; whether it held. A host that
    // runs its frames as fast as it can walks the characters many times faster than the
    // program's clock.
    bool runHostInRealTime(std::chrono::milliseconds duration, const std::function<bool()>& done = {}) {
        constexpr auto frameTime = std::chrono::milliseconds(20);
        const auto end = std::chrono::steady_clock::now() + duration;
        auto next = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < end) {
            host->frame(0.02f);
            if (done && done()) {
                return true;
            }
            next += frameTime;
            const auto now = std::chrono::steady_clock::now();
            if (next > now) {
                std::this_thread::sleep_for(next - now);
            } else {
                next = now; // a loaded machine: no burst of frames to catch up
            }
        }
        return done && done();
    }

    // Whether pictures taken one after another have agreed (`same`: the latest with the one
    // before) since `since` over the span of a still picture (SteadyPictures, by the log's frame
    // rate): two alike pictures taken a moment apart may both show one old frame of a program
    // that draws slowly.
    bool agreedLongEnough(bool same, std::optional<std::chrono::steady_clock::time_point>& since) const {
        return agreedFor(same, since, SteadyPictures::spanFor(gameLog()));
    }

    // The window's picture once those taken in a row have agreed for a while. A picture that
    // never settles leaves its last two pictures in the test's folder.
    bool steadyPicture(const std::string& window, Picture& picture) {
        Picture previous;
        Picture older;
        std::optional<std::chrono::steady_clock::time_point> since;
        const bool steady = waitFor(
            [&] {
                picture = Picture::capture(window);
                const bool same = picture.width > 0 && changedPixels(previous, picture) < 50 &&
                                  previous.width == picture.width;
                older = previous;
                previous = picture;
                return agreedLongEnough(same, since);
            },
            std::chrono::seconds(180));
        if (!steady) {
            keep("unsteady-1", older);
            keep("unsteady-2", picture);
        }
        return steady;
    }

    // The program's window id, once it shows.
    std::string window() {
        std::string id;
        waitFor(
            [&] {
                std::istringstream ids(commandOutput("timeout 10 xdotool search --all --onlyvisible --pid " +
                                                     std::to_string(process.pid) + " 2>/dev/null"));
                return static_cast<bool>(ids >> id);
            },
            std::chrono::seconds(60));
        return id;
    }

    // After start: waits until the program joined the host, takes the host's copy of its
    // character, puts every other character 12 units aside, finds the program's window and waits
    // until the play state is up (it takes the keys once it logs its world with both characters).
    void awaitJoinedCharacter(std::shared_ptr<Character>& character, std::string& windowId) {
        std::string log;
        std::optional<uint64_t> player;
        ASSERT_TRUE(waitFor([&] { return (player = joinedAs(log = gameLog())).has_value(); },
                            std::chrono::seconds(180)))
            << report(log);
        const std::shared_ptr<ClientInstance> client =
            host->getListenServer().getClientCommunication()->getClient(*player);
        ASSERT_TRUE(client && client->getCharacter()) << report(log);
        character = std::dynamic_pointer_cast<Character>(client->getCharacter());
        ASSERT_TRUE(character);
        for (const auto& [characterId, object] : host->registry().getCharacters()) {
            const auto other = std::dynamic_pointer_cast<Character>(object);
            if (other && other != character) {
                other->setPosition({12.0f, -12.0f, other->getPosition().z});
            }
        }
        ASSERT_FALSE((windowId = window()).empty()) << report(log);
        ASSERT_TRUE(
            waitFor([&] { return (log = gameLog()).find(" joints, 2 characters") != std::string::npos; },
                    std::chrono::seconds(120)))
            << report(log);
    }

    // Runs the host at the game's pace until `done` holds after a frame, the program ended or the
    // limit passed; whether `done` held.
    bool watch(const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline && !ended()) {
            if (runHostInRealTime(std::chrono::milliseconds(100), done)) {
                return true;
            }
        }
        return done();
    }

    // Until the host's copy of the character stands on something, at rest, for half a second of
    // the host's frames. A character that has just joined counts as on the ground and still
    // until its first step, wherever in the air it was placed.
    bool settle(const std::shared_ptr<Character>& character) {
        int restingFrames = 0;
        return watch(
            [&] {
                const Vec3f v = character->getVelocity();
                const bool resting = character->isOnGround() && std::hypot(v.x, v.y, v.z) < 0.05f;
                restingFrames = resting ? restingFrames + 1 : 0;
                return restingFrames >= 25;
            },
            std::chrono::seconds(60));
    }

    // The program joins a host with physics over the Steam stand-in (`beforeStart` runs once the
    // host is up, before the program starts); the test waits until the host's copy of the
    // player's character stands still on the ground.
    void joinAndSettle(std::shared_ptr<Character>& character, const std::function<void()>& beforeStart = {}) {
        startHost(HarnessTransport::Steam, -1, true);
        ASSERT_FALSE(HasFatalFailure());
        if (beforeStart) {
            beforeStart();
        }
        start(connectArguments);
        ASSERT_NO_FATAL_FAILURE(awaitJoinedCharacter(character, id));
        ASSERT_TRUE(settle(character))
            << "at (" << character->getPosition().x << ", " << character->getPosition().y << ", "
            << character->getPosition().z << ")\n"
            << report(gameLog());
    }

    // xdotool's commands with the program's window focused. A chain that fails stops there (a
    // focus that did not come, the time limit): the keys or buttons after that point never went
    // down or up, which the test says rather than blaming the game for a key it never got.
    void xdotool(const std::string& what) {
        const std::string out = commandOutput("timeout 20 xdotool windowfocus --sync " + id + " " + what +
                                              " 2>&1; echo \"[xdotool exit $?]\"");
        EXPECT_NE(out.find("[xdotool exit 0]"), std::string::npos) << "xdotool " << what << ": " << out;
    }

    // The picture kept in the test's folder, which a failed run leaves behind.
    void keep(const std::string& name, const Picture& picture) const {
        std::ofstream(folder / (name + ".ppm"), std::ios::binary)
            << "P6\n"
            << picture.width << " " << picture.height << "\n255\n"
            << picture.rgb;
    }

    std::string report(const std::string& log) const {
        return "game log:\n" + log + "\nthe log's last frame line: " + lastFrameLine(log) +
               "\nstandard error:\n" + standardError();
    }

    std::filesystem::path folder;
    std::filesystem::path runDir;
    std::set<std::filesystem::path> logsBefore;
    std::map<std::string, std::string> env;
    std::vector<std::string> connectArguments;
    std::unique_ptr<HostSession> host;
    ProgramProcess process;
    // The program's window, once a test has found it.
    std::string id;
    std::optional<int> exitStatus;
    bool programEnded = false;
    // Whether waitFor runs the host's frames at the game's pace (a host with physics).
    bool realTimeHost = false;
};
