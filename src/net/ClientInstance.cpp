/*
 * Keeps one player's character, lift and unsent messages on the host, all tied together by the
 * peer id. Name and looks are stored first, because spawning passes the looks on to the registry
 * that creates the character. Input and view angles pass through static filters before they reach
 * the character, so a peer's raw numbers are not applied as they came. Despawning undoes the spawn
 * and also drops the lift. The outbox is separate from the character and works with or without
 * one.
 */
#include "net/ClientInstance.h"

#include "character/Character.h"
#include "character/CharacterInput.h"
#include "character/ViewAngles.h"
#include "net/NetObjManager.h"
#include "net/NetworkSendInterface.h"
#include "objects/lift/Lift.h"
#include "objects/model/CharacterSeam.h"
#include "objects/model/GOMBase.h"
#include "objects/model/NetObj.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

// Gives a borrowed pointer: the shared pointer passed in keeps the object alive, so don't store
// the result beyond it.
Character* asCharacter(const std::shared_ptr<NetObj>& object) {
    return object ? CharacterSeam::get().asCharacter(*object) : nullptr;
}

} // namespace

ClientInstance::ClientInstance(uint64_t peer, std::string colourCode, std::string playerName)
    : peerId(peer), colour(std::move(colourCode)), name(std::move(playerName)) {}

ClientInstance::~ClientInstance() = default;

int32_t ClientInstance::getCharacterId() const {
    return character ? character->getId() : -1;
}

void ClientInstance::setInfo(const std::string& playerName, const CharacterCustomization& looks) {
    name = playerName;
    customization = looks;
}

void ClientInstance::spawnCharacter() {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr) {
        return;
    }
    const btVector3 start(SpawnX, SpawnY, SpawnHeight);
    const btVector3 drop(0.0f, 0.0f, -SpawnDrop);
    // An unobstructed sweep ends at exactly start + drop, here (16, 16, -512), which the
    // comparison below takes as "nothing hit".
    btVector3 position = registry->sweepCharacterCapsule(start, drop);
    // Nothing under the spawn yet (the ground's collision is still being built): the character
    // starts at the top and falls onto the ground once it is there, or into the rescue under the
    // world, never below both.
    if (position == start + drop) {
        position = start;
    }
    character = registry->createCharacter(peerId, customization, position, 0.0f, 0.0f);
}

// The member pointer is reset last, since the registry, the removed mark and the replication all
// still need the object. The lift is released even when no character was ever spawned.
void ClientInstance::despawnCharacter() {
    if (character) {
        if (GOMBase* registry = GOMBase::getInstance()) {
            registry->removeCharacter(character);
        }
        if (Character* body = asCharacter(character)) {
            body->markRemoved();
        }
        if (NetObjManager* manager = NetObjManager::getInstance()) {
            manager->addNetObj(character);
        }
        character.reset();
    }
    releaseLift();
}

void ClientInstance::releaseLift() {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr) {
        return;
    }
    if (std::shared_ptr<Lift> lift = registry->getLiftOfOwner(peerId)) {
        lift->dropAllBodies();
        lift->markRemoved();
    }
}

Vec3f ClientInstance::keptMoveDirection(const Vec3f& direction) {
    if (!direction.isFinite()) {
        return Vec3f();
    }
    // Measured in double: the square of a finite float may overflow a float.
    const double x = direction.x;
    const double y = direction.y;
    const double z = direction.z;
    const double length = std::sqrt(x * x + y * y + z * z);
    if (length <= 1.0) {
        return direction;
    }
    // Direction is kept and length becomes 1: (3, 4, 0) has length 5 and gives (0.6, 0.8, 0).
    return Vec3f(static_cast<float>(x / length), static_cast<float>(y / length),
                 static_cast<float>(z / length));
}

std::optional<ViewAngles> ClientInstance::keptViewAngles(const ViewAngles& angles) {
    if (!std::isfinite(angles.yaw) || !std::isfinite(angles.pitch)) {
        return std::nullopt;
    }
    constexpr double FullTurn = 2.0 * std::numbers::pi;
    // fmod keeps the sign of the yaw, so -1 stays -1 and needs one full turn added, giving about
    // 5.283.
    double yaw = std::fmod(static_cast<double>(angles.yaw), FullTurn);
    if (yaw < 0.0) {
        yaw += FullTurn;
    }
    ViewAngles kept;
    kept.yaw = static_cast<float>(yaw);
    // Rounding to float may land a yaw just below a full turn on the turn itself.
    if (!(kept.yaw < static_cast<float>(FullTurn))) {
        kept.yaw = 0.0f;
    }
    kept.pitch = std::clamp(angles.pitch, -MaxPitch, MaxPitch);
    return kept;
}

void ClientInstance::applyInput(const CharacterInput& input) {
    if (Character* body = asCharacter(character)) {
        CharacterInput kept = input;
        kept.moveDirection = keptMoveDirection(input.moveDirection);
        body->applyInput(kept);
    }
}

// True means that a character exists, not that the angles were taken: refused angles also return
// true.
bool ClientInstance::setViewAngles(const ViewAngles& angles) {
    Character* body = asCharacter(character);
    if (body == nullptr) {
        return false;
    }
    if (const std::optional<ViewAngles> kept = keptViewAngles(angles)) {
        body->setViewAngles(*kept);
        character->resetSendTimer(0.0f);
    }
    return true;
}

void ClientInstance::queueMessage(std::vector<uint8_t> message) {
    if (message.empty()) {
        return;
    }
    // Counted before the move, which leaves the message without its bytes.
    outboxBytes += message.size();
    outbox.push_back(std::move(message));
}

bool ClientInstance::sendQueued(NetworkSendInterface& send, int32_t channel) {
    while (!outbox.empty()) {
        const std::vector<uint8_t>& message = outbox.front();
        if (!send.send(peerId, message.data(), static_cast<uint32_t>(message.size()), channel)) {
            return false;
        }
        // The size is subtracted before the pop, which destroys the message that the reference
        // points to.
        outboxBytes -= message.size();
        outbox.pop_front();
    }
    return true;
}
