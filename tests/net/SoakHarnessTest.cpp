// A long game: a host and eight players in one world over each transport. Each player, seeded,
// walks and looks about, builds blocks (dragged sizes) and logic gates (turned), removes, paints,
// links gates, chats, sits in a steering seat linked to an engine and drives, builds a car on its
// lift (every other player: wheels on bearings, a steering seat steering the front ones, an
// engine driving the back ones), lets it down and drives it, and uses its lift
// (builds on it, saves what it carries as a blueprint and builds that again, travels up or down
// with it, welds it onto its blocks, clears it (what it carries is deleted) and lifts fallen creations), all
// through the messages the game sends; two players leave and join again now and then; the host writes the
// world file every 60 s of frames as the game does. At every checkpoint each player's world equals the
// host's, and the host's resident memory, open files and objects stay within their bounds; at the end the
// world file, reloaded, holds the host's world.
//
// The test's own run is about a minute of game time. A longer one is run by hand, with
// BRASSWICK_SOAK_MINUTES=60 in the environment of test_net and the filter
// 'Transports/SoakHarnessTest.*'.
// BRASSWICK_SOAK_REPORT names a file that takes the figures of each checkpoint and the totals.

#include "HostSession.h"
#include "RemoteClientProcess.h"

#include "character/Character.h"
#include "net/ClientCommunication.h"
#include "net/ClientInstance.h"
#include "net/EGameMessage.h"
#include "net/GameMessages.h"
#include "net/NetworkClient.h"
#include "net/NetworkServer.h"
#include "net/NetworkTestDoubles.h"
#include "net/ReplicationTestSupport.h"
#include "objects/geometry/TransformRecord.h"
#include "objects/lift/Lift.h"
#include "objects/lift/LiftPlacement.h"
#include "objects/model/RotationalJoint.h"
#include "objects/physics/PhysicsBase.h"
#include "parts/driving/SteeringController.h"
#include "persistence/DatabaseManager.h"
#include "persistence/blueprint/BlueprintWriter.h"
#include "support/TempFolder.h"
#include "tools/BlueprintBuildRequest.h"
#include "tools/LiftRequest.h"
#include "tools/WeldRequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace repltest;

namespace {

using Clock = std::chrono::steady_clock;

constexpr float FrameSeconds = 0.02f;
// Game time a checkpoint gives the world to come to rest once everyone stopped.
constexpr float SettleSeconds = 10.0f;
constexpr int PlayerCount = 8;
// Players 6 and 7 leave and join again.
constexpr int FirstRejoiningPlayer = 6;
// A player keeps at most this many parts of its own: the world stays about one size, so that
// growth of memory shows as a leak and not as building.
constexpr size_t MaxPartsPerPlayer = 40;
// A player's building ground: a square of this many cells (a quarter unit each) at its corner.
constexpr int32_t AreaCells = 24;
// The bounds between two checkpoints (after the first, which takes the start-up's growth).
constexpr int64_t ResidentGrowthBoundKiB = 32 * 1024;
constexpr int64_t OpenFileGrowthBound = 4;
// The host's and the players' ground: the whole area the terrain covers.
constexpr float GroundHalfSize = 1024.0f;
const ItemUuid steeringSeatUuid = makeItemUuid("cf3fdcfc-a7e5-4497-b000-ffda67dd8db7");
const ItemUuid gasEngineUuid = makeItemUuid("d5e36413-b3c1-4636-8447-3410c352ec7b");
// A car's chassis plate is metal; the stand it is built on, concrete; its wheels are small wheels.
const ItemUuid metalUuid = makeItemUuid("df953d9c-234f-4ac2-af5e-f0490b223e71");
const ItemUuid concreteUuid = makeItemUuid("e23675f5-cfe9-45d8-aef0-9d2dc9f756b8");
const ItemUuid smallWheelUuid = makeItemUuid("4a1b886b-913e-4aad-b5b6-6e41b0db23a6");
constexpr Vec3i NegX{-1, 0, 0};
constexpr Vec3i PosY{0, 1, 0};
constexpr Vec3i NegZ{0, 0, -1};

struct SoakSettings {
    int64_t gameSeconds = 60;
    int64_t checkpointSeconds = 20;
    int64_t rejoinSeconds = 20;
    // Player i's generator starts from seed + i.
    uint32_t seed = 1000;
};

// One soak: the transport and, for a game of its own, the seed (0: the default's, or the one the
// environment names).
struct SoakCase {
    HarnessTransport transport = HarnessTransport::Udp;
    uint32_t seed = 0;
};

void PrintTo(const SoakCase& soak, std::ostream* out) {
    *out << harnessTransportName(soak.transport) << ", seed " << soak.seed;
}

// BRASSWICK_SOAK_MINUTES=<n> for a run by hand: checkpoints every 5 minutes, rejoins every 3;
// BRASSWICK_SOAK_CHECKPOINT=<seconds> checkpoints that often instead; BRASSWICK_SOAK_SEED=<n>
// plays another game in the cases without a seed of their own.
SoakSettings soakSettings(const SoakCase& soak) {
    SoakSettings settings;
    if (soak.seed != 0) {
        settings.seed = soak.seed;
    } else if (const char* text = std::getenv("BRASSWICK_SOAK_SEED")) {
        settings.seed = uint32_t(std::strtoul(text, nullptr, 10));
    }
    if (const char* text = std::getenv("BRASSWICK_SOAK_MINUTES")) {
        const long minutes = std::strtol(text, nullptr, 10);
        if (minutes > 1) {
            settings.gameSeconds = minutes * 60;
            settings.checkpointSeconds = 300;
            settings.rejoinSeconds = 180;
        }
    }
    if (const char* text = std::getenv("BRASSWICK_SOAK_CHECKPOINT")) {
        const long seconds = std::strtol(text, nullptr, 10);
        if (seconds > 0) {
            settings.checkpointSeconds = seconds;
        }
    }
    return settings;
}

struct ResourceUse {
    int64_t residentKiB = 0;
    int64_t openFiles = 0;
    size_t objects = 0;
};

ResourceUse resourceUse(const GOMBase& registry) {
    ResourceUse use;
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0;
    int64_t resident = 0;
    statm >> size >> resident;
    use.residentKiB = resident * int64_t(::sysconf(_SC_PAGESIZE)) / 1024;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++use.openFiles;
    }
    use.objects = registry.getBodies().size() + registry.getChildShapes().size() +
                  registry.getJoints().size() + registry.getControllers().size() +
                  registry.getCharacters().size() + registry.getLifts().size();
    return use;
}

