/*
 * Seats one character and maps its player's quickbar keys onto linked controllers. A use only
 * stores an id; the request methods carry it to the side that decides, where sitDown or standUp
 * changes the occupant, and updates repeat that change elsewhere through the occupant id they
 * carry. The occupant pointer is the state the rest hangs on: key handling, requests and updates
 * all branch on it. The slots vector holds the slot-taking outputs in link order, so linking and
 * unlinking have to change it together with the base's own links.
 */
#include "parts/driving/SeatController.h"

#include "character/Character.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RigidBody.h"
#include "parts/ControllerHooks.h"
#include "platform/peer/BitStream.h"

#include <algorithm>

namespace {

constexpr const char* LiftHint = "Make sure you remove the lift before using the Driver's Seat";
constexpr const char* OccupiedHint = "This Seat is occupied";
constexpr const char* SlotsFull = "This Seat already has the max number of connections";

std::shared_ptr<Character> findCharacter(int32_t id) {
    GOMBase* registry = GOMBase::getInstance();
    // Ids start at 1, and a free seat sends -1, so anything lower means nobody and is not looked
    // up.
    if (registry == nullptr || id < 1) {
        return {};
    }
    // The cast gives null for an entry that is not a Character, which callers handle like an
    // unknown id.
    return std::dynamic_pointer_cast<Character>(registry->getCharacter(id));
}

btVector3 positionOf(const Character& character) {
    const Vec3f& p = character.getPosition();
    return btVector3(p.x, p.y, p.z);
}

} // namespace

SeatController::SeatController() {
    type = ControllerTypeSeat;
}

SeatController::~SeatController() = default;

// ---- replication -------------------------------------------------------------------------------

void SeatController::serializeUpdate(uint64_t recipient, BitStream& stream, bool full) {
    ControllerBase::serializeUpdate(recipient, stream, full);
    const int32_t occupantId = occupant ? occupant->getId() : -1;
    // The id travels unsigned: -1 goes out as 0xFFFFFFFF, and the cast back to int32_t in
    // deserializeUpdate makes it -1 again.
    stream.write(static_cast<uint32_t>(occupantId));
}

void SeatController::deserializeUpdate(BitStream& stream) {
    ControllerBase::deserializeUpdate(stream);
    uint32_t raw = 0;
    if (!stream.read(raw)) {
        return;
    }
    const auto named = static_cast<int32_t>(raw);
    const std::shared_ptr<Character> character = findCharacter(named);
    // With occupant 7, an update naming 9 fits neither branch and 7 stays; -1 takes the second
    // branch, and a later 9 then finds the seat free. If sitDown refuses, the seat stays free here
    // and the next update naming the character tries again.
    if (!occupant && character) {
        sitDown(character);
    } else if (occupant && named < 1) {
        standUp();
    }
    // Otherwise (another character named while occupied, or one this machine does not know):
    // sitting and leaving always pass through free.
}

// ---- use -----------------------------------------------------------------------------------------

bool SeatController::interact(const std::shared_ptr<Character>& character) {
    if (!character) {
        return false;
    }
    requestedCharacterId = character->getId();
    // The steering seat's constructor sets this type, so a plain seat skips both hints. The lift
    // is tested first: a body that is on a lift and also static gets the lift hint, not the ground
    // one.
    if (type == ControllerTypeSteering && !occupant) {
        const std::shared_ptr<RigidBody> body = getBody();
        if (body && body->isOnLift()) {
            showMessage(LiftHint, LiftHintSeconds);
        } else if (body && body->isStatic()) {
            showMessage(GroundHint, GroundHintSeconds);
        }
    }
    // The occupant pressing use to leave already has a seat, so it is not told that the seat is
    // occupied.
    if (isLocalPlayer(character) && !character->getSeat() && occupant) {
        showMessage(OccupiedHint, OccupiedHintSeconds);
    }
    return false;
}

