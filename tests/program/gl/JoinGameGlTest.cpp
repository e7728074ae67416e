// The built program joins a world hosted in the test's process (the multiplayer harness's
// HostSession), once over the Steam stand-in's peer-to-peer packets and once over UDP: its game
// log shows the join and the host's body arriving (drawn in a batch) and moving, and Alt+F4 leaves the game
// in order. A join that nobody answers or that the host refuses ends the program with its message and a
// failed exit status instead of a loading screen that never ends.
#include "HostSession.h"
#include "HostedGameGl.h"
#include "PlayStateHostProcess.h"
#include "ProcessSupport.h"
#include "ProgramGlSupport.h"

#include "character/Character.h"
#include "character/CharacterFeatureTable.h"
#include "net/ClientCommunication.h"
#include "net/ClientInstance.h"
#include "net/NetworkClient.h"
#include "net/ReplicationTestSupport.h"
#include "objects/database/ShapeManager.h"
#include "platform/peer/RakPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The program's exit status when its first load failed (the peer's start-up results share the
// name of the program's, so the program's header cannot come in here).
constexpr int firstLoadFailed = 7;

// What the joining program logs of the replicated world: how many objects of each kind it
// holds and the centre of its bodies.
struct WorldLine {
    int bodies = -1;
    int parts = -1;
    int joints = -1;
    int characters = -1;
    int lifts = -1;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// The last world line of the log, if there is one.
std::optional<WorldLine> lastWorldLine(const std::string& log) {
    static const std::regex pattern(
        R"(World objects: (\d+) bodies, (\d+) parts, (\d+) joints, (\d+) characters, (\d+) lifts; )"
        R"(bodies' centre \((-?[0-9.]+), (-?[0-9.]+), (-?[0-9.]+)\))");
    std::optional<WorldLine> last;
    for (std::sregex_iterator it(log.begin(), log.end(), pattern), end; it != end; ++it) {
        const std::smatch& match = *it;
        WorldLine line;
        line.bodies = std::stoi(match[1]);
        line.parts = std::stoi(match[2]);
        line.joints = std::stoi(match[3]);
        line.characters = std::stoi(match[4]);
        line.lifts = std::stoi(match[5]);
        line.x = std::stod(match[6]);
        line.y = std::stod(match[7]);
        line.z = std::stod(match[8]);
        last = line;
    }
    return last;
}

// Bodies and batches that the last world line says are drawn, if it says so.
std::optional<std::pair<int, int>> lastDrawnLine(const std::string& log) {
    static const std::regex pattern(R"(World objects: [^\n]*; drawn: (\d+) bodies in (\d+) batches)");
    std::optional<std::pair<int, int>> last;
    for (std::sregex_iterator it(log.begin(), log.end(), pattern), end; it != end; ++it) {
        last = std::make_pair(std::stoi((*it)[1]), std::stoi((*it)[2]));
    }
    return last;
}

class JoinGameGl : public HostedGameGl, public ::testing::WithParamInterface<HarnessTransport> {};

TEST_P(JoinGameGl, JoinsSeesTheHostsBodyArriveAndMoveAndLeavesInOrderOnAltF4) {
    startHost(GetParam(), -1);
    ASSERT_FALSE(HasFatalFailure());
    // The host checks looks against the game's feature database, as a hosting program does.
    CharacterFeatureTable features;
    ASSERT_TRUE(features.load(runDir / "Data" / "Character" / "character_features.json", true));
    host->getListenServer().getClientCommunication()->setCharacterFeatures(features);
    // The player chose the second character, all in red, with the second head.
    const std::filesystem::path user =
        folder / "data" / "Pellagrin" / "Brasswick" / "User" / (std::string("User_") + playerSteamId);
    std::filesystem::create_directories(user);
    std::ofstream(user / "character.json") << R"({"character": {"name": "Rigger", "features": {
        "feet": {"name": "feet01", "color": "ff0000"}, "hair": {"name": "hair01", "color": "ff0000"},
        "hands": {"name": "hands01", "color": "ff0000"}, "head": {"name": "head02", "color": "#ff0000"},
        "legs": {"name": "legs01", "color": "ff0000"}, "torso": {"name": "torso01", "color": "ff0000"}}}})";
    start(connectArguments);

    std::string log;
    ASSERT_TRUE(waitFor([&] { return joinedAs(log = gameLog()).has_value(); }, 180s)) << report(log);
    const uint64_t ownId = *joinedAs(log);
    ClientCommunication& clients = *host->getListenServer().getClientCommunication();
    EXPECT_TRUE(clients.hasClient(ownId)) << "the host does not know player " << ownId;
    if (const std::shared_ptr<ClientInstance> record = clients.getClient(ownId)) {
        const CharacterCustomization red{1,
                                         {{0, 0, 0xFF0000FFu},
                                          {1, 0, 0xFF0000FFu},
                                          {2, 0, 0xFF0000FFu},
                                          {9, 0, 0xFF0000FFu},
                                          {4, 0, 0xFF0000FFu},
                                          {5, 0, 0xFF0000FFu}}};
        EXPECT_EQ(record->getCustomization(), red) << report(log);
    }
    if (GetParam() == HarnessTransport::Steam) {
        EXPECT_EQ(std::to_string(ownId), playerSteamId);
    }

    // The host builds a body of one block; it reaches the program with the host's own
    // character and the program's.
    GOMBase& registry = host->registry();
    const std::shared_ptr<RigidBody> body = registry.createDynamicBody(repltest::at(2.0f, 3.0f, 10.0f));
    repltest::addBlock(registry, body, {0, 0, 0});
    std::optional<WorldLine> seen;
    ASSERT_TRUE(waitFor(
        [&] {
            seen = lastWorldLine(log = gameLog());
            return seen && seen->bodies == 1;
        },
        180s))
        << report(log);
    EXPECT_EQ(seen->parts, 1);
    EXPECT_EQ(seen->joints, 0);
    EXPECT_EQ(seen->characters, 2);
    EXPECT_EQ(seen->lifts, 0);
    EXPECT_NEAR(seen->x, 2.0, 0.5);
    EXPECT_NEAR(seen->y, 3.0, 0.5);
    // The program draws it: one body in the batch of its block's material.
    std::optional<std::pair<int, int>> drawn;
    EXPECT_TRUE(waitFor(
        [&] {
            drawn = lastDrawnLine(log = gameLog());
            return drawn && drawn->first == 1;
        },
        180s))
        << report(log);
    if (drawn) {
        EXPECT_EQ(drawn->second, 1) << report(log);
    }

    // The host moves it ten units along x (the harness's world has no physics, so the move
    // goes out as the body's update): the program's copy follows.
    body->setTransform(repltest::at(12.0f, 3.0f, 10.0f));
    body->incrementRevision();
    ASSERT_TRUE(waitFor(
        [&] {
            seen = lastWorldLine(log = gameLog());
            return seen && seen->bodies == 1 && std::abs(seen->x - 12.0) < 0.5;
        },
        180s))
        << report(log);
    // The program simulates the block it received: dropped from the host's height onto its
    // ground, it may tip over and slide a little sideways.
    EXPECT_NEAR(seen->y, 3.0, 1.5);

    // Alt+F4 ends the program, which leaves the game first: the host drops the player and its
    // character long before its transport would give up on a silent one (over UDP the
    // player's own notice says so), and the program ends in order.
    const std::string id = window();
    ASSERT_FALSE(id.empty()) << report(log);
    testing::internal::CaptureStdout();
    commandOutput("timeout 20 xdotool windowfocus --sync " + id + " key alt+F4 2>/dev/null");
    const bool programEnded = waitFor([&] { return ended(); }, 90s);
    const bool playerDropped = host->runUntil([&] { return !clients.hasClient(ownId); }, 30s);
    const std::string hostPrinted = testing::internal::GetCapturedStdout();
    log = gameLog();
    ASSERT_TRUE(programEnded) << report(log);
    EXPECT_EQ(exitStatus, 0) << report(log);
    EXPECT_TRUE(playerDropped) << "the host still has player " << ownId;
    EXPECT_EQ(host->registry().getCharacters().size(), 1u) << host->world();
    if (GetParam() == HarnessTransport::Udp) {
        EXPECT_NE(hostPrinted.find("ID_DISCONNECTION_NOTIFICATION from 127.0.0.1|"), std::string::npos)
            << hostPrinted;
        EXPECT_EQ(hostPrinted.find("ID_CONNECTION_LOST"), std::string::npos) << hostPrinted;
    }
    // The game never saw its connection end by itself, it left the game in order, and the
    // shutdown after it saved the player's settings.
    EXPECT_EQ(log.find("The connection to the host ended"), std::string::npos) << report(log);
    EXPECT_NE(log.find("Left the game."), std::string::npos) << report(log);
    EXPECT_EQ(log.find("Error Message"), std::string::npos) << report(log);
    EXPECT_TRUE(fs::is_regular_file(folder / "data" / "Pellagrin" / "Brasswick" / "User" /
                                    (std::string("User_") + playerSteamId) / "settings.json"));
}