// describe() without the players' ghost bodies (a creation built without room on its lift),
// their parts and the joints and interactive parts on those, as the host's world `reference`
// names them: every player learns that a ghost's objects exist, but what they hold and where they
// stand go to its owner alone (another player holds such a part on no body), and the world
// file does not keep ghosts.
std::string withoutGhosts(const std::string& world, const std::string& reference) {
    const auto words = [](const std::string& line) {
        std::istringstream in(line);
        std::vector<std::string> out;
        for (std::string word; in >> word;) {
            out.push_back(word);
        }
        return out;
    };
    // What follows `key` on the line, or empty.
    const auto after = [](const std::vector<std::string>& line, const std::string& key) {
        const auto found = std::find(line.begin(), line.end(), key);
        return found != line.end() && found + 1 != line.end() ? *(found + 1) : std::string();
    };
    const std::string ghostType = std::to_string(int(NetTypeGhostBody));
    std::set<std::string> bodies;
    std::set<std::string> parts;
    std::set<std::string> others; // joints and interactive parts, as "J id" and "Cont id"
    std::istringstream in(reference);
    std::vector<std::vector<std::string>> referenceLines;
    for (std::string line; std::getline(in, line);) {
        referenceLines.push_back(words(line));
    }
    for (const auto& line : referenceLines) {
        if (line.size() > 1 && line[0] == "B" && after(line, "type") == ghostType) {
            bodies.insert(line[1]);
        }
    }
    for (const auto& line : referenceLines) {
        if (line.size() > 1 && line[0] == "CS" && bodies.count(after(line, "body")) != 0) {
            parts.insert(line[1]);
        }
    }
    for (const auto& line : referenceLines) {
        if (line.size() > 1 && ((line[0] == "J" && parts.count(after(line, "A")) != 0) ||
                                (line[0] == "Cont" && parts.count(after(line, "part")) != 0))) {
            others.insert(line[0] + " " + line[1]);
        }
    }
    std::istringstream kept(world);
    std::string out;
    for (std::string line; std::getline(kept, line);) {
        const std::vector<std::string> split = words(line);
        if (split.size() > 1) {
            const std::string& kind = split[0];
            const std::string& id = split[1];
            if ((kind == "B" && (bodies.count(id) != 0 || after(split, "type") == ghostType)) ||
                (kind == "CS" && parts.count(id) != 0) || others.count(kind + " " + id) != 0) {
                continue;
            }
        }
        out += line + "\n";
    }
    return out;
}

// The world's text with the pose of each listed body left out. A body that the host's physics
// still moves (a loose wheel spinning on its rim on the ground never comes to rest) is simulated
// by every player between the host's states, half a second apart: its pose agrees only to what
// it travels in that time, never to the thousandth. Everything else of it is still compared.
std::string withoutPosesOf(const std::string& world, const std::set<int32_t>& moving) {
    if (moving.empty()) {
        return world;
    }
    std::istringstream in(world);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        int32_t id = 0;
        const size_t open = line.find(" at [");
        const size_t close = open == std::string::npos ? open : line.find(']', open);
        if (words >> kind >> id && kind == "B" && moving.count(id) != 0 && close != std::string::npos) {
            line = line.substr(0, open) + " moving" + line.substr(close + 1);
        }
        out += line + "\n";
    }
    return out;
}

// A character pressed against bodies stands still on the host, while a player's copy of it,
// simulated between the host's updates (four a second), pushes itself out of the contacts and is
// set back by the next update. Such a character of `seen` that stands within a tenth of a unit
// of where `expected` has it is written at the same place as there; any other stays as it is.
std::string withPressedCharactersAligned(const std::string& expected, const std::string& seen,
                                         const std::set<int32_t>& pressed) {
    if (pressed.empty()) {
        return seen;
    }
    // "Char <id> owner <owner> at <x> <y> <z> ..." in thousandths: the id and the three values.
    const auto parse = [](const std::string& line, int32_t& id, long(&at)[3]) {
        std::istringstream words(line);
        std::string kind;
        std::string ownerKey;
        std::string owner;
        std::string atKey;
        return bool(words >> kind >> id >> ownerKey >> owner >> atKey >> at[0] >> at[1] >> at[2]) &&
               kind == "Char" && atKey == "at";
    };
    std::map<int32_t, std::string> hostLines;
    std::istringstream hostIn(expected);
    for (std::string line; std::getline(hostIn, line);) {
        int32_t id = 0;
        long at[3] = {};
        if (parse(line, id, at) && pressed.count(id) != 0) {
            hostLines[id] = line;
        }
    }
    std::istringstream in(seen);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        int32_t id = 0;
        long at[3] = {};
        long hostAt[3] = {};
        int32_t hostId = 0;
        const auto found = parse(line, id, at) ? hostLines.find(id) : hostLines.end();
        if (found != hostLines.end() && parse(found->second, hostId, hostAt) &&
            std::abs(at[0] - hostAt[0]) <= 100 && std::abs(at[1] - hostAt[1]) <= 100 &&
            std::abs(at[2] - hostAt[2]) <= 100) {
            line = found->second;
        }
        out += line + "\n";
    }
    return out;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0.0;
    }
    const size_t at = std::min(values.size() - 1, size_t(share * double(values.size())));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(at), values.end());
    return values[at];
}

// One seeded player: its process (none while it is away), its generator and its building ground.
struct SoakPlayer {
    std::string name;
    int index = 0;
    std::unique_ptr<RemoteClientProcess> process;
    // The peer id of its current connection.
    uint64_t id = 0;
    std::mt19937 random;
    Vec3i corner;
    int chatLines = 0;
    // The steering seat the player sits in, or -1.
    int32_t seatId = -1;
    // The last creation it saved from its lift, as blueprint text.
    std::string blueprint;
    // It holds its lift's key (up or down): the platform travels until it lets go.
    bool liftKeyHeld = false;
    // It builds cars on its lift and drives them; the plate of the car it let down (a part id)
    // or -1, where that plate stood at the player's last turn in it, and which way it drives.
    bool buildsCars = false;
    int32_t carPlateId = -1;
    std::optional<btVector3> carAt;
    bool carForward = true;
};

class SoakHarnessTest : public ::testing::TestWithParam<SoakCase> {
protected:
    void SetUp() override {
        HostOptions options;
        options.transport = GetParam().transport;
        options.physics = true;
        options.groundHalfSize = GroundHalfSize;
        options.worldFile = folder.path / "Soak.db";
        host = std::make_unique<HostSession>(options);
        ASSERT_TRUE(host->start());
        ASSERT_TRUE(host->runUntil([&] { return host->client().getState() == NetworkClient::Joined; }));
        for (int i = 0; i < PlayerCount; ++i) {
            SoakPlayer& player = players.emplace_back();
            player.name = "Player" + std::to_string(i);
            player.index = i + 1;
            player.random.seed(soakSettings(GetParam()).seed + uint32_t(i));
            player.buildsCars = i % 2 == 0;
            // Grounds 8 units apart in a 4 x 2 grid around the spawn, each inside the host's floor.
            player.corner = Vec3i((i % 4) * 32 - 64, (i / 4) * 32 - 32, 0);
            ASSERT_TRUE(join(player)) << player.name;
        }
    }
    void TearDown() override {
        for (SoakPlayer& player : players) {
            if (player.process && player.process->isRunning()) {
                EXPECT_TRUE(player.process->quit()) << player.name;
            }
        }
        players.clear();
        host.reset();
    }

    bool join(SoakPlayer& player) {
        // Each player's game steps its own physics, as the game's client does: a lift carries
        // its creation along there too.
        RemoteClientOptions options = host->remoteOptions(player.name, player.index);
        options.groundHalfSize = GroundHalfSize;
        player.process = std::make_unique<RemoteClientProcess>(options);
        if (!player.process->isRunning() ||
            !host->runUntil([&] { return player.process->state() == NetworkClient::Joined; })) {
            return false;
        }
        player.id = player.process->ownId();
        player.seatId = -1;
        player.liftKeyHeld = false;
        return player.id != 0;
    }

