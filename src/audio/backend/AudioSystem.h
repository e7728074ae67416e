#pragma once

#include "audio/backend/AudioTypes.h"

#include <filesystem>
#include <memory>
#include <string>

class AudioMixer;
class AudioBank;
class AudioBus;
class AudioEventDescription;

// The sound system: banks of events made of WAV sounds (our own JSON manifests, see
// docs/audio.md), instances of those events mixed by OpenAL Soft, buses with volumes, a 3D
// listener. A mixer thread runs fades and notices the end of sounds between updates.
//
// The output is the default OpenAL device (OpenAL Soft's configuration decides: ALSOFT_DRIVERS,
// ALSOFT_CONF). Calls are safe from any thread; handles stay safe to call after release() and
// then answer InvalidHandle.
class AudioSystem {
public:
    // Flags of initialise.
    static constexpr uint32_t InitNormal = 0;
    // Sounds at zero volume give up their output voice until audible again.
    static constexpr uint32_t InitVol0BecomesVirtual = 1u << 0;

    AudioSystem();
    ~AudioSystem();
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    // Opens the output and starts the mixer thread. maxChannels bounds the voices that play
    // at once (others play silently, "virtual"); 0 or less takes 64. False (lastResult set)
    // when no output device opens; the system then answers NotInitialised.
    bool initialise(int maxChannels, uint32_t flags);
    bool isInitialised() const;
    // Applies the 3D settings: Doppler scale, units per metre and the roll-off scale of every
    // event's distance attenuation. Allowed before initialise.
    AudioResult set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
    AudioResult setAdvancedSettings(const AudioAdvancedSettings& settings);
    AudioResult getAdvancedSettings(AudioAdvancedSettings& settings) const;
    // Runs the per-frame work: ended sounds are noticed, released instances freed.
    AudioResult update();
    // Stops everything, unloads every bank, closes the output. Idempotent.
    void release();

    // Loads a bank manifest (JSON) and the WAV files it names (relative to the manifest's
    // folder). Null on failure, with lastResult set and one log line.
    std::shared_ptr<AudioBank> loadBankFile(const std::filesystem::path& path);
    // The event of that name from any loaded bank; null when none.
    std::shared_ptr<AudioEventDescription> getEvent(const std::string& name);
    // The bus of that path ("bus:/" is the master); null when no loaded bank has it.
    std::shared_ptr<AudioBus> getBus(const std::string& path);
    // Listener 0 is the only listener.
    AudioResult setListenerAttributes(int listener, const Audio3DAttributes& attributes);
    AudioResult getListenerAttributes(int listener, Audio3DAttributes& attributes) const;

    // The result of the last failing or succeeding call of this thread that returns no result
    // itself (initialise, loadBankFile, getEvent, getBus, createInstance).
    static AudioResult lastResult();
    static void setLastResult(AudioResult result);

private:
    std::shared_ptr<AudioMixer> mixer;
};
