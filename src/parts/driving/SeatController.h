#pragma once

#include "app/settings/InputActions.h"
#include "parts/ControllerBase.h"
#include "parts/driving/SeatBone.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Character;

// The driver's seat: one character sits in it, and while seated its player works up to ten
// buttons, switches or radios of the creation through the seat's quickbar slots.
//
// Sitting down and standing up go through the change-request path: `interact` only records
// the asking character's id; the host applies the request (a free seat takes the sender's own
// character, the occupant's own request lets it leave) and every machine follows when the
// seat's update names the new occupant (or none).
//
// Also the base of the steering seat, which adds steering and driving.
class SeatController : public ControllerBase {
public:
    static constexpr int32_t SlotCount = 10;
    static constexpr float LiftHintSeconds = 8.0f;
    // A steering seat of a creation built on the ground (a static body on no lift): the creation
    // is fixed there for good and only one built on the lift drives. A language tag.
    static constexpr const char* GroundHint = "#{ALERT_GROUND_CREATION}";
    static constexpr float GroundHintSeconds = 8.0f;
    static constexpr float OccupiedHintSeconds = 4.0f;

    SeatController();
    ~SeatController() override;

    uint8_t getTypeId() const override { return ControllerNetTypeSeat; }

    // The base data, then the occupant's id (32 bits, -1 when free), also when the base data
    // is the unchanged marker.
    void serializeUpdate(uint64_t recipient, BitStream& stream, bool full) override;
    // The base data, then the id: a free seat takes the named character, an occupied seat
    // lets its occupant go when no character is named; anything else changes nothing.
    void deserializeUpdate(BitStream& stream) override;

    // Asks to sit down or leave (the request goes out whatever follows); shows the lift hint
    // or the occupied hint where they apply. Always false.
    bool interact(const std::shared_ptr<Character>& character) override;
    // The occupant stands up without sounds and without releasing the slots (its character
    // left the world); the seat is marked changed so that every machine sees it free.
    void releaseOccupant() override;
    // Seat controls (SeatControl ids): quickbar keys use the slots, C_Use and C_Jump ask to
    // leave, C_Attack and C_Create are swallowed; the rest is not handled here.
    bool controlPressed(int32_t control) override;
    bool controlReleased(int32_t control) override;
    // Occupied.
    bool isActive() const override;

    int32_t outputCapacity(int32_t controllerType) override;
    int32_t outputRoom(int32_t controllerType) const override;
    bool acceptsOutputType(int32_t controllerType) const override;
    // Buttons, switches and radios linked as outputs take the next quickbar slot; the host's
    // seat refuses one when all ten are taken.
    bool connectOutput(const std::shared_ptr<ControllerBase>& target) override;
    // A removed slot lets the later ones move up by one.
    bool disconnectOutput(const std::shared_ptr<ControllerBase>& target) override;
    int32_t disconnectAllOutputs() override;

    bool hasPendingRequest() const override;
    void clearPendingRequest() override;
    // The requested character id, 32 bits.
    void serializeRequest(BitStream& stream) override;
    // Host: marks the seat changed, then reads the id. Only the sender's own character sits
    // down in a free seat (and only when it sits nowhere else) or, being the occupant, leaves.
    void deserializeRequest(BitStream& stream) override;

    // Where the named bone of the seated character goes; false when the seat has no such bone.
    virtual bool getBoneData(const std::string& name, Vec3f& offset, bool& freeRotation) const;

    // ---- set from the part database ----
    // Replaces a bone of the same name.
    void setBone(const std::string& name, const SeatBone& bone);
    void setRagdollPose(const std::string& name);
    const std::map<std::string, SeatBone>& getBones() const { return bones; }
    const std::string& getRagdollPose() const { return ragdollPose; }

    // ---- non-virtual ----
    // The controller's index in the quickbar, or -1.
    int32_t getOutputSlot(const std::shared_ptr<ControllerBase>& controller) const;
    std::shared_ptr<Character> getSeatedCharacter() const { return occupant; }
    const std::vector<std::shared_ptr<ControllerBase>>& getSlots() const { return slots; }
    int32_t getRequestedCharacterId() const { return requestedCharacterId; }
    // Sits the character down here: false (nothing changes) when it already sits elsewhere.
    // The enter sound plays; the local player's seat panel opens.
    bool sitDown(const std::shared_ptr<Character>& character);
    // The occupant stands up above the seat; the exit sound plays; on the local player's
    // machine the seat panel closes and every slot is released.
    void standUp();

protected:
    // Whether the character is the local player's.
    static bool isLocalPlayer(const std::shared_ptr<Character>& character);
    // A buttons', switches' or radios' type.
    static bool takesSlot(int32_t controllerType);
    void playAudio(int32_t key, const std::shared_ptr<Character>& at) const;
    // The seat has just become free, however its occupant left (stood up, left the game, was
    // removed); nothing here.
    virtual void seatEmptied() {}

    std::map<std::string, SeatBone> bones;
    std::string ragdollPose;
    std::shared_ptr<Character> occupant;
    std::vector<std::shared_ptr<ControllerBase>> slots;
    int32_t requestedCharacterId = -1;
};