    // One host frame, timed.
    void frame() {
        const Clock::time_point start = Clock::now();
        host->frame(FrameSeconds);
        frameMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ++frames;
    }

    bool send(SoakPlayer& player, const Bytes& bytes) {
        if (!player.process->sendRaw(bytes, true, ClientGameChannel)) {
            return false;
        }
        ++requests;
        return true;
    }

    Character* characterOf(SoakPlayer& player) {
        const std::shared_ptr<ClientInstance> client =
            host->getListenServer().getClientCommunication()->getClient(player.id);
        return client && client->getCharacter() ? dynamic_cast<Character*>(client->getCharacter().get())
                                                : nullptr;
    }

    // The live parts on the player's ground, by body. A creation waiting without room on a lift
    // (ghost bodies, shown to its owner's lift tool alone) is no one's to build on, link or weld.
    std::vector<std::shared_ptr<ChildShape>> partsOf(const SoakPlayer& player) {
        std::vector<std::shared_ptr<ChildShape>> parts;
        for (const auto& [id, part] : host->registry().getChildShapes()) {
            const std::shared_ptr<RigidBody> body = part->getBody();
            const std::optional<btVector3> at = liveAnchorCell(*part);
            if (!at || body->isGhost() || onTravellingLift(*body)) {
                continue;
            }
            const float x = at->x() - float(player.corner.x);
            const float y = at->y() - float(player.corner.y);
            if (x > -8.0f && x < float(AreaCells + 8) && y > -8.0f && y < float(AreaCells + 8)) {
                parts.push_back(part);
            }
        }
        return parts;
    }

    // Whether the body stands on a lift whose platform is on its way to another level. A body
    // made there meanwhile (a part removed from a carried body splits it) reaches each player
    // where the host's platform stood, not where that player's stood, so no one works on a
    // travelling creation: its owner lets go of the key at its next turn.
    bool onTravellingLift(const RigidBody& body) {
        const auto* fixed = dynamic_cast<const StaticBody*>(&body);
        const std::shared_ptr<Lift> lift =
            fixed != nullptr && fixed->getLiftId() > 0
                ? std::dynamic_pointer_cast<Lift>(host->registry().getLift(fixed->getLiftId()))
                : nullptr;
        return lift && (lift->getPendingMove() != 0 || lift->getHeight() != float(lift->getLevel()));
    }

    std::vector<std::shared_ptr<ControllerBase>> gatesOf(const SoakPlayer& player) {
        std::vector<std::shared_ptr<ControllerBase>> gates;
        for (const auto& part : partsOf(player)) {
            if (const std::shared_ptr<ControllerBase> controller = part->getController()) {
                gates.push_back(controller);
            }
        }
        return gates;
    }

