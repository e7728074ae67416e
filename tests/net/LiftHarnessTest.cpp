// A player's lift end to end over the real transport: a creation the player builds on a lift it
// has just put down stands on the platform alike on the host and on the player's client, and the
// world file the host writes when it stops holds it there (let down, as a leaving player's lift
// lets its creation down).

#include "HarnessTransport.h"
#include "HostSession.h"
#include "RemoteClientProcess.h"

#include "net/GameMessages.h"
#include "net/NetworkClient.h"
#include "net/NetworkTestDoubles.h"
#include "net/ReplicationTestSupport.h"
#include "objects/lift/Lift.h"
#include "persistence/DatabaseManager.h"
#include "support/TempFolder.h"
#include "tools/BlueprintBuildRequest.h"
#include "tools/LiftRequest.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace repltest;

namespace {

// One 2 x 2 x 1 block, as the blueprint writer writes it.
const char* const OneBlock =
    R"({"bodies":[{"childs":[{"bounds":{"x":2,"y":2,"z":1},"color":"7eddde","pos":{"x":0,"y":0,"z":0},)"
    R"("shapeId":"a6c6ce30-dd47-4587-b475-085d55c6a3b4","xaxis":1,"zaxis":3}]}],"version":1})";

// The "at [...]" numbers of the only body line of a world description, or empty.
std::string onlyBodyTransform(const std::string& world) {
    std::istringstream in(world);
    std::string found;
    int bodies = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("B ", 0) == 0) {
            ++bodies;
            const size_t open = line.find(" at [");
            const size_t close = line.find(']', open);
            if (open != std::string::npos && close != std::string::npos) {
                found = line.substr(open + 5, close - open - 5);
            }
        }
    }
    return bodies == 1 ? found : std::string();
}

// Where the foot of the only part of the only body of a world description stands, in world
// units: the body's origin z plus the part's cell z, a quarter unit each; nothing when the world
// does not hold exactly one of each.
std::optional<float> onlyPartFoot(const std::string& world) {
    std::istringstream in(world);
    std::optional<float> originZ;
    std::optional<int> cellZ;
    int bodies = 0;
    int parts = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("B ", 0) == 0) {
            ++bodies;
            const size_t close = line.find(']', line.find(" at ["));
            const size_t last = line.rfind(' ', close);
            if (close != std::string::npos && last != std::string::npos) {
                originZ = std::stof(line.substr(last + 1, close - last - 1)) / 1000.0f;
            }
        } else if (line.rfind("CS ", 0) == 0) {
            ++parts;
            const size_t open = line.find(" at (");
            const size_t close = line.find(')', open);
            const size_t comma = line.rfind(',', close);
            if (open != std::string::npos && close != std::string::npos && comma != std::string::npos) {
                cellZ = std::stoi(line.substr(comma + 1, close - comma - 1));
            }
        }
    }
    if (bodies != 1 || parts != 1 || !originZ || !cellZ) {
        return std::nullopt;
    }
    return *originZ + 0.25f * float(*cellZ);
}

struct LiftCase {
    const char* what;
    int32_t height;  // the level the lift is put down at
    bool blueprint;  // the creation comes as a blueprint (the build picks the level), else a block
    float platformZ; // the platform's top, where the block's foot rests
};

class LiftHarnessTest : public ::testing::TestWithParam<LiftCase> {};

