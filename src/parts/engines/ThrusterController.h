#pragma once

#include "parts/ControllerBase.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class AudioEventInterface;
class BitStream;
class BodyPhysicsProxy;

// The thruster: while its input gives a value above 0 it pushes the body it sits on, once per
// frame, along the part's local -z axis with the selected level's average force, plus a side
// force of the level's variation that turns slowly about that axis (the flicker). It plays the
// looping sound "Thruster", whose "velocity" parameter follows the part's speed. Its flicker
// phase is a continuous state sent to clients at least every 5 seconds so that every copy's
// side force stays in step.
//
// A thruster without a sound still pushes (a silent machine must fly). A level outside the
// table is never selected; a thruster without levels pushes nothing.
//
// Threads: step (World task) computes the thrust, synchronize (main thread) hands it and the
// level's forces to the physics copies, physicsTick (physics task) applies the force in the
// first substep after each synchronize. The flicker phase is advanced by the substeps and may
// be written by a state update on the main thread, and the applied flag is set by the substeps
// and cleared by synchronize: both are atomics.
class ThrusterController : public ControllerBase {
public:
    struct Level {
        float averageForce;
        float forceVariation;
    };

    static constexpr float StateSendInterval = 5.0f;
    static constexpr float TwoPi = 6.2831855f;
    // Smoothing window of the "velocity" sound parameter.
    static constexpr int SoundParameterWindow = 5;

    // Random flicker rate (0.2..0.5 rad/s) and phase (0..2 pi), no levels; creates the sound.
    ThrusterController();
    ~ThrusterController() override;

    // ---- part database and panel ----
    // Appends (average force, force variation) pairs up to the shorter list (a table holds at
    // most 255 levels), then selects the middle level (count / 2) and takes its forces.
    void setLevels(const std::vector<float>& averageForces, const std::vector<float>& forceVariations);
    // Client side: asks the host for that level (sent as a change request).
    void setLevel(uint8_t level);
    const std::vector<Level>& getLevels() const { return levels; }
    uint8_t getLevel() const { return level; }
    float getFlickerPhase() const { return flickerPhase.load(std::memory_order_relaxed); }
    float getFlickerRate() const { return flickerRate; }

    uint8_t getRequestedLevel() const { return requestedLevel; }
    float getAverageForce() const { return averageForce; }
    float getForceVariation() const { return forceVariation; }
    float getThrust() const { return thrust; }
    float getPhysicsThrust() const { return physicsThrust; }
    bool isAppliedThisFrame() const { return appliedThisFrame.load(std::memory_order_relaxed); }
    const std::shared_ptr<AudioEventInterface>& getSound() const { return sound; }

    // ---- NetObj ----
    uint8_t getTypeId() const override { return ControllerNetTypeThruster; }
    // The phase goes out whenever the thruster is due.
    bool hasStateUpdates() override { return isDue(); }
    float sendInterval() override { return StateSendInterval; }
    // Id (32), flicker rate and phase (32-bit floats), level count (8), then average force and
    // force variation (32-bit floats) per level.
    void serializeCreate(uint64_t recipient, BitStream& stream) override;
    // Appends the levels read. A count the rest of the stream cannot hold is refused; values
    // that are not finite are not taken (a level's become 0, the flicker keeps its own).
    void deserializeCreate(BitStream& stream, bool authoritative) override;
    // Base data, then the level (8).
    void serializeUpdate(uint64_t recipient, BitStream& stream, bool full) override;
    // A level outside the table leaves the level as it is.
    void deserializeUpdate(BitStream& stream) override;
    // The flicker phase (32-bit float).
    void serializeState(uint64_t recipient, BitStream& stream) override;
    // Takes a finite phase, brought into 0..2 pi.
    void deserializeState(uint32_t tick, BitStream& stream) override;

    // ---- evaluation ----
    // Lets the sound fade, then stops and releases it.
    void stopAudio() override;
    // With physics for the body: thrust := 1 when the first input's value is above 0, else 0;
    // the sound starts with thrust and ends (cue 0) without; the sound follows the part.
    void step(float dt) override;
    // Advances the flicker phase; once per frame applies the force at the part.
    void physicsTick(float dt) override;
    // Physics thrust := thrust; the applied flag clears; the selected level's forces.
    void synchronize() override;
    // Opens the panel.
    bool interact(const std::shared_ptr<Character>& character) override;
    // Pushing (the physics thrust is not 0).
    bool isActive() const override { return physicsThrust != 0.0f; }

    // ---- change requests: the requested level (8) ----
    bool hasPendingRequest() const override { return requestPending != 0; }
    void clearPendingRequest() override { requestPending = 0; }
    void serializeRequest(BitStream& stream) override;
    // Applies a level inside the table (marking the change on the host); refuses any other.
    void deserializeRequest(BitStream& stream) override;

private:
    std::shared_ptr<BodyPhysicsProxy> bodyPhysics() const;
    // Forces of the selected level, 0 and 0 when there is none.
    void takeLevelForces();

    std::vector<Level> levels;
    float averageForce = 0.0f;
    float forceVariation = 0.0f;
    float flickerRate = 0.0f;
    std::atomic<float> flickerPhase{0.0f};
    uint8_t level = 0;
    float thrust = 0.0f;
    float physicsThrust = 0.0f;
    std::atomic<bool> appliedThisFrame{false};
    uint8_t requestPending = 0;
    uint8_t requestedLevel = 0;
    std::shared_ptr<AudioEventInterface> sound;
};
