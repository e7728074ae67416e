#pragma once

#include "parts/ControllerBase.h"

#include <cstdint>
#include <memory>
#include <string>

class AudioEventInterface;
class BitStream;

// The horn: sounds its looping event "Horn" while its input is on, at the pitch the player
// sets in its panel (the event's "pitch" parameter, 0 to 1). The sound starts when the input
// turns on and gets its key-off cue when the input turns off (or goes away), so it ends on its
// own tail. The part's one pose weight is the loudness level, which follows the input at 10
// per second.
//
// Every copy plays its own sound from its own view of the input; the host holds the pitch,
// which reaches the other copies in the update data. Players change it through requests.
//
// Threads: step and update run in the World task. The settings (pitch, and the tone's sound
// and volume) are written on the main thread by update data, requests, the blueprint reader
// and the part database, all of which run while no task does; the level reaches the graphics
// through synchronize.
class HornController : public ControllerBase {
public:
    // The pitch a horn starts with.
    static constexpr float DefaultPitch = 0.5f;
    // Level change per second of input.
    static constexpr float LevelRate = 10.0f;

    HornController();
    ~HornController() override;

    // ---- panel and blueprint reader (client side) ----
    // Asks the host for this pitch, brought into 0..1; a value that is not a number asks
    // nothing.
    void setPitch(float value);
    // The name of the sound being played; empty when there is none.
    std::string getSoundName() const;

    float getPitch() const { return pitch; }
    float getRequestedPitch() const { return requestedPitch; }
    float getLevel() const { return level; }
    float getShownLevel() const { return shownLevel; }
    bool wasInputOn() const { return inputWasOn != 0; }
    const std::shared_ptr<AudioEventInterface>& getSound() const { return sound; }

    // ---- NetObj ----
    uint8_t getTypeId() const override { return ControllerNetTypeHorn; }
    // Base data, then the pitch (32-bit float).
    void serializeUpdate(uint64_t recipient, BitStream& stream, bool full) override;
    // A pitch that is not a number is not taken; any other is brought into 0..1.
    void deserializeUpdate(BitStream& stream) override;

    // ---- evaluation ----
    // Stops and releases the sound (and the horn's own, when another is played).
    void stopAudio() override;
    // Starts the sound when the first input turns on and keys it off when the input turns off
    // or is gone; places it at the part and sets its pitch.
    void step(float dt) override;
    // Level := level +/- frame time x 10 (up while the input is on), within 0..1.
    void update(float frameTime) override;
    // Shown level := level.
    void synchronize() override;
    // The base rule; an accepted input makes the horn forget the state of the previous one.
    bool addInput(const std::shared_ptr<ControllerBase>& source) override;
    // Opens the panel.
    bool interact(const std::shared_ptr<Character>& character) override;

    // ---- graphics: one pose weight, the shown level ----
    int32_t getPoseCount() const override { return 1; }
    float getPoseValue(int32_t index) const override { return index == 0 ? shownLevel : 0.0f; }

    // ---- change requests: the requested pitch (32-bit float) ----
    bool hasPendingRequest() const override { return requestPending != 0; }
    void clearPendingRequest() override { requestPending = 0; }
    void serializeRequest(BitStream& stream) override;
    // Takes a pitch within 0..1 (marking the change on the host); refuses any other.
    void deserializeRequest(BitStream& stream) override;

protected:
    // Called before the first setter of a request changes a requested value: the request
    // starts from the current settings, so that a request carries them unchanged except for
    // what the caller set.
    virtual void beginRequest();
    void raiseRequest() { requestPending = 1; }
    bool requestIsPending() const { return requestPending != 0; }
    // Makes `event`, named `name`, the sound being played.
    void playSound(const std::shared_ptr<AudioEventInterface>& event, const std::string& name);

    // A pitch read from data: not a number is refused (false); any other is brought into 0..1.
    static bool boundPitch(float& value);

    float pitch = DefaultPitch;
    float requestedPitch = 0.0f;

private:
    // The event "Horn", made at construction; a tone may play one of its own sounds instead.
    std::shared_ptr<AudioEventInterface> hornSound;
    std::shared_ptr<AudioEventInterface> sound;
    std::string soundName;
    // The sound this copy started and has not keyed off yet (World task only): a sound that
    // is switched or whose input goes away still gets its key-off.
    std::shared_ptr<AudioEventInterface> heldSound;
    float level = 0.0f;
    float shownLevel = 0.0f;
    uint8_t inputWasOn = 0;
    uint8_t requestPending = 0;
};