    template <class T>
    static const T& pick(SoakPlayer& player, const std::vector<T>& from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(player.random)];
    }

    // One thing the player does, as its game would send it.
    void act(SoakPlayer& player) {
        if (player.liftKeyHeld) {
            if (const std::shared_ptr<Lift> lift = host->registry().getLiftOfOwner(player.id)) {
                holdLiftKey(player, *lift, 0);
                ++counts["stop lift"];
                return;
            }
            player.liftKeyHeld = false;
        }
        // A car on its lift or let down from it goes on being built or driven, most turns: also
        // before the player first sits in it, or it waits for the rare turn that picks the car.
        if (player.buildsCars && (carOnLift(player) || carPlate(player)) && player.random() % 3 != 0) {
            car(player);
            return;
        }
        std::uniform_int_distribution<int> percent(0, 99);
        const std::vector<std::shared_ptr<ChildShape>> parts = partsOf(player);
        int roll = percent(player.random);
        if (parts.size() >= MaxPartsPerPlayer && roll >= 20 && roll < 45) {
            roll = 45; // a full ground: remove instead of building
        }
        if (roll < 18) {
            walk(player);
        } else if (roll < 45) {
            build(player, roll < 38 ? woodUuid : logicUuid);
        } else if (roll < 56) {
            if (!parts.empty()) {
                const auto& part = pick(player, parts);
                RemoveRequest removal;
                removal.target = part->getBody()->getId();
                removal.targetSub = part->getId();
                send(player, encode(RemoveMessage{removal}));
                ++counts["remove"];
            }
        } else if (roll < 67) {
            if (!parts.empty()) {
                const auto& part = pick(player, parts);
                PaintRequest paint;
                paint.target = part->getBody()->getId();
                paint.targetSub = part->getId();
                paint.colour = 0xFF000000u | (uint32_t(player.random()) & 0xFFFFFFu);
                send(player, encode(PaintMessage{paint}));
                ++counts["paint"];
            }
        } else if (roll < 76) {
            const std::vector<std::shared_ptr<ControllerBase>> gates = gatesOf(player);
            if (gates.size() >= 2) {
                const auto& from = pick(player, gates);
                const auto& to = pick(player, gates);
                const uint8_t op =
                    ConnectRequest::TargetPart |
                    (player.random() % 3 == 0 ? ConnectRequest::Disconnect : ConnectRequest::Connect);
                send(player, encode(ConnectMessage{ConnectRequest(op, from->getId(), to->getId())}));
                ++counts["connect"];
            }
        } else if (roll < 85) {
            useLift(player, parts);
        } else if (roll < 90) {
            if (player.buildsCars && roll >= 87) {
                car(player);
            } else {
                drive(player);
            }
        } else if (roll < 95) {
            ASSERT_TRUE(
                player.process->say(player.name + " says line " + std::to_string(++player.chatLines)));
            ++requests;
            ++counts["chat"];
        } else {
            const float yaw = std::uniform_real_distribution<float>(-3.14f, 3.14f)(player.random);
            ASSERT_TRUE(player.process->look(yaw, 0.0f));
            ++requests;
            ++counts["look"];
        }
    }

    // Holds a direction for a while: a random one, or home when the player strayed far from its
    // ground (the host's floor ends 64 units from the spawn).
    void walk(SoakPlayer& player) {
        Vec3f direction;
        const int choice = int(player.random() % 9);
        if (choice < 8) {
            const float angle = float(choice) * 0.785398f;
            direction = Vec3f(std::cos(angle), std::sin(angle), 0.0f);
        }
        if (const Character* character = characterOf(player)) {
            const Vec3f at = character->getPosition();
            const Vec3f home(float(player.corner.x) * 0.25f, float(player.corner.y) * 0.25f, at.z);
            const float dx = home.x - at.x;
            const float dy = home.y - at.y;
            const float distance = std::sqrt(dx * dx + dy * dy);
            if (distance > 12.0f) {
                direction = Vec3f(dx / distance, dy / distance, 0.0f);
            }
        }
        ASSERT_TRUE(player.process->holdMove(direction));
        ++requests;
        ++counts["walk"];
    }

    // The first part of the player's ground made of `item`, or empty.
    std::shared_ptr<ChildShape> partMadeOf(const SoakPlayer& player, const ItemUuid& item) {
        for (const auto& part : partsOf(player)) {
            const ItemUuid* uuid = part->getShape() ? part->getShape()->getUuid() : nullptr;
            if (uuid != nullptr && *uuid == item) {
                return part;
            }
        }
        return {};
    }

    // A steering seat and a gas engine on the player's ground, the seat linked to the engine;
    // the player sits down, holds controls (forward, back, left, right in any mix) and stands up
    // again now and then.
    void drive(SoakPlayer& player) {
        const std::shared_ptr<ChildShape> seatPart = partMadeOf(player, steeringSeatUuid);
        const std::shared_ptr<ChildShape> enginePart = partMadeOf(player, gasEngineUuid);
        if (!seatPart) {
            build(player, steeringSeatUuid);
            return;
        }
        if (!enginePart) {
            build(player, gasEngineUuid);
            return;
        }
        const auto seat = std::dynamic_pointer_cast<SteeringController>(seatPart->getController());
        const std::shared_ptr<ControllerBase> engine = enginePart->getController();
        if (seat && engine) {
            takeTheWheel(player, *seat, *engine, uint8_t(player.random() % 16), "");
        }
    }

    // The player sits down in the seat, linked to the engine, holds `controls` or stands up
    // again now and then; counted with `what` before each name.
    void takeTheWheel(SoakPlayer& player, const SteeringController& seat, const ControllerBase& engine,
                      uint8_t controls, const std::string& what) {
        const Character* character = characterOf(player);
        if (character == nullptr) {
            return;
        }
        const std::shared_ptr<Character> occupant = seat.getSeatedCharacter();
        if (!occupant) {
            // Out of the seat it sits in first, as the game lets it sit in one seat at a time: the
            // one the host has it in. A request names the player's own character and toggles, so
            // one sent to the seat it last asked for, when the host refused that sit (someone sat
            // there first), sat it down there instead and every sit after that was refused.
            if (const std::shared_ptr<NetObj> sitting = character->getSeat();
                sitting && sitting->getId() != seat.getId()) {
                send(player, encode(steeringRequest(sitting->getId(), character->getId(), 0)));
            }
            send(player,
                 encode(ConnectMessage{ConnectRequest(ConnectRequest::TargetPart | ConnectRequest::Connect,
                                                      seat.getId(), engine.getId())}));
            send(player, encode(steeringRequest(seat.getId(), character->getId(), 0)));
            player.seatId = seat.getId();
            ++counts[what + "sit"];
        } else if (occupant->getId() != character->getId()) {
            walk(player);
        } else if (player.random() % 4 == 0) {
            send(player, encode(steeringRequest(seat.getId(), character->getId(), 0)));
            player.seatId = -1;
            ++counts[what + "stand up"];
        } else {
            send(player, encode(steeringRequest(seat.getId(), -1, controls)));
            ++counts[what + "drive"];
        }
    }

    // ---- the car --------------------------------------------------------------------------------
    // Built on the player's lift through build requests, in cells of the plate's grid from the
    // car's corner o (the plate lies at o + (0, 0, 5), 8 x 12 x 1 cells, its length along y):
    // a concrete stand under the plate's middle carries it while it is built; wooden hangers under
    // its two back corners carry the back wheels' bearings; under its two front corners a bearing
    // turning about the vertical holds a wooden knuckle, whose bearing holds a front wheel; a
    // steering seat and a gas engine stand on the plate. The seat steers the knuckles and feeds
    // the engine, which drives the back wheels. The player takes its lift away, which lets the
    // car down onto its stand; then the stand goes and the car drops the cell between the stand's
    // foot and its wheels'.
    struct CarCell {
        Vec3i cell;
        Vec3i size;
    };
    static constexpr CarCell CarStand{{2, 4, 0}, {4, 4, 5}};
    static constexpr Vec3i CarPlate{0, 0, 5};
    static constexpr CarCell CarHangers[2] = {{{0, 9, 2}, {2, 2, 3}}, {{6, 9, 2}, {2, 2, 3}}};
    static constexpr CarCell CarKnuckles[2] = {{{0, 0, 2}, {2, 2, 2}}, {{6, 0, 2}, {2, 2, 2}}};
    static constexpr Vec3i CarSeat{2, 7, 6};
    static constexpr Vec3i CarEngine{2, 1, 6};
    // Left then right: the knuckles' bearings under the plate, the front wheels' on the knuckles
    // and the back wheels' on the hangers, each with the face it stands on.
    static constexpr Vec3i CarSteerBearings[2] = {{0, 1, 4}, {7, 1, 4}};
    static constexpr Vec3i CarFrontBearings[2] = {{-1, 1, 3}, {8, 1, 3}};
    static constexpr Vec3i CarBackBearings[2] = {{-1, 10, 3}, {8, 10, 3}};
    static constexpr Vec3i CarSides[2] = {NegX, PosX};

    static const ItemUuid* itemOf(const ChildShape& part) {
        return part.getRevision() >= 0 && part.getShape() ? part.getShape()->getUuid() : nullptr;
    }

    // The live part of the body made of `item`, or empty.
    static std::shared_ptr<ChildShape> partOf(const RigidBody& body, const ItemUuid& item) {
        for (const auto& part : body.getChildShapes()) {
            const ItemUuid* uuid = itemOf(*part);
            if (uuid != nullptr && *uuid == item) {
                return part;
            }
        }
        return {};
    }

    // The first live part of the lift's creation made of `item`, or empty.
    static std::shared_ptr<ChildShape> partOnLift(const Lift& lift, const ItemUuid& item) {
        for (const auto& body : lift.getBodies()) {
            if (std::shared_ptr<ChildShape> part = partOf(*body, item)) {
                return part;
            }
        }
        return {};
    }

    bool carOnLift(const SoakPlayer& player) {
        const std::shared_ptr<Lift> lift = host->registry().getLiftOfOwner(player.id);
        return lift && (partOnLift(*lift, concreteUuid) || partOnLift(*lift, metalUuid));
    }

    // The plate of the car the player let down, while it is a live part of a moving body.
    std::shared_ptr<ChildShape> carPlate(const SoakPlayer& player) {
        const std::shared_ptr<ChildShape> plate = host->registry().getChildShape(player.carPlateId);
        return plate && itemOf(*plate) != nullptr && plate->getBody() && plate->getBody()->isDynamic()
                   ? plate
                   : nullptr;
    }

    // The player's turn at its car: it drives the one it let down, or builds one on its lift.
    void car(SoakPlayer& player) {
        const std::shared_ptr<Lift> lift = host->registry().getLiftOfOwner(player.id);
        if (const std::shared_ptr<ChildShape> plate = carPlate(player)) {
            driveCar(player, *plate);
        } else if (!lift) {
            useLift(player, {});
        } else if (lift->getPendingMove() == 0 && lift->getHeight() == float(lift->getLevel())) {
            buildCar(player, *lift);
        }
    }

    // Sends what the car on the lift lacks, everything that can be built now in one turn; the
    // links once it has all its parts; then lets the car down. What else the lift carries is
    // cleared off first.
    void buildCar(SoakPlayer& player, const Lift& lift) {
        const std::shared_ptr<ChildShape> stand = partOnLift(lift, concreteUuid);
        const std::shared_ptr<ChildShape> plate = partOnLift(lift, metalUuid);
        ClearLiftMessage clear;
        clear.value = uint32_t(lift.getId());
        if (!plate) {
            if (lift.getBodies().empty()) {
                // On the middle of the platform as it stands at its level.
                const Vec3i middle = lift.getCell() + Vec3i(-2, -2, lift.getLevel() + 2);
                send(player, encode(BuildMessage{buildRequest(BuildRequest::TargetLift, lift.getId(),
                                                              concreteUuid, middle, CarStand.size)}));
                ++counts["car stand"];
            } else if (stand) {
                const Vec3i corner = stand->getPosition() - CarStand.cell;
                send(player, encode(BuildMessage{buildRequest(stand->getBody()->getId(), stand->getId(),
                                                              metalUuid, corner + CarPlate, {8, 12, 1})}));
                ++counts["car plate"];
            } else {
                send(player, encode(clear));
                ++counts["lift cleared"];
            }
            return;
        }
        const std::shared_ptr<RigidBody> chassis = plate->getBody();
        const Vec3i corner = plate->getPosition() - CarPlate;
        std::vector<Bytes> missing;
        const auto build = [&](int32_t target, int32_t targetSub, const ItemUuid& item, const Vec3i& cell,
                               const Vec3i& size) {
            missing.push_back(
                encode(BuildMessage{buildRequest(target, targetSub, item, corner + cell, size)}));
        };
        // A bearing on the face of `part` whose normal is `normal`, as the build mode sends it.
        const auto bearingOn = [&](const ChildShape& part, const Vec3i& cell, const Vec3i& normal) {
            BuildRequest request =
                buildRequest(part.getBody()->getId(), part.getId(), bearingUuid, corner + cell);
            request.zAxis = normal;
            request.xAxis = normal.x != 0 ? PosY : PosX;
            missing.push_back(encode(BuildMessage{request}));
        };
        // A small wheel on the bearing, its axle across the car and its middle on the bearing's
        // axis, a cell out from it.
        const auto wheelOn = [&](const Joint& bearing, const Vec3i& cell, const Vec3i& side) {
            BuildRequest request = buildRequest(BuildRequest::TargetJoint, bearing.getId(), smallWheelUuid,
                                                corner + cell + Vec3i(side.x > 0 ? 1 : -2, -2, -2));
            request.zAxis = PosX;
            request.xAxis = PosY;
            missing.push_back(encode(BuildMessage{request}));
        };
        std::shared_ptr<Joint> steering[2];
        std::shared_ptr<Joint> driven[2];
        for (int side = 0; side < 2; ++side) {
            const std::shared_ptr<ChildShape> hanger = partAt(*chassis, corner + CarHangers[side].cell);
            if (!hanger) {
                build(chassis->getId(), plate->getId(), woodUuid, CarHangers[side].cell,
                      CarHangers[side].size);
            } else if (!(driven[side] = hanger->getJointAt(corner + CarBackBearings[side]))) {
                bearingOn(*hanger, CarBackBearings[side], CarSides[side]);
            } else if (!driven[side]->getChildShapeB()) {
                wheelOn(*driven[side], CarBackBearings[side], CarSides[side]);
            }
            steering[side] = plate->getJointAt(corner + CarSteerBearings[side]);
            if (!steering[side]) {
                bearingOn(*plate, CarSteerBearings[side], NegZ);
                continue;
            }
            const std::shared_ptr<ChildShape> knuckle = steering[side]->getChildShapeB();
            if (!knuckle) {
                build(BuildRequest::TargetJoint, steering[side]->getId(), woodUuid, CarKnuckles[side].cell,
                      CarKnuckles[side].size);
                continue;
            }
            const std::shared_ptr<Joint> axle = knuckle->getJointAt(corner + CarFrontBearings[side]);
            if (!axle) {
                bearingOn(*knuckle, CarFrontBearings[side], CarSides[side]);
            } else if (!axle->getChildShapeB()) {
                wheelOn(*axle, CarFrontBearings[side], CarSides[side]);
            }
        }
        const std::shared_ptr<ChildShape> seatPart = partAt(*chassis, corner + CarSeat);
        const std::shared_ptr<ChildShape> enginePart = partAt(*chassis, corner + CarEngine);
        if (!seatPart) {
            build(chassis->getId(), plate->getId(), steeringSeatUuid, CarSeat, {});
        }
        if (!enginePart) {
            build(chassis->getId(), plate->getId(), gasEngineUuid, CarEngine, {});
        }
        const auto seat =
            seatPart ? std::dynamic_pointer_cast<SteeringController>(seatPart->getController()) : nullptr;
        const std::shared_ptr<ControllerBase> engine = enginePart ? enginePart->getController() : nullptr;
        const bool linking = missing.empty() && seat && engine;
        if (linking) {
            linkCar(missing, *plate, *seat, *engine);
        }
        if (!missing.empty()) {
            for (const Bytes& request : missing) {
                send(player, request);
            }
            ++counts[linking ? "car links" : "car parts"];
        } else {
            // Taken away, the lift lets its creation down.
            RemoveRequest takeDown;
            takeDown.target = RemoveRequest::TargetLift;
            takeDown.targetSub = lift.getId();
            send(player, encode(RemoveMessage{takeDown}));
            player.carPlateId = plate->getId();
            player.carAt.reset();
            ++counts["car let down"];
        }
    }

    // The links the car still lacks, as connect requests: the seat feeds the engine and steers
    // the knuckles, the engine drives the back wheels. The knuckles' bearings point down and the
    // left wheel's the other way from the right one's: those are marked reversed, so that left
    // steers left and both back wheels drive forward.
    void linkCar(std::vector<Bytes>& out, const ChildShape& plate, const ControllerBase& seat,
                 const ControllerBase& engine) {
        const Vec3i corner = plate.getPosition() - CarPlate;
        const auto link = [&](const ControllerBase& source, const std::shared_ptr<Joint>& joint,
                              bool reversed) {
            if (!joint) {
                return;
            }
            const uint8_t toJoint = ConnectRequest::TargetJoint;
            if (!source.hasJoint(joint)) {
                out.push_back(encode(ConnectMessage{
                    ConnectRequest(toJoint | ConnectRequest::Connect, source.getId(), joint->getId())}));
            }
            if (source.hasJoint(joint) ? source.isJointReversed(joint) != reversed : reversed) {
                out.push_back(encode(ConnectMessage{
                    ConnectRequest(toJoint | ConnectRequest::Toggle, source.getId(), joint->getId())}));
            }
        };
        if (!seat.hasOutput(engine.getSelf())) {
            out.push_back(encode(ConnectMessage{ConnectRequest(
                ConnectRequest::TargetPart | ConnectRequest::Connect, seat.getId(), engine.getId())}));
        }
        for (int side = 0; side < 2; ++side) {
            link(seat, plate.getJointAt(corner + CarSteerBearings[side]), true);
            const std::shared_ptr<ChildShape> hanger =
                partAt(*plate.getBody(), corner + CarHangers[side].cell);
            link(engine, hanger ? hanger->getJointAt(corner + CarBackBearings[side]) : nullptr, side == 0);
        }
    }

    // Every link of an interactive part to a bearing is undone, as a player's connect tool sends
    // it. A bearing on a motor wakes its bodies at every step, and only a creation at rest holds
    // the very same pose on every player: also a car whose chassis stands still (on its lift, or
    // welded to the ground) turns its wheels. The cars' drivers link them again at their next
    // turn in them.
    void parkCars() {
        for (const auto& [id, controller] : host->registry().getControllers()) {
            const auto* typed = dynamic_cast<const ControllerBase*>(controller.get());
            if (typed == nullptr) {
                continue;
            }
            for (const auto& joint : typed->getJoints()) {
                send(players.front(), encode(ConnectMessage{ConnectRequest(ConnectRequest::TargetJoint |
                                                                               ConnectRequest::Disconnect,
                                                                           typed->getId(), joint->getId())}));
                ++counts["car parked"];
            }
        }
    }

    // The live part of the body whose cell is `cell`, or empty.
    static std::shared_ptr<ChildShape> partAt(const RigidBody& body, const Vec3i& cell) {
        for (const auto& part : body.getChildShapes()) {
            if (part->getRevision() >= 0 && part->getPosition() == cell) {
                return part;
            }
        }
        return {};
    }

    // The player drives its car forward and back in turn, steering as it likes; the way the car
    // went since its last turn in it and the fastest its driven wheels turn count in the figures.
    void driveCar(SoakPlayer& player, const ChildShape& plate) {
        const RigidBody& chassis = *plate.getBody();
        const std::shared_ptr<ChildShape> seatPart = partOf(chassis, steeringSeatUuid);
        const std::shared_ptr<ChildShape> enginePart = partOf(chassis, gasEngineUuid);
        const auto seat =
            seatPart ? std::dynamic_pointer_cast<SteeringController>(seatPart->getController()) : nullptr;
        const std::shared_ptr<ControllerBase> engine = enginePart ? enginePart->getController() : nullptr;
        if (!seat || !engine) {
            player.carPlateId = -1; // taken apart: the player builds another
            return;
        }
        // Down from the lift it stands on its stand: the stand goes and the car drops onto its
        // wheels.
        if (const std::shared_ptr<ChildShape> stand = partOf(chassis, concreteUuid)) {
            RemoveRequest removal;
            removal.target = chassis.getId();
            removal.targetSub = stand->getId();
            send(player, encode(RemoveMessage{removal}));
            ++counts["car off its stand"];
            return;
        }
        std::vector<Bytes> links;
        linkCar(links, plate, *seat, *engine);
        for (const Bytes& request : links) {
            send(player, request);
        }
        const btVector3 at = chassis.getTransform().getOrigin();
        if (player.carAt) {
            carTravel += double((at - *player.carAt).length());
        }
        player.carAt = at;
        for (const auto& joint : engine->getJoints()) {
            if (const auto* bearing = dynamic_cast<const RotationalJoint*>(joint.get())) {
                fastestWheel = std::max(fastestWheel, std::abs(bearing->getAngularVelocity()));
            }
        }
        player.carForward = !player.carForward;
        const uint8_t steer = uint8_t(player.random() % 3); // none, left or right
        takeTheWheel(player, *seat, *engine,
                     uint8_t((player.carForward ? SteeringController::InputForward
                                                : SteeringController::InputBackward) |
                             steer),
                     "car ");
    }

    // The player's lift stands beside its ground. Empty, it gets a block or the player's saved
    // blueprint built on it, or lifts a creation that fell on the ground; carrying, the player
    // saves the creation as a blueprint (its own copy of the world equals the host's at every
    // checkpoint, so the host's copy writes the same text), welds it onto one of its blocks, or
    // lets it down, where it falls and comes to rest.
    void useLift(SoakPlayer& player, const std::vector<std::shared_ptr<ChildShape>>& parts) {
        const std::shared_ptr<Lift> lift = host->registry().getLiftOfOwner(player.id);
        const int choice = int(player.random() % 4);
        if (!lift || (lift->getBodies().empty() && choice == 3)) {
            LiftRequest place;
            place.cell = liftCell(player);
            place.height = 2 + int32_t(player.random() % 6);
            place.body = -1;
            for (const auto& part : parts) {
                if (lift && part->getBody()->isDynamic()) {
                    place.body = part->getBody()->getId();
                    place.offset = liftSpotUnder(part->getBody());
                    break;
                }
            }
            send(player, encode(PlaceLiftMessage{place}));
            ++counts[place.body > 0 ? "lift creation" : "place lift"];
            return;
        }
        const Lift::BodySet carried = lift->getBodies();
        if (carried.empty()) {
            if (!player.blueprint.empty() && choice < 2) {
                send(player, encode(BlueprintOnLiftMessage{
                                 BlueprintBuildRequest::ofText(lift->getId(), player.blueprint)}));
                ++counts["build blueprint"];
                return;
            }
            send(player, encode(blockOnLift(*lift, woodUuid)));
            ++counts["build on lift"];
            return;
        }
        if (player.random() % 4 == 0) {
            // Up from the lower levels, down from the upper ones, until the player's next turn.
            holdLiftKey(player, *lift, lift->getLevel() < Lift::MaxLevel / 2 ? 1 : -1);
            ++counts["travel lift"];
        } else if (choice == 0) {
            player.blueprint = blueprintJsonText(carried);
            ++counts["save blueprint"];
        } else if (choice == 1) {
            for (const auto& part : parts) {
                const std::shared_ptr<RigidBody> target = part->getBody();
                if (target->isStatic() && carried.count(target) == 0) {
                    WeldRequest weld;
                    weld.target = uint32_t(target->getId());
                    weld.moved = uint32_t((*carried.begin())->getId());
                    weld.transform = TransformRecord::fromTransform(
                        btTransform(btMatrix3x3::getIdentity(), btVector3(0.0f, 0.0f, 0.75f)));
                    send(player, encode(WeldMessage{weld}));
                    ++counts["weld"];
                    break;
                }
            }
        } else {
            ClearLiftMessage clear;
            clear.value = uint32_t(lift->getId());
            send(player, encode(clear));
            ++counts["lift cleared"];
        }
    }

    // Where the player's lift goes: at one of two spots beside its ground, four units apart, the
    // one farther from the car it let down. An empty lift may go anywhere, also into a creation:
    // placed under the car, it held the car up with its wheels turning in the air.
    Vec3i liftCell(const SoakPlayer& player) {
        const Vec3i near(player.corner.x + 4, player.corner.y + AreaCells + 3, 0);
        const Vec3i far = near + Vec3i(16, 0, 0);
        const std::shared_ptr<ChildShape> plate = carPlate(player);
        if (!plate) {
            return near;
        }
        const float carX = plate->getBody()->getTransform().getOrigin().x() * 4.0f;
        return std::abs(carX - float(near.x)) < std::abs(carX - float(far.x)) ? far : near;
    }

    // The player holds its lift's key up (1) or down (-1), or lets go (0), as its game sends it.
    void holdLiftKey(SoakPlayer& player, const Lift& lift, int32_t move) {
        send(player, encode(LiftLevelMessage{true, uint32_t(lift.getId()), uint32_t(move)}));
        player.liftKeyHeld = move != 0;
    }

    // Where the lift tool sets a creation on the platform, as it sends it: the touching cell under
    // the creation's middle found by the lift's sweeps, or without a hit the middle of its
    // footprint at its lowest cell.
    Vec3i liftSpotUnder(const std::shared_ptr<RigidBody>& picked) {
        LiftBodySet creation;
        picked->collectConnectedBodies(creation);
        Vec3i low = picked->getBlockBoundsMin();
        Vec3i high = picked->getBlockBoundsMax();
        for (const auto& body : creation) {
            for (int axis = 0; axis < 3; ++axis) {
                low[axis] = std::min(low[axis], body->getBlockBoundsMin()[axis]);
                high[axis] = std::max(high[axis], body->getBlockBoundsMax()[axis]);
            }
        }
        Vec3i spot;
        if (findFreeLiftSpot(creation, low, high, spot)) {
            return spot;
        }
        return Vec3i(low.x + (high.x - low.x) / 2, low.y + (high.y - low.y) / 2, low.z);
    }

    // A block dragged to 1..4 x 1..4 x 1..2 cells, or a logic gate turned a quarter turn or not,
    // on the ground of the player's square.
    void build(SoakPlayer& player, const ItemUuid& item) {
        std::uniform_int_distribution<int32_t> cell(0, AreaCells - 5);
        std::uniform_int_distribution<int32_t> length(1, 4);
        BuildRequest request;
        request.target = BuildRequest::TargetGround;
        request.targetSub = -1;
        request.item = item;
        request.position =
            Vec3i(player.corner.x + cell(player.random), player.corner.y + cell(player.random), 0);
        request.attachCell = request.position;
        // A block goes east and up as the build mode sends it; a gate is turned a quarter turn
        // or not.
        const bool turned = item != woodUuid && player.random() % 2 == 0;
        request.xAxis = turned ? Vec3i(0, 1, 0) : PosX;
        request.zAxis = PosZ;
        if (item == woodUuid) {
            request.blockSize =
                Vec3i(length(player.random), length(player.random), 1 + int32_t(player.random() % 2));
        }
        send(player, encode(BuildMessage{request}));
        ++counts[item == woodUuid ? "build block" : "build gate"];
    }

    // Everyone stops and the cars are parked; true when each player's world came to equal the
    // host's. The first difference of each player that did not is kept.
    bool worldsAgree(std::vector<std::string>& differences) {
        parkCars();
        for (SoakPlayer& player : players) {
            EXPECT_TRUE(player.process->holdMove(Vec3f())) << player.name;
            if (player.seatId >= 0 && host->registry().getController(player.seatId)) {
                send(player, encode(steeringRequest(player.seatId, -1, 0)));
            }
            if (const std::shared_ptr<Lift> lift = host->registry().getLiftOfOwner(player.id);
                lift && player.liftKeyHeld) {
                holdLiftKey(player, *lift, 0);
            }
        }
        // Parked cars and falling bodies come to rest first. What the host still moves ten seconds
        // of game time later (a loose wheel spinning on its rim) is compared without its pose.
        int settleFrames = 0;
        const bool settled = host->runUntil(
            [&] { return movingBodies().empty() || ++settleFrames > int(SettleSeconds / FrameSeconds); });
        EXPECT_TRUE(settled) << "the host did not run its frames";
        std::string expected;
        std::set<int32_t> moving;
        std::set<int32_t> pressed;
        // A player's world as the host's is compared with it: the same ghosts left out, the moving
        // bodies' poses left out, the pressed characters aligned.
        const auto comparable = [&](const std::string& hostText, const std::string& world,
                                    const std::string& hostWorld) {
            return withPressedCharactersAligned(
                hostText, withoutPosesOf(withoutGhosts(world, hostWorld), moving), pressed);
        };
        const bool agreed = host->runUntil(
            [&] {
                const std::string hostWorld = host->world();
                moving = movingBodies();
                pressed = pressedCharacters();
                expected = withoutPosesOf(withoutGhosts(hostWorld, hostWorld), moving);
                return std::all_of(players.begin(), players.end(), [&](SoakPlayer& player) {
                    return firstDifference(expected, comparable(expected, player.process->world(), hostWorld))
                        .empty();
                });
            },
            std::chrono::seconds(120));
        movingAtCheckpoint = moving.size();
        pressedAtCheckpoint = pressed.size();
        // Agreeing on a pose that is not a number is no agreement: the world file cannot keep it.
        bool finite = true;
        std::istringstream hostLines(host->world());
        for (std::string line; std::getline(hostLines, line);) {
            if (line.find(NotFiniteText) != std::string::npos) {
                differences.push_back("the host holds a value that is not a finite number: " + line);
                finite = false;
            }
        }
        if (!agreed) {
            const std::string hostWorld = host->world();
            // Each differing body: what it is about on the host, and on the first player that
            // holds it elsewhere; each differing character, on the host and on each such player.
            std::map<int32_t, std::string> bodies;
            std::vector<std::string> characters;
            for (SoakPlayer& player : players) {
                const std::string hostText = withoutPosesOf(withoutGhosts(hostWorld, hostWorld), moving);
                const std::string playerWorld = comparable(hostText, player.process->world(), hostWorld);
                const std::string difference = firstDifference(hostText, playerWorld);
                if (!difference.empty()) {
                    differences.push_back(player.name + ": " + difference);
                }
                for (int32_t id : differingObjects(hostText, playerWorld, "B")) {
                    if (bodies.count(id) == 0) {
                        bodies[id] = "body " + std::to_string(id) + " on the host:\n" +
                                     host->explainBody(id) + "on " + player.name + ":\n" +
                                     player.process->explainBody(id);
                    }
                }
                for (int32_t id : differingObjects(hostWorld, playerWorld, "Char")) {
                    characters.push_back("character " + std::to_string(id) + " on the host:\n" +
                                         host->explainCharacter(id) + "on " + player.name + ":\n" +
                                         player.process->explainCharacter(id));
                }
            }
            for (const auto& [id, report] : bodies) {
                differences.push_back(report);
            }
            differences.insert(differences.end(), characters.begin(), characters.end());
        }
        return agreed && finite;
    }

    // The dynamic bodies the host's physics has not put to rest.
    std::set<int32_t> movingBodies() {
        std::set<int32_t> moving;
        for (const auto& [id, body] : host->registry().getBodies()) {
            const std::shared_ptr<BodyPhysicsProxy> proxy =
                body->isDynamic() ? host->registry().getBodyPhysics(id) : nullptr;
            if (proxy && !proxy->isSleeping()) {
                moving.insert(id);
            }
        }
        return moving;
    }

    // The characters the host holds overlapping a moving (dynamic) body.
    std::set<int32_t> pressedCharacters() {
        std::set<int32_t> pressed;
        for (const auto& [id, character] : host->registry().getCharacters()) {
            std::istringstream report(host->explainCharacter(id));
            for (std::string line; std::getline(report, line);) {
                if (line.find("overlaps body") != std::string::npos &&
                    line.find("(dynamic)") != std::string::npos) {
                    pressed.insert(id);
                }
            }
        }
        return pressed;
    }

    TempFolder folder;
    std::unique_ptr<HostSession> host;
    std::vector<SoakPlayer> players;
    // How many bodies the last checkpoint compared without their pose.
    size_t movingAtCheckpoint = 0;
    // How many characters pressed against bodies it compared to a tenth of a unit.
    size_t pressedAtCheckpoint = 0;
    std::vector<double> frameMs;
    uint64_t frames = 0;
    uint64_t requests = 0;
    std::map<std::string, uint64_t> counts;
    // How far the players' cars went between their drivers' turns, in units, and the fastest a
    // driven wheel turned at such a turn, in radians per second.
    double carTravel = 0.0;
    float fastestWheel = 0.0f;
};

