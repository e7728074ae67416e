#pragma once

#include "tools/Tool.h"
#include "tools/ToolEffect.h"

struct ClientRequestQueues;
struct HammerHitRequest;

// The hand tool of the sledgehammer. The create action swings it (one swing a second); the
// strike lands 0.45 s into the swing on whatever the aim hits within 2.5 units, plays the hit
// effect of what was struck and sends a hammer hit with which the host pushes the body. The
// attack action raises the hammer to block, which keeps the next swing back for 0.5 s.
//
// Threads: use on the World task; the effects it asks for are handed on in synchronize.
class SledgehammerTool : public Tool {
public:
    // Seconds of one swing and of the block's lock-out.
    static constexpr float SwingSeconds = 1.0f;
    static constexpr float BlockSeconds = 0.5f;
    // The strike lands once the cooldown is down to this (0.45 s into a swing).
    static constexpr float StrikeCooldown = 0.55f;
    // The aim's ray fraction of the reach (2.5 of 7.5 units).
    static constexpr float ReachFraction = 0.33333334f;
    static constexpr float StrengthLimit = 5000.0f;
    static constexpr const char* SwingSound = "Sledgehammer - Swing";

    SledgehammerTool();
    ~SledgehammerTool() override;

    bool use(const int32_t* attackAction, const int32_t* createAction, const AimHit* aim, float dt) override;
    void onUnequip() override;
    void updateAlways(float dt) override;
    void synchronize() override;

    // Where the hits go (the running game's request queues); none: nothing is sent.
    void setRequestQueues(ClientRequestQueues* value) { queues = value; }
    // Where the hit effects go, in the synchronise phase.
    void setEffectSink(ToolEffectSink sink) { effectSink = std::move(sink); }

    float getCooldown() const { return cooldown; }
    bool isHitPending() const { return hitPending; }
    bool isBlocking() const { return blocking; }
    const ToolEffects& getEffects() const { return effects; }

    // The strength of a hit on a body of that mass: 12 sqrt(m) + 10 m, at most 5000.
    static float strengthForMass(float mass);
    // The record of a strike on what the aim hit; false when nothing is to be sent (out of
    // reach, or a body, part or joint that does not exist). `effect` becomes the hit effect.
    static bool describeHit(const AimHit& aim, HammerHitRequest& out, std::string& effect);

private:
    void raise(ECharacterEvent event);
    void hit(const AimHit* aim);

    float cooldown = 0.0f;
    bool hitPending = false;
    bool blocking = false;
    ClientRequestQueues* queues = nullptr;
    ToolEffects effects;
    ToolEffectSink effectSink;
};
