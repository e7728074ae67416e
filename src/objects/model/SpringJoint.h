#pragma once

#include "objects/database/JointData.h"
#include "objects/model/Joint.h"

#include <cstdint>
#include <memory>

class AudioEventInterface;

// A spring (suspension): a joint that slides along the z axis of its attachment A with a
// stiff, damped spring pushing the two parts apart up to the spring's length (network type
// id 4, joint kind 2). Frame B's origin may slide between 0.25 and length x 0.25 world units
// from frame A's origin. Once per frame it works out its compression (0 fully extended, 1
// fully compressed) and plays it as the sound event "Suspension" with the parameter
// "velocity".
//
// The length is kept within 1..MaxLength cells, whatever the part database or the network
// gives: a length below 1 would invert the travel limits, and a spring of length 1 has no
// travel at all (its compression stays 0).
class SpringJoint : public Joint {
public:
    static constexpr int32_t MinLength = 1;
    static constexpr int32_t MaxLength = 1024;
    static constexpr float Stiffness = 20000.0f;
    static constexpr float Damping = 2500.0f;

    // The receiver's: joint kind 2, length 0 until the creation data arrives, rest length 0,
    // compression 0, the sound made through the create-audio-event hook.
    SpringJoint();
    // The registry's: a joint of the data's item and colour, joint kind 2, the data's length
    // (kept within 1..MaxLength), rest length (length + 1) x 0.25.
    SpringJoint(int32_t id, const JointData& data);
    // Releases the sound.
    ~SpringJoint() override;

    uint8_t getTypeId() const override { return NetTypeSpringJoint; }
    // The joint's creation data followed by length (4) and rest length (4, float).
    void serializeCreate(uint64_t recipient, BitStream& stream) override;
    // A length outside 1..MaxLength is brought into it; a rest length that is not a positive
    // finite number becomes (length + 1) x 0.25.
    void deserializeCreate(BitStream& stream, bool authoritative) override;

    // Sets the equilibrium point of the spring axis back to the rest length.
    void physicsTick(float dt) override;
    // Updates the compression and the sound (see the source).
    void postPhysics(float dt) override;
    // A 6-degree-of-freedom spring constraint: no rotation, z travel 0.25 .. length x 0.25.
    std::shared_ptr<JointPhysicsProxy> createConstraint() override;
    // Frame A moved along its own z axis by (length - 1) x 0.125; true.
    bool getCentreFrame(btTransform& out) const override;
    int32_t getLength() const override { return length; }
    // Always true.
    bool isOpenEnded() const override { return true; }

    float getRestLength() const { return restLength; }
    float getCompression() const { return compression; }
    const std::shared_ptr<AudioEventInterface>& getSound() const { return sound; }

    // Compression for a distance (world units) of frame B's origin from frame A's origin
    // along A's z axis: 1 - (distance - 0.25) / (length x 0.25 - 0.25), within 0..1; 0 when
    // the spring has no travel.
    float compressionAt(float distance) const;
    // Rate of change of compression over a time step; 0 for a time step not above 0.
    static float compressionRate(float previous, float current, float dt);
    // A length within MinLength..MaxLength.
    static int32_t clampLength(int32_t value);

private:
    int32_t length = 0;
    float restLength = 0.0f;
    float compression = 0.0f;
    std::shared_ptr<AudioEventInterface> sound;
};