void SeatController::releaseOccupant() {
    if (!occupant) {
        return;
    }
    // This copy keeps the character alive until the method ends, after the seat has dropped its
    // own reference.
    const std::shared_ptr<Character> leaving = occupant;
    leaving->setSeat(nullptr);
    if (isLocalPlayer(leaving)) {
        openControllerPanel(self.lock());
    }
    occupant.reset();
    // No request led here, so nothing else has marked the seat; standUp can leave this out because
    // deserializeRequest marks it beforehand.
    markChanged();
    seatEmptied();
}

bool SeatController::controlPressed(int32_t control) {
    if (control >= SeatControl::C_Item0 && control <= SeatControl::C_Item9) {
        // The distance from C_Item0 is the slot index, so C_Item0 + 3 works slots[3]. With three
        // slots filled that index is out of range and nothing is worked, but the key still counts
        // as handled.
        const auto slot = static_cast<size_t>(control - SeatControl::C_Item0);
        if (slot < slots.size() && occupant) {
            slots[slot]->interact(occupant);
        }
        return true;
    }
    switch (control) {
    case SeatControl::C_Use:
    case SeatControl::C_Jump:
        if (occupant) {
            // Leaving is asked for like sitting down: the occupant's own id goes into the request,
            // and the occupant stays seated until the request is applied.
            interact(occupant);
        }
        return true;
    case SeatControl::C_Attack:
    case SeatControl::C_Create:
        return true;
    default:
        return false;
    }
}

bool SeatController::controlReleased(int32_t control) {
    if (control >= SeatControl::C_Item0 && control <= SeatControl::C_Item9) {
        const auto slot = static_cast<size_t>(control - SeatControl::C_Item0);
        if (slot < slots.size() && occupant) {
            slots[slot]->release(occupant);
        }
        return true;
    }
    return false;
}

bool SeatController::isActive() const {
    return occupant != nullptr;
}

bool SeatController::sitDown(const std::shared_ptr<Character>& character) {
    // The character has to accept the seat before anything changes here; a refusal leaves the seat
    // free, with no sound and no panel.
    if (!character || !character->setSeat(self.lock())) {
        return false;
    }
    occupant = character;
    playAudio(ControllerAudioEnter, character);
    if (isLocalPlayer(character)) {
        openControllerPanel(self.lock());
    }
    return true;
}

void SeatController::standUp() {
    if (!occupant) {
        return;
    }
    const std::shared_ptr<Character> leaving = occupant;
    leaving->setSeat(nullptr);
    playAudio(ControllerAudioExit, leaving);
    if (isLocalPlayer(leaving)) {
        openControllerPanel(self.lock());
        // Copy: a slot's release may send a request but never edits the quickbar.
        const std::vector<std::shared_ptr<ControllerBase>> held = slots;
        for (const auto& slot : held) {
            slot->release(leaving);
        }
    }
    // Cleared only after the slots are released, so isActive still answers true during those
    // calls; seatEmptied then runs with the seat already free.
    occupant.reset();
    seatEmptied();
}

// ---- quickbar ----------------------------------------------------------------------------------

bool SeatController::takesSlot(int32_t controllerType) {
    return controllerType == ControllerTypeButton || controllerType == ControllerTypeLever ||
           controllerType == ControllerTypeRadio;
}

int32_t SeatController::outputCapacity(int32_t controllerType) {
    return capacityLeft(acceptsOutputType(controllerType), outputRoom(controllerType), SlotsFull);
}

int32_t SeatController::outputRoom(int32_t controllerType) const {
    // Room is counted from the quickbar, not from all outputs: with seven slots taken, roomLeft
    // gets 10 and 7.
    return roomLeft(acceptsOutputType(controllerType), SlotCount, static_cast<int32_t>(slots.size()));
}

bool SeatController::acceptsOutputType(int32_t controllerType) const {
    return takesSlot(controllerType);
}