TEST_P(LiftHarnessTest, ACreationBuiltOnANewLiftStandsOnItsPlatformEverywhereAndInTheWorldFile) {
    const LiftCase& c = GetParam();
    TempFolder folder;
    HostOptions options;
    options.physics = true;
    options.worldFile = folder.path / "Lift.db";
    auto host = std::make_unique<HostSession>(options);
    ASSERT_TRUE(host->start());
    ASSERT_TRUE(host->runUntil([&] { return host->client().getState() == NetworkClient::Joined; }));
    RemoteClientProcess player(host->remoteOptions("Ada", 1));
    ASSERT_TRUE(host->runUntil([&] { return player.state() == NetworkClient::Joined; }));
    const uint64_t id = player.ownId();

    LiftRequest place;
    place.cell = Vec3i(-12, 8, 0);
    place.height = c.height;
    place.body = -1;
    ASSERT_TRUE(player.sendRaw(encode(PlaceLiftMessage{place}), true, ClientGameChannel));
    std::shared_ptr<Lift> lift;
    ASSERT_TRUE(host->runUntil([&] { return (lift = host->registry().getLiftOfOwner(id)) != nullptr; }));
    const int32_t placedId = lift->getId();

    if (c.blueprint) {
        ASSERT_TRUE(player.sendRaw(
            encode(BlueprintOnLiftMessage{BlueprintBuildRequest::ofText(lift->getId(), OneBlock)}), true,
            ClientGameChannel));
    } else {
        ASSERT_TRUE(player.sendRaw(encode(blockOnLift(*lift, woodUuid)), true, ClientGameChannel));
    }
    // The creation is on the player's lift and the platform stands still at its level.
    ASSERT_TRUE(host->runUntil([&] {
        lift = host->registry().getLiftOfOwner(id);
        return lift && !lift->getBodies().empty() && lift->getHeight() == float(lift->getLevel());
    })) << host->world();
    // It is the lift the player put down, kept (with the blueprint its owner built from), not
    // one put down anew.
    EXPECT_EQ(lift->getId(), placedId);
    EXPECT_EQ(host->registry().getLifts().size(), 1u);
    const std::shared_ptr<RigidBody> body = *lift->getBodies().begin();
    // The block's foot (its body's origin plus its cell) rests on the platform's top.
    ASSERT_EQ(body->getChildShapeCount(), 1u);
    const float foot =
        body->getTransform().getOrigin().z() + 0.25f * float(body->getChildShapes()[0]->getPosition().z);
    EXPECT_FLOAT_EQ(foot, c.platformZ) << host->world();
    EXPECT_FLOAT_EQ(lift->getLiftTop().z(), c.platformZ);
    EXPECT_TRUE(host->runUntil([&] { return player.world() == host->world(); }))
        << "host:\n"
        << host->world() << "player:\n"
        << player.world();

    // The host stops with the player still there: the player leaves first, its lift lets the
    // creation down where it stood, and the world file keeps it there.
    const std::string onLift = onlyBodyTransform(host->world());
    ASSERT_FALSE(onLift.empty()) << host->world();
    host.reset();
    EXPECT_TRUE(player.quit());
    PartDatabase parts;
    Host fresh;
    DatabaseManager load;
    load.createDatabase();
    EXPECT_FALSE(load.open(folder.path / "Lift.db"));
    EXPECT_EQ(onlyBodyTransform(describe(fresh.registry())), onLift) << describe(fresh.registry());
    load.closeDatabase();
}

// A lift put down high and the blueprint's creation: the build lowers the lift to the first level
// it fits at (the ground), and the lift stands there from the start.
INSTANTIATE_TEST_SUITE_P(Lifts, LiftHarnessTest,
                         ::testing::Values(LiftCase{"BlockOnLevel5", 5, false, 1.75f},
                                           LiftCase{"BlueprintOnLevel7", 7, true, 0.5f}),
                         [](const ::testing::TestParamInfo<LiftCase>& info) { return info.param.what; });

// A host with physics and two players who step physics of their own, as the game's client does
// (the owner of a lift and one who watches), over each transport.
class LiftTravelHarnessTest : public ::testing::TestWithParam<HarnessTransport> {
protected:
    void SetUp() override {
        options.transport = GetParam();
        options.physics = true;
        host = std::make_unique<HostSession>(options);
        ASSERT_TRUE(host->start());
        ASSERT_TRUE(host->runUntil([&] { return host->client().getState() == NetworkClient::Joined; }));
        owner = std::make_unique<RemoteClientProcess>(withPhysics("Ada", 1));
        onlooker = std::make_unique<RemoteClientProcess>(withPhysics("Brin", 2));
        ASSERT_TRUE(host->runUntil([&] {
            return owner->state() == NetworkClient::Joined && onlooker->state() == NetworkClient::Joined;
        }));
    }

    RemoteClientOptions withPhysics(const char* name, int index) const {
        RemoteClientOptions remote = host->remoteOptions(name, index);
        remote.groundHalfSize = options.groundHalfSize;
        return remote;
    }

    // The owner puts its lift down on the ground, two levels high; the lift once the host has it.
    std::shared_ptr<Lift> placeLift() {
        LiftRequest place;
        place.cell = Vec3i(-12, 8, 0);
        place.height = 2;
        place.body = -1;
        EXPECT_TRUE(owner->sendRaw(encode(PlaceLiftMessage{place}), true, ClientGameChannel));
        std::shared_ptr<Lift> lift;
        EXPECT_TRUE(host->runUntil(
            [&] { return (lift = host->registry().getLiftOfOwner(owner->ownId())) != nullptr; }));
        return lift;
    }