INSTANTIATE_TEST_SUITE_P(Transports, JoinGameGl,
                         ::testing::Values(HarnessTransport::Steam, HarnessTransport::Udp),
                         [](const ::testing::TestParamInfo<HarnessTransport>& info) {
                             return harnessTransportName(info.param);
                         });

// What of a picture differs from a picture of the same window without the creation: how many
// pixels of the middle rows and their mean column. The rows stop above the first-person hands
// and the held tool, which sway, and the quickbar; the creation's upper part lies within them.
struct Difference {
    int pixels = 0;
    double column = 0.0;
};

Difference differenceOf(const Picture& picture, const Picture& empty) {
    Difference difference;
    if (picture.width == 0 || picture.width != empty.width || picture.height != empty.height) {
        return difference;
    }
    double columns = 0.0;
    for (int y = picture.height / 4; y < picture.height * 31 / 50; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(picture.width) + x) * 3;
            int change = 0;
            for (size_t c = 0; c < 3; ++c) {
                change = std::max(change, std::abs(static_cast<unsigned char>(picture.rgb[at + c]) -
                                                   static_cast<unsigned char>(empty.rgb[at + c])));
            }
            if (change > 24) {
                ++difference.pixels;
                columns += x;
            }
        }
    }
    difference.column = difference.pixels > 0 ? columns / difference.pixels : 0.0;
    return difference;
}

