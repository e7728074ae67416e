// A character pressed against a loose body, over each transport on loopback: the host and two
// players who step physics of their own (the character's owner and one who watches it) end with
// the character where the host holds it.

#include "HostSession.h"
#include "RemoteClientProcess.h"

#include "character/Character.h"
#include "net/ClientCommunication.h"
#include "net/ClientInstance.h"
#include "net/NetworkClient.h"
#include "net/ReplicationTestSupport.h"
#include "objects/physics/BodyPhysicsProxy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace repltest;

namespace {

float speed(const Vec3f& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

class PressedCharacterHarnessTest : public ::testing::TestWithParam<HarnessTransport> {
protected:
    void SetUp() override {
        HostOptions options;
        options.transport = GetParam();
        options.physics = true;
        host = std::make_unique<HostSession>(options);
        ASSERT_TRUE(host->start());
        ASSERT_TRUE(host->runUntil([&] { return host->client().getState() == NetworkClient::Joined; }));
        for (const char* name : {"Ada", "Brin"}) {
            RemoteClientOptions remote = host->remoteOptions(name, int(players.size()) + 1);
            remote.groundHalfSize = options.groundHalfSize;
            players.push_back(std::make_unique<RemoteClientProcess>(remote));
            RemoteClientProcess& player = *players.back();
            ASSERT_TRUE(player.isRunning()) << name;
            ASSERT_TRUE(host->runUntil([&] { return player.state() == NetworkClient::Joined; })) << name;
        }
    }
    void TearDown() override {
        for (auto& player : players) {
            if (player->isRunning()) {
                EXPECT_TRUE(player->quit()) << player->getName();
            }
        }
        players.clear();
        host.reset();
    }

    Character& hostCharacterOf(uint64_t owner) {
        const std::shared_ptr<ClientInstance> client =
            host->getListenServer().getClientCommunication()->getClient(owner);
        EXPECT_TRUE(client && client->getCharacter());
        return dynamic_cast<Character&>(*client->getCharacter());
    }

    // Runs the host until every player has held the character and the block where the host does
    // at every frame while it stored `States` more states of the character: a copy the player
    // moves between the host's states must stay where the host holds it. Else `difference` says
    // the last line a player held otherwise, with what the character is about on the host and
    // there.
    bool stayInStep(const Character& character, const RigidBody& block, std::string& difference) {
        constexpr int States = 4;
        const std::string characterHead = "Char " + std::to_string(character.getId()) + " ";
        const std::string blockHead = "B " + std::to_string(block.getId()) + " ";
        // The character's and the block's lines of a world description.
        const auto watchedLines = [&](const std::string& world) {
            std::istringstream in(world);
            std::string out;
            for (std::string line; std::getline(in, line);) {
                if (line.rfind(characterHead, 0) == 0 || line.rfind(blockHead, 0) == 0) {
                    out += line + "\n";
                }
            }
            return out;
        };
        const auto differs = [&] {
            const std::string expected = watchedLines(host->world());
            for (auto& player : players) {
                difference = firstDifference(expected, watchedLines(player->world()));
                if (!difference.empty()) {
                    difference = player->getName() + ": " + difference + "\non the host:\n" +
                                 host->explainCharacter(character.getId()) + "on " + player->getName() +
                                 ":\n" + player->explainCharacter(character.getId());
                    return true;
                }
            }
            return false;
        };
        // A difference while a player still catches up with the host starts the count anew; a
        // copy that leaves the host's place between every two states never completes it.
        std::map<const RemoteClientProcess*, uint32_t> lastTick;
        std::map<const RemoteClientProcess*, int> newStates;
        std::string lastDifference;
        const bool watched = host->runUntil(
            [&] {
                if (differs()) {
                    lastDifference = difference;
                    newStates.clear();
                    return false;
                }
                bool enough = true;
                for (auto& player : players) {
                    const std::optional<HarnessCharacter> seen = player->character(character.getOwner());
                    if (seen && seen->stateTick != lastTick[player.get()]) {
                        lastTick[player.get()] = seen->stateTick;
                        ++newStates[player.get()];
                    }
                    enough = enough && newStates[player.get()] > States;
                }
                return enough;
            },
            std::chrono::seconds(30));
        difference = watched ? std::string() : lastDifference;
        return watched;
    }

    std::unique_ptr<HostSession> host;
    std::vector<std::unique_ptr<RemoteClientProcess>> players;
};

// How a character comes to stand against a block: the block (a unit square, two units tall)
// rests on the ground, overlapping her capsule by `overlap` along x; it is put there while she
// stands (`drop` 0), or it stands there before she falls from `drop` above her standing height to
// the ground beside it (her ghost then finds the block before the ground).
struct PressCase {
    const char* what;
    float overlap;
    float drop;
};

constexpr PressCase PressCases[] = {
    {"a block put shallowly into her", 0.01f, 0.0f},
    {"a block put deeply into her", 0.05f, 0.0f},
    {"she falls shallowly into a block", 0.01f, 0.5f},
    {"she falls deeply into a block", 0.05f, 0.5f},
};

// Ada's character stands against a block, each case in a place of its own: once the block rests
// and she stands, every player holds her (and the block) where the host does.
TEST_P(PressedCharacterHarnessTest, ACharacterPressedAgainstABlockStandsWhereTheHostHoldsHerOnEveryPlayer) {
    RemoteClientProcess& ada = *players[0];
    Character& pressed = hostCharacterOf(ada.ownId());
    GOMBase& registry = host->registry();
    float x = -20.0f;
    for (const PressCase& c : PressCases) {
        SCOPED_TRACE(c.what);
        x += 8.0f;
        const Vec3f standing(x, 10.0f, 0.7f);
        std::shared_ptr<RigidBody> block;
        const auto putBlock = [&] {
            block = registry.createDynamicBody(at(x + 0.3f - c.overlap, standing.y - 0.5f, 0.0f));
            addBlock(registry, block, {0, 0, 0}, {4, 4, 8});
        };
        if (c.drop > 0.0f) {
            putBlock();
        }
        pressed.setPosition(Vec3f(x, standing.y, standing.z + c.drop));
        if (c.drop == 0.0f) {
            ASSERT_TRUE(host->runUntil([&] { return pressed.isOnGround(); }));
            putBlock();
        }
        ASSERT_TRUE(host->runUntil([&] {
            const std::shared_ptr<BodyPhysicsProxy> proxy = registry.getBodyPhysics(block->getId());
            return proxy && proxy->isSleeping() && speed(pressed.getVelocity()) < 1e-3f;
        }));
        std::string difference;
        EXPECT_TRUE(stayInStep(pressed, *block, difference)) << difference;
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, PressedCharacterHarnessTest,
                         ::testing::Values(HarnessTransport::Udp, HarnessTransport::Steam),
                         [](const ::testing::TestParamInfo<HarnessTransport>& info) {
                             return harnessTransportName(info.param);
                         });

} // namespace