    // The owner holds its lift key up (1), down (-1) or lets it go (0).
    bool move(const Lift& lift, int32_t step) {
        return owner->sendRaw(encode(LiftLevelMessage{true, uint32_t(lift.getId()), uint32_t(step)}), true,
                              ClientGameChannel);
    }

    // Runs the host until the platform stands at the level it travels to.
    bool standing(const Lift& lift) {
        return host->runUntil(
            [&] { return lift.getPendingMove() == 0 && lift.getHeight() == float(lift.getLevel()); });
    }

    // Runs the host until every one of the players holds the host's world; else `difference`
    // says the first thing a player holds otherwise.
    bool allAgree(const std::vector<RemoteClientProcess*>& players, std::string& difference) {
        return host->runUntil([&] {
            const std::string expected = host->world();
            for (RemoteClientProcess* player : players) {
                difference = firstDifference(expected, player->world());
                if (!difference.empty()) {
                    difference = player->getName() + ": " + difference;
                    return false;
                }
            }
            return true;
        });
    }

    // The owner holds its lift key up, and the host runs until its platform is under way above
    // level 3.
    bool travellingUp(const Lift& lift) {
        return move(lift, 1) && host->runUntil([&] {
            return lift.getLevel() >= 4 && lift.getHeight() < float(lift.getLevel());
        });
    }

    // The world's only part stands with its foot on the platform's top, on the host and on the
    // owner and the onlooker.
    void expectOnlyPartOnTheTop(const Lift& lift) {
        const float top = lift.getLiftTop().z();
        const std::optional<float> onHost = onlyPartFoot(host->world());
        ASSERT_TRUE(onHost.has_value()) << host->world();
        EXPECT_NEAR(*onHost, top, 2e-3f) << host->world();
        for (RemoteClientProcess* player : {owner.get(), onlooker.get()}) {
            const std::string seen = player->world();
            const std::optional<float> foot = onlyPartFoot(seen);
            ASSERT_TRUE(foot.has_value()) << player->getName() << ":\n" << seen;
            EXPECT_NEAR(*foot, top, 2e-3f) << player->getName() << ":\n" << seen;
        }
    }

    HostOptions options;
    std::unique_ptr<HostSession> host;
    std::unique_ptr<RemoteClientProcess> owner;
    std::unique_ptr<RemoteClientProcess> onlooker;
};

// A lift travels with a creation on it: the host and the players (the owner, the onlooker and one
// who joins while the platform travels) carry the creation along, and once the platform stands at
// its new level every player's world holds the creation where the host's does.
TEST_P(LiftTravelHarnessTest, ACreationTheLiftCarriesStandsAtTheNewLevelOnEveryPlayer) {
    const std::shared_ptr<Lift> lift = placeLift();
    ASSERT_TRUE(lift);
    ASSERT_TRUE(owner->sendRaw(encode(blockOnLift(*lift, woodUuid)), true, ClientGameChannel));
    ASSERT_TRUE(host->runUntil([&] {
        return !lift->getBodies().empty() && lift->getHeight() == float(lift->getLevel());
    })) << host->world();
    const std::string before = onlyBodyTransform(host->world());
    ASSERT_FALSE(before.empty()) << host->world();
    std::string difference;
    ASSERT_TRUE(allAgree({owner.get(), onlooker.get()}, difference)) << difference;

    // Up (the owner holds its lift key) until the level is 6, then the key is let go and the
    // platform stands at the level it was travelling to.
    ASSERT_TRUE(move(*lift, 1));
    ASSERT_TRUE(host->runUntil([&] { return lift->getLevel() >= 4; }));
    // A third player joins while the platform travels: its lift stands at the level at once.
    RemoteClientProcess latecomer(withPhysics("Cleo", 3));
    ASSERT_TRUE(host->runUntil([&] { return latecomer.state() == NetworkClient::Joined; }));
    ASSERT_LT(lift->getLevel(), Lift::MaxLevel) << "the platform still travels as the player joins";
    ASSERT_TRUE(host->runUntil([&] { return lift->getLevel() >= 6 + 1; }));
    ASSERT_TRUE(move(*lift, 0));
    ASSERT_TRUE(standing(*lift));
    EXPECT_GE(lift->getLevel(), 7);
    const std::string after = onlyBodyTransform(host->world());
    EXPECT_NE(after, before) << "the creation travelled with the platform on the host";
    const std::shared_ptr<RigidBody> body = *lift->getBodies().begin();
    const float foot =
        body->getTransform().getOrigin().z() + 0.25f * float(body->getChildShapes()[0]->getPosition().z);
    EXPECT_NEAR(foot, lift->getLiftTop().z(), 1e-4f) << host->world();

    EXPECT_TRUE(allAgree({owner.get(), onlooker.get(), &latecomer}, difference)) << difference;
    EXPECT_TRUE(owner->quit());
    EXPECT_TRUE(onlooker->quit());
    EXPECT_TRUE(latecomer.quit());
}

