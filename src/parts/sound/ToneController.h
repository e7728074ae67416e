#pragma once

#include "parts/sound/HornController.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AudioEventInterface;
class BitStream;

// The tone block: a horn whose sound is one of several that its part lists in the part
// database (notes of an instrument, drums), with a volume of its own in percent. The part
// database fills the list (addSound, in its order) and names the panel that edits the tone
// (setPanelLayout: the tone panel or the drum panel).
//
// Every copy plays sounds[sound index] whenever the index names one of them, the host's copy
// included; an index beyond the list is kept but leaves the sound as it is. Until the list
// names a sound the tone plays the horn's. The volume never goes above 100.
class ToneController : public HornController {
public:
    // The volume a tone starts with, and the loudest it gets, in percent.
    static constexpr uint8_t DefaultVolume = 50;
    static constexpr uint8_t MaxVolume = 100;

    ToneController();
    ~ToneController() override;

    // ---- part database ----
    // Makes the event of that name and appends it (an empty slot when there is no audio, so
    // that the indexes stay those of the list); plays it when the sound index names it.
    void addSound(const std::string& eventName);
    void setPanelLayout(const std::string& layout) { panelLayout = layout; }
    std::string getPanelLayout() const { return panelLayout; }

    // ---- panel and blueprint reader ----
    // Asks the host for this volume in percent (above 100 asks for 100).
    void setVolume(uint8_t value);
    // The blueprint reader's way: takes the index directly and plays the sound it names.
    void setSoundIndex(uint8_t value);

    uint8_t getVolume() const { return volume; }
    uint8_t getSoundIndex() const { return soundIndex; }
    uint8_t getRequestedVolume() const { return requestedVolume; }
    uint8_t getRequestedSoundIndex() const { return requestedSoundIndex; }
    size_t getSoundCount() const { return sounds.size(); }

    // ---- NetObj ----
    uint8_t getTypeId() const override { return ControllerNetTypeTone; }
    // Base data, then the sound index (8), the pitch (32-bit float) and the volume (8).
    void serializeUpdate(uint64_t recipient, BitStream& stream, bool full) override;
    // Takes the index (and the sound it names), a pitch that is a number (within 0..1) and the
    // volume (at most 100).
    void deserializeUpdate(BitStream& stream) override;

    // ---- evaluation ----
    // Stops and releases every sound of the tone.
    void stopAudio() override;
    // The horn's step, then the sound's volume := volume / 100.
    void step(float dt) override;

    // ---- change requests: sound index (8), pitch (32-bit float), volume (8) ----
    void serializeRequest(BitStream& stream) override;
    // Takes the three values when all fit: an index that names a sound (or 0), a pitch within
    // 0..1 and a volume of at most 100; refuses the request otherwise.
    void deserializeRequest(BitStream& stream) override;

protected:
    // A request carries the tone's current sound index, pitch and volume unless a setter
    // changed them.
    void beginRequest() override;

private:
    // Plays sounds[sound index] when the index names one.
    void selectSound();

    uint8_t soundIndex = 0;
    uint8_t requestedSoundIndex = 0;
    uint8_t requestedVolume = 0;
    uint8_t volume = DefaultVolume;
    std::string panelLayout;
    std::vector<std::shared_ptr<AudioEventInterface>> sounds;
    std::vector<std::string> soundNames;
};