// The host puts the joined player's character at the origin, on the program's ground, and builds
// a creation of blocks and a part in front of the program's camera, which is that character's
// eyes looking along +y (yaw 0) with +x to the right: the program draws it left of the middle of
// its window, and when the host moves the creation to the right, the picture follows.
// Started a second time, the program reads its texture arrays from the disk cache.
TEST_F(HostedGameGl, DrawsTheHostsCreationMovesItsPictureWithItAndReadsItsTexturesFromTheCacheNextTime) {
    startHost(HarnessTransport::Steam, -1);
    ASSERT_FALSE(HasFatalFailure());
    // The host's world has no physics: its step count runs with the clock, one step per 0.025 s
    // as a game's does, so that the program draws the characters between their states in time.
    const auto hostStart = std::chrono::steady_clock::now();
    host->getListenServer().getClientCommunication()->setStepCountSource([hostStart] {
        const auto elapsed = std::chrono::steady_clock::now() - hostStart;
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() /
                                     25);
    });
    start(connectArguments);
    std::string log;
    std::optional<uint64_t> player;
    ASSERT_TRUE(waitFor([&] { return (player = joinedAs(log = gameLog())).has_value(); }, 180s))
        << report(log);
    const std::string id = window();
    ASSERT_FALSE(id.empty()) << report(log);
    // The play state is up once it logs its world (the two characters, no bodies): its picture
    // without the creation is the reference.
    ASSERT_TRUE(waitFor(
        [&] {
            const std::optional<WorldLine> line = lastWorldLine(log = gameLog());
            return line && line->characters == 2;
        },
        180s))
        << report(log);
    // The host's world has no ground: its character stands where the host puts it, and the
    // program's copy follows the host's states.
    std::shared_ptr<Character> joined;
    for (const auto& [characterId, object] : host->registry().getCharacters()) {
        const auto character = std::dynamic_pointer_cast<Character>(object);
        if (character && character->getOwner() == *player) {
            joined = character;
        }
    }
    ASSERT_TRUE(joined) << report(log);
    joined->setPosition({0.0f, 0.0f, 0.7f});
    host->runFor(2s);
    // The picture without the creation, once the ground around the new place has streamed in
    // and nothing moves: a loaded machine still drew patches after the host's two seconds.
    Picture empty;
    ASSERT_TRUE(steadyPicture(id, empty)) << report(log = gameLog());

    // A wall of wood (1 x 0.25 x 1 units) with a box part (1 unit) beside it, standing on the
    // program's ground (it simulates the bodies it receives).
    GOMBase& registry = host->registry();
    const std::shared_ptr<RigidBody> body = registry.createDynamicBody(repltest::at(-2.5f, 6.0f, 0.02f));
    const auto wall = repltest::addBlock(registry, body, {0, 0, 0}, {4, 1, 4});
    const auto box = registry.createChildShape(
        {4, 0, 0}, repltest::PosX, repltest::PosZ,
        ShapeManager::getInstance()->createShape(makeItemUuid("b8842fae-bb87-4e00-b49b-1c71a2c084f3"), 0));
    ASSERT_TRUE(wall && box && box->getShape());
    registry.attachChildShape(body, box);

    // Drawn: one body in a batch of the block's material and one of the part's; a good part of
    // the middle of the picture changes, left of the centre.
    std::optional<std::pair<int, int>> drawn;
    ASSERT_TRUE(waitFor(
        [&] {
            drawn = lastDrawnLine(log = gameLog());
            return drawn && drawn->first == 1;
        },
        180s))
        << report(log);
    EXPECT_EQ(drawn->second, 2) << report(log);
    // Pictures are taken until those in a row have agreed over longer than two of the program's
    // frames (the creation has arrived and settled).
    Picture shot;
    const auto settled = [&](Difference& out, const std::function<bool(const Difference&)>& wanted) {
        Difference previous;
        std::optional<std::chrono::steady_clock::time_point> since;
        return waitFor(
            [&] {
                out = differenceOf(shot = Picture::capture(id), empty);
                const bool steady = out.pixels > 1500 &&
                                    std::abs(out.pixels - previous.pixels) < out.pixels / 20 &&
                                    std::abs(out.column - previous.column) < 4.0;
                previous = out;
                return agreedLongEnough(steady, since) && wanted(out);
            },
            180s);
    };
    Difference left;
    ASSERT_TRUE(settled(left, [](const Difference&) { return true; })) << left.pixels << " pixels changed\n"
                                                                       << report(log = gameLog());
    const int width = empty.width;
    EXPECT_LT(left.column, width * 0.45) << report(log = gameLog());
    if (left.column >= width * 0.45) {
        keep("empty", empty);
        keep("left", shot);
    }

    // Moved three units to the right: the picture moves right of the centre.
    body->setTransform(repltest::at(0.5f, 6.0f, 0.02f));
    body->incrementRevision();
    Difference right;
    EXPECT_TRUE(settled(right, [&](const Difference& d) { return d.column > width * 0.55; }))
        << right.pixels << " pixels changed, mean column " << right.column << "\n"
        << report(log = gameLog());
    EXPECT_NEAR(right.pixels, left.pixels, left.pixels * 0.35);
    // The batches' allocation trace is for a developer's debugger, not the player's console.
    EXPECT_EQ(standardError().find("allocation made"), std::string::npos) << standardError();

    // The program builds the parts' texture arrays when its world starts, compressing them or
    // reading them from the disk cache of the run folder (which earlier runs may have filled);
    // ended and started again, it reads every one of them from the cache and compresses none.
    static const std::regex compressed(R"(Texture array \S+: compressed \d+ layers)");
    static const std::regex cached(R"(Texture array \S+: read from the disk cache, nothing compressed)");
    const auto count = [](const std::string& text, const std::regex& pattern) {
        return std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator());
    };
    log = gameLog();
    const auto arrays = count(log, compressed) + count(log, cached);
    EXPECT_GE(arrays, 2) << "block and part arrays\n" << report(log);
    commandOutput("timeout 20 xdotool windowfocus --sync " + id + " key alt+F4 2>/dev/null");
    ASSERT_TRUE(waitFor([&] { return ended(); }, 90s)) << report(log);
    EXPECT_EQ(exitStatus, 0);
    logsBefore = listing(runDir / "Logs");
    programEnded = false;
    start(connectArguments);
    ASSERT_TRUE(waitFor([&] { return lastDrawnLine(log = gameLog()).has_value(); }, 180s)) << report(log);
    EXPECT_EQ(count(log, compressed), 0) << report(log);
    EXPECT_EQ(count(log, cached), arrays) << report(log);
}