// A block built on the owner's empty lift while its platform travels: the host makes the body
// where the platform stands on the host, and each player, whose platform is under way behind the
// host's, gets it while its own platform still travels. Once every platform stands at the level,
// the creation stands on the platform, on the host and on every player alike.
TEST_P(LiftTravelHarnessTest, ACreationBuiltOnALiftWhileItTravelsStandsAtTheLevelOnEveryPlayer) {
    const std::shared_ptr<Lift> lift = placeLift();
    ASSERT_TRUE(lift);
    std::string difference;
    ASSERT_TRUE(allAgree({owner.get(), onlooker.get()}, difference)) << difference;
    ASSERT_TRUE(travellingUp(*lift));
    ASSERT_TRUE(owner->sendRaw(encode(blockOnLift(*lift, woodUuid)), true, ClientGameChannel));
    ASSERT_TRUE(host->runUntil([&] { return !lift->getBodies().empty(); })) << host->world();
    const int32_t builtAt = lift->getLevel();
    ASSERT_LT(lift->getHeight(), float(builtAt)) << "the block was built while the platform travelled";
    // The platform keeps travelling while the players get the block, and some levels more.
    ASSERT_TRUE(host->runUntil([&] { return lift->getLevel() >= builtAt + 3; }));
    ASSERT_TRUE(move(*lift, 0));
    ASSERT_TRUE(standing(*lift));
    ASSERT_EQ(lift->getBodies().size(), 1u) << host->world();

    EXPECT_TRUE(allAgree({owner.get(), onlooker.get()}, difference)) << difference;
    // The block stands on the platform, not above it by the travel the platform still had ahead
    // when it was built.
    expectOnlyPartOnTheTop(*lift);
    EXPECT_TRUE(owner->quit());
    EXPECT_TRUE(onlooker->quit());
}

// The owner asks for a block on the top where its platform stood as it saw it, and the request
// reaches the host when the host's platform has gone a level further up (as a player's copy
// follows the host's a latency behind): the host builds it on the top at its own level, and once
// every platform stands, the block stands on it, not in it, on the host and on every player.
TEST_P(LiftTravelHarnessTest, ABlockAskedForOnALevelThePlatformHasLeftStandsOnTheTopOnEveryPlayer) {
    const std::shared_ptr<Lift> lift = placeLift();
    ASSERT_TRUE(lift);
    std::string difference;
    ASSERT_TRUE(allAgree({owner.get(), onlooker.get()}, difference)) << difference;
    ASSERT_TRUE(travellingUp(*lift));
    const int32_t seen = lift->getLevel();
    const BuildMessage request = blockOnLift(*lift, woodUuid);
    ASSERT_TRUE(host->runUntil([&] { return lift->getLevel() > seen; }));
    // The host's platform is a level further and still under way; it stays there while the
    // request travels and is handled.
    const int32_t builtAt = lift->getLevel();
    ASSERT_TRUE(owner->sendRaw(encode(request), true, ClientGameChannel));
    ASSERT_TRUE(host->holdUntil([&] { return !lift->getBodies().empty(); })) << host->world();
    ASSERT_EQ(lift->getLevel(), builtAt);
    ASSERT_LT(lift->getHeight(), float(builtAt)) << "the block was built while the platform travelled";

    ASSERT_TRUE(move(*lift, 0));
    ASSERT_TRUE(standing(*lift));
    ASSERT_EQ(lift->getBodies().size(), 1u) << host->world();
    EXPECT_TRUE(allAgree({owner.get(), onlooker.get()}, difference)) << difference;
    expectOnlyPartOnTheTop(*lift);
    EXPECT_TRUE(owner->quit());
    EXPECT_TRUE(onlooker->quit());
}

INSTANTIATE_TEST_SUITE_P(Transports, LiftTravelHarnessTest,
                         ::testing::Values(HarnessTransport::Udp, HarnessTransport::Steam),
                         [](const ::testing::TestParamInfo<HarnessTransport>& info) {
                             return harnessTransportName(info.param);
                         });

} // namespace