bool SeatController::connectOutput(const std::shared_ptr<ControllerBase>& target) {
    // The host's quickbar ends at its tenth slot. A replica takes the host's list as it comes:
    // an update may name a new slot before it lets an old one go.
    if (target && takesSlot(target->getType()) && isAuthoritative() &&
        slots.size() >= static_cast<size_t>(SlotCount)) {
        return false;
    }
    // The base links first, so a link it refuses never takes a slot.
    if (!ControllerBase::connectOutput(target)) {
        return false;
    }
    if (takesSlot(target->getType())) {
        slots.push_back(target);
    }
    return true;
}

bool SeatController::disconnectOutput(const std::shared_ptr<ControllerBase>& target) {
    if (!ControllerBase::disconnectOutput(target)) {
        return false;
    }
    const auto it = std::find(slots.begin(), slots.end(), target);
    if (it != slots.end()) {
        // Later slots move to lower keys: with A, B and C linked, removing B puts C at index 1. An
        // output that took no slot is not found and shifts nothing.
        slots.erase(it);
    }
    return true;
}

int32_t SeatController::disconnectAllOutputs() {
    // The slots own their controllers through shared pointers, so they are emptied here too;
    // otherwise the quickbar would keep working controllers that are no longer linked.
    slots.clear();
    return ControllerBase::disconnectAllOutputs();
}

int32_t SeatController::getOutputSlot(const std::shared_ptr<ControllerBase>& controller) const {
    const auto it = std::find(slots.begin(), slots.end(), controller);
    return it == slots.end() ? -1 : static_cast<int32_t>(it - slots.begin());
}

// ---- requests ----------------------------------------------------------------------------------

bool SeatController::hasPendingRequest() const {
    // -1 is the idle value, so any real id, 1 or above, counts as a waiting request.
    return requestedCharacterId > 0;
}

void SeatController::clearPendingRequest() {
    requestedCharacterId = -1;
}

void SeatController::serializeRequest(BitStream& stream) {
    stream.write(static_cast<uint32_t>(requestedCharacterId));
}

void SeatController::deserializeRequest(BitStream& stream) {
    // Marked before the checks, so a refused request also marks the seat. sitDown and standUp do
    // not do it themselves.
    markChanged();
    uint32_t raw = 0;
    if (!stream.read(raw)) {
        return;
    }
    const auto requested = static_cast<int32_t>(raw);
    // A player asks for its own character only: naming anyone else changes nothing.
    if (requested < 1 || requested != requestSenderCharacterId) {
        return;
    }
    const std::shared_ptr<Character> character = findCharacter(requested);
    if (!character) {
        return;
    }
    // The request has no separate sit or leave flag; the seat's state decides. Character 5 asking
    // at a free seat sits down, and the same request sent again lets it leave.
    if (!occupant) {
        // A character seated elsewhere stays there (sitDown refuses it).
        sitDown(character);
    } else if (occupant == character) {
        standUp();
    }
}

// ---- bones -------------------------------------------------------------------------------------

bool SeatController::getBoneData(const std::string& name, Vec3f& offset, bool& freeRotation) const {
    const auto it = bones.find(name);
    if (it == bones.end()) {
        return false;
    }
    offset = it->second.offset;
    freeRotation = it->second.freeRotation != 0;
    return true;
}

void SeatController::setBone(const std::string& name, const SeatBone& bone) {
    bones[name] = bone;
}

void SeatController::setRagdollPose(const std::string& name) {
    ragdollPose = name;
}

// ---- helpers -----------------------------------------------------------------------------------

bool SeatController::isLocalPlayer(const std::shared_ptr<Character>& character) {
    const GOMBase* registry = GOMBase::getInstance();
    // An own id of 0 counts as having no local player; without that test, a character whose owner
    // is 0 would pass as local.
    return character && registry != nullptr && registry->getOwnId() != 0 &&
           character->getOwner() == registry->getOwnId();
}

void SeatController::playAudio(int32_t key, const std::shared_ptr<Character>& at) const {
    // A part without a sound name for this key stays silent.
    const auto it = audioNames.find(key);
    if (it == audioNames.end() || !at) {
        return;
    }
    playAudioAt(it->second, positionOf(*at), btVector3(0.0f, 0.0f, 0.0f), {});
}