// Who the program tries to join when its join cannot succeed.
enum class Refuser {
    NobodyOverUdp,     // nothing listens on the port
    FullServerOverUdp, // the host's own client takes the one place
    FullServerOverSteam,
    WrongPassword, // a peer that wants another password
};

struct Refusal {
    const char* name;
    Refuser refuser;
    const char* message;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class RefusedJoinGl : public HostedGameGl, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedJoinGl, EndsTheLoadWithItsMessageAndAFailedExitStatus) {
    RakPeer otherGame;
    int silent = -1;
    switch (GetParam().refuser) {
    case Refuser::NobodyOverUdp:
        // A port held by a socket that never answers.
        overUdp(bindUdpPort(silent));
        break;
    case Refuser::FullServerOverUdp:
        startHost(HarnessTransport::Udp, 1);
        break;
    case Refuser::FullServerOverSteam:
        startHost(HarnessTransport::Steam, 1);
        break;
    case Refuser::WrongPassword: {
        const SocketDescriptor descriptor{0, "127.0.0.1", SocketFamily::IPv4};
        ASSERT_EQ(otherGame.startup(4, std::span(&descriptor, 1)), StartupResult::Started);
        const uint8_t password[] = {'a', 'n', 'o', 't', 'h', 'e', 'r'};
        otherGame.setIncomingPassword(password);
        otherGame.setMaximumIncomingConnections(4);
        overUdp(otherGame.getBoundPort());
        break;
    }
    }
    ASSERT_FALSE(HasFatalFailure());
    start(connectArguments, "320x180");

    ASSERT_TRUE(waitFor([&] { return ended(); }, 120s)) << "the program still runs\n" << report(gameLog());
    const std::string log = gameLog();
    EXPECT_EQ(exitStatus, firstLoadFailed) << report(log);
    const std::string shown = std::string("Error Message: ") + GetParam().message + "\n";
    EXPECT_NE(standardError().find(shown), std::string::npos) << report(log);
    EXPECT_NE(log.find(shown), std::string::npos) << report(log);
    EXPECT_FALSE(joinedAs(log).has_value()) << report(log);
    otherGame.shutdown(0);
    if (silent >= 0) {
        ::close(silent);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedJoinGl,
    ::testing::Values(Refusal{"NobodyOverUdp", Refuser::NobodyOverUdp, "Could not connect to the host."},
                      Refusal{"FullServerOverUdp", Refuser::FullServerOverUdp, "The host's server is full."},
                      Refusal{"FullServerOverSteam", Refuser::FullServerOverSteam,
                              "The host's server is full."},
                      Refusal{"WrongPassword", Refuser::WrongPassword, "The host refused the connection."}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

} // namespace