TEST_P(SoakHarnessTest, EightPlayersPlayLongAndLoseNothingLeakNothingAndStayInStep) {
    const SoakSettings settings = soakSettings(GetParam());
    const uint64_t totalFrames = uint64_t(double(settings.gameSeconds) / FrameSeconds);
    const uint64_t checkpointFrames = uint64_t(double(settings.checkpointSeconds) / FrameSeconds);
    const uint64_t rejoinFrames = uint64_t(double(settings.rejoinSeconds) / FrameSeconds);
    std::ostringstream report;
    report << "soak over " << harnessTransportName(GetParam().transport) << ": " << settings.gameSeconds
           << " s of game time, " << PlayerCount << " players, seed " << settings.seed << "\n";

    std::vector<ResourceUse> checkpoints;
    std::vector<std::string> differences;
    uint64_t rejoins = 0;
    const Clock::time_point started = Clock::now();
    const auto checkpoint = [&](const char* what) {
        const size_t known = differences.size();
        // A player whose connection ended (cut off by a transport whose queue it did not read
        // in time, say) holds a world the host no longer sends to: the checkpoint names it
        // before the differences that follow from it.
        for (SoakPlayer& player : players) {
            const int32_t state = player.process->state();
            const bool held = host->getListenServer().getClientCommunication()->hasClient(player.id);
            if (state != NetworkClient::Joined || !held) {
                differences.push_back(player.name + " is not in the game: its client's state " +
                                      std::to_string(state) + ", the host " +
                                      (held ? "holds it" : "does not hold it"));
            }
        }
        const bool connected = differences.size() == known;
        const bool agreed = worldsAgree(differences) && connected;
        std::string found;
        for (size_t i = known; i < differences.size(); ++i) {
            found += "\n" + differences[i];
        }
        EXPECT_TRUE(agreed) << what << " at frame " << frames << found;
        const ResourceUse use = resourceUse(host->registry());
        report << what << " at " << double(frames) * FrameSeconds << " s (" << frames << " frames, "
               << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count()
               << " s real): resident " << use.residentKiB << " KiB, open files " << use.openFiles
               << ", objects " << use.objects << ", bodies still moving " << movingAtCheckpoint
               << ", characters pressed against bodies " << pressedAtCheckpoint
               << ", bodies stopped for motion that was no longer finite "
               << host->physics()->getStoppedBodyCount() << ", worlds " << (agreed ? "agree" : "DIFFER")
               << "\n";
        if (checkpoints.size() >= 2) {
            const ResourceUse& before = checkpoints.back();
            EXPECT_LE(use.residentKiB - before.residentKiB, ResidentGrowthBoundKiB) << what;
            EXPECT_LE(use.openFiles - before.openFiles, OpenFileGrowthBound) << what;
        }
        checkpoints.push_back(use);
    };
    checkpoint("start");

    size_t turn = 0;
    while (frames < totalFrames && !HasFatalFailure()) {
        frame();
        // One player acts in every third frame, in turn (about 17 requests a second).
        if (frames % 3 == 0) {
            act(players[turn++ % players.size()]);
        }
        if (frames % rejoinFrames == 0) {
            for (int i = FirstRejoiningPlayer; i < PlayerCount; ++i) {
                SoakPlayer& leaving = players[size_t(i)];
                ASSERT_TRUE(leaving.process->quit()) << leaving.name;
                ASSERT_TRUE(host->runUntil([&] {
                    return !host->getListenServer().getClientCommunication()->hasClient(leaving.id);
                }));
                ASSERT_TRUE(join(leaving)) << leaving.name << " joins again";
                ++rejoins;
            }
        }
        if (frames % checkpointFrames == 0) {
            checkpoint("checkpoint");
        }
    }
    ASSERT_FALSE(HasFatalFailure());
    checkpoint("end");

    // The players leave (each lift lets its creation down as it goes), then the host stops in
    // the game's order; the world file it wrote holds the host's world as they left it.
    for (SoakPlayer& player : players) {
        EXPECT_TRUE(player.process->quit()) << player.name;
    }
    // A leaving player's lift is erased in the registry pass after its leave. Everyone has left,
    // also the ids that players who joined again over UDP held before: no lift may stay.
    EXPECT_TRUE(host->runUntil([&] {
        return host->registry().getLifts().empty() &&
               std::none_of(players.begin(), players.end(), [&](const SoakPlayer& player) {
                   return host->getListenServer().getClientCommunication()->hasClient(player.id);
               });
    })) << host->registry().getLifts().size()
        << " lifts left";
    const std::string lastWorld = withoutCharacters(host->world());
    const std::string hostWorld = withoutGhosts(lastWorld, lastWorld);
    players.clear();
    host.reset();
    std::string reloaded;
    {
        PartDatabase parts;
        Host fresh;
        DatabaseManager load;
        load.createDatabase();
        EXPECT_FALSE(load.open(folder.path / "Soak.db"));
        reloaded = withoutCharacters(describe(fresh.registry()));
        EXPECT_EQ(load.getUnloadedRecordCount(), 0u);
        load.closeDatabase();
    }
    EXPECT_EQ(firstDifference(hostWorld, reloaded), "");

    report << "requests " << requests << " (";
    for (const auto& [what, count] : counts) {
        report << what << " " << count << ", ";
    }
    report << "rejoins " << rejoins << "), frames " << frames << ", host frame ms median "
           << percentile(frameMs, 0.5) << " p99 " << percentile(frameMs, 0.99) << " worst "
           << *std::max_element(frameMs.begin(), frameMs.end()) << "\n";
    report << "cars travelled " << carTravel << " units, fastest driven wheel " << fastestWheel << " rad/s\n";
    report << "world file reloaded: "
           << (reloaded == hostWorld ? "equal"
               : firstDifference(hostWorld, reloaded).empty()
                   ? "equal within the tolerance"
                   : "DIFFERS: " + firstDifference(hostWorld, reloaded))
           << "\n";
    for (const std::string& difference : differences) {
        report << "difference: " << difference << "\n";
    }
    EXPECT_TRUE(differences.empty());
    // The cars were driven: their back wheels turned under their engines and they went places.
    EXPECT_GT(fastestWheel, 1.0f);
    EXPECT_GT(carTravel, 1.0);
    RecordProperty("soak", report.str());
    if (const char* path = std::getenv("BRASSWICK_SOAK_REPORT")) {
        std::ofstream(path, std::ios::app) << report.str();
    }
}

// Each transport with the default game (seed 1000, or the one the environment names), and with
// seed 7: the cars of its players, built late, once stood let down for the rest of the minute,
// their builders coming back to them only on the rare turn that picks the car.
INSTANTIATE_TEST_SUITE_P(Transports, SoakHarnessTest,
                         ::testing::Values(SoakCase{HarnessTransport::Udp}, SoakCase{HarnessTransport::Steam},
                                           SoakCase{HarnessTransport::Udp, 7},
                                           SoakCase{HarnessTransport::Steam, 7}),
                         [](const ::testing::TestParamInfo<SoakCase>& info) {
                             const std::string transport = harnessTransportName(info.param.transport);
                             return info.param.seed == 0
                                        ? transport
                                        : transport + "Seed" + std::to_string(info.param.seed);
                         });

} // namespace
