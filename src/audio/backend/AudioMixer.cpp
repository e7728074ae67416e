/*
 * Plays the events of loaded banks through OpenAL. loadBank turns a manifest and its WAV files
 * into definitions and buffers, createInstance adds a state to the shared list, and start gives it
 * a voice for each selected layer. A thread started by open runs pass about every 5 ms to move
 * fades, notice ended voices and free released instances, while setters push changes to the
 * sources through applyVoices. One process-wide lock guards this shared state. A voice without a
 * source counts its time in virtualSeconds, so the event still ends on schedule. Sources must go
 * before the buffers they play.
 */
#include "audio/backend/AudioMixer.h"

#include "app/console/GlobalHooks.h"
#include "app/console/PlayerMessages.h"
#include "audio/backend/AudioBank.h"
#include "audio/backend/SoundLibraryOutput.h"
#include "audio/backend/WavFile.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <system_error>

namespace {

// One lock for every OpenAL call of the process: the current context is process-wide.
std::recursive_mutex& openAlLock() {
    // Recursive because locked methods call others that lock again, such as open calling
    // setListener and usable calling isEventLoaded; a plain mutex would deadlock there.
    static std::recursive_mutex lock;
    return lock;
}

using Lock = std::unique_lock<std::recursive_mutex>;

// OpenAL accepts only pitches above 0, so the product of the sound's and the parameters' factors
// is held in this range: a product of 0 plays at 0.05.
constexpr float minPitch = 0.05f;
constexpr float maxPitch = 8.0f;
// This sets how fine a fade is: with a fade-out of 0.25 s, a 5 ms pass takes 0.02 off the fade,
// about 50 steps in all.
constexpr auto mixerPeriod = std::chrono::milliseconds(5);

void logLine(const std::string& text) {
    consolePrint(("Audio: " + text + "\n").c_str());
}

// What the player should know, as the sound libraries' own output is kept off the terminal:
// into the game log and on standard error.
void reportLine(const std::string& text) {
    reportToPlayer("Audio: " + text + "\n");
}

bool finite3(const std::array<float, 3>& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// One NaN or infinity refuses the whole set, so the stored attributes, which are applied again
// later, hold finite numbers.
bool finiteAttributes(const Audio3DAttributes& a) {
    return finite3(a.position) && finite3(a.velocity) && finite3(a.forward) && finite3(a.up);
}

bool zero3(const std::array<float, 3>& v) {
    return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f;
}

float lerp(float from, float to, float t) {
    return from + (to - from) * t;
}

// The pitch and volume factors that the parameters give.
void parameterFactors(const AudioInstanceState& state, float& pitch, float& volume) {
    // Factors of several parameters multiply, so both start at 1, which is also the result for an
    // event without parameters.
    pitch = 1.0f;
    volume = 1.0f;
    const AudioEventDefinition& def = *state.definition;
    for (size_t i = 0; i < def.parameters.size(); ++i) {
        const AudioParameterDefinition& p = def.parameters[i];
        // Position of the value within its range, 0 to 1. With a range of 0 to 10, a value of 5
        // gives 0.5, and a pitch going from 1 to 2 becomes 1.5. The division needs maximum above
        // minimum.
        const float t =
            std::clamp((state.parameterValues[i] - p.minimum) / (p.maximum - p.minimum), 0.0f, 1.0f);
        if (p.drivesPitch)
            pitch *= lerp(p.pitchFrom, p.pitchTo, t);
        if (p.drivesVolume)
            volume *= lerp(p.volumeFrom, p.volumeTo, t);
    }
}

// Decides whether a layer gets a voice. It is asked only by startVoices, so a parameter that
// changes during playback alters pitch and volume but not the choice of layers. A condition on an
// unknown parameter keeps the layer silent.
bool soundSelected(const AudioInstanceState& state, const AudioSoundDefinition& sound) {
    if (sound.whenParameter.empty())
        return true;
    const AudioEventDefinition& def = *state.definition;
    const int index = def.findParameter(sound.whenParameter);
    if (index < 0)
        return false;
    const float value = state.parameterValues[size_t(index)];
    const float top = def.parameters[size_t(index)].maximum;
    // The range excludes its upper end, except where that end is the parameter's maximum. With
    // layers [0, 0.5) and [0.5, 1) on a range of 0 to 1, 0.5 picks the second, and so does 1.0,
    // which would otherwise pick neither.
    return value >= sound.whenMin && (value < sound.whenMax || (value == top && sound.whenMax == top));
}

// One step towards the master: "bus:/Music/Drums" gives "bus:/Music", that gives "bus:/", and the
// master gives an empty string, which ends the walk in busGain.
std::string parentBus(const std::string& path) {
    if (path == "bus:/")
        return std::string();
    const size_t slash = path.find_last_of('/');
    // A path with no slash, or one before the slash of the "bus:/" prefix at index 4, counts as a
    // child of the master, so the walk still ends.
    if (slash == std::string::npos || slash < 4)
        return "bus:/";
    const std::string parent = path.substr(0, slash);
    return parent == "bus:" ? std::string("bus:/") : parent;
}

} // namespace

AudioMixer::AudioMixer() {
    // The master exists before any bank or device, so its volume can be set early and events can
    // be routed to it without a manifest listing it.
    buses["bus:/"] = Bus();
}

AudioMixer::~AudioMixer() {
    close();
}

// Other code in the process may have made its own context current, so methods call this before
// they touch sources or buffers. The caller holds the lock; without a context it does nothing.
void AudioMixer::makeCurrent() const {
    if (context && alcGetCurrentContext() != static_cast<ALCcontext*>(context))
        alcMakeContextCurrent(static_cast<ALCcontext*>(context));
}

// Opens the default device, then applies the 3D settings and listener that were stored before, and
// starts the mixer thread last. On failure the members stay unset, so open can be tried again and
// other calls report NotInitialised or InvalidHandle.
bool AudioMixer::open(int maxChannels_, uint32_t, AudioResult& result) {
    Lock lock(openAlLock());
    if (device) {
        result = AudioResult::AlreadyInitialised;
        return false;
    }
    quietSoundLibraries();
    ALCdevice* dev = alcOpenDevice(nullptr);
    if (!dev) {
        result = AudioResult::OutputFailed;
        reportLine("no output device could be opened; running silent");
        return false;
    }
    ALCcontext* ctx = alcCreateContext(dev, nullptr);
    if (!ctx || !alcMakeContextCurrent(ctx)) {
        if (ctx)
            alcDestroyContext(ctx);
        alcCloseDevice(dev);
        result = AudioResult::OutputFailed;
        reportLine("the output device gave no mixing context; running silent");
        return false;
    }
    device = dev;
    context = ctx;
    // Zero or less means 64 sources, and larger requests stop at 4096. Voices beyond the limit run
    // without a source.
    maxChannels = maxChannels_ > 0 ? std::min(maxChannels_, 4096) : 64;
    // The gain falls as minimum / (minimum + rolloff * (distance - minimum)), with the distance
    // held between minimum and maximum. With minimum 1 and rolloff 1, a distance of 4 gives 1 / (1
    // + 3) = 0.25.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alDopplerFactor(dopplerScale);
    // The speed of sound in game units per second: at 100 units per metre it is 34330.
    alSpeedOfSound(343.3f * distanceFactor);
    // Needs context to be set already, otherwise it would only store the values and return.
    setListener(listener);
    // A close before this open left the flag set, and the new thread would end at once. The thread
    // also waits for this method to give up the lock before its first check.
    stopping = false;
    thread = std::thread([this] { mixerLoop(); });
    result = AudioResult::Ok;
    return true;
}

bool AudioMixer::isOpen() const {
    Lock lock(openAlLock());
    return device != nullptr;
}

void AudioMixer::close() {
    {
        // The flag is set under the lock, so the mixer thread cannot miss it between its check and
        // its wait. The lock is given up before the join, because the thread needs it to leave its
        // wait; joining with it held would hang.
        Lock lock(openAlLock());
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
    Lock lock(openAlLock());
    if (!device)
        return;
    makeCurrent();
    // Voices go first, as OpenAL refuses to delete a buffer that a source still uses. The freed
    // flag makes handles that outlive this call answer InvalidHandle.
    for (const auto& instance : instances) {
        stopVoices(*instance);
        instance->state = AudioPlaybackState::Stopped;
        instance->freed = true;
    }
    instances.clear();
    for (auto& [name, bank] : banks) {
        if (!bank.buffers.empty())
            alDeleteBuffers(ALsizei(bank.buffers.size()), bank.buffers.data());
    }
    banks.clear();
    events.clear();
    buses.clear();
    buses["bus:/"] = Bus();
    // The context is released from being current before it is destroyed, and the device is closed
    // last, since it cannot close while it has a context.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(static_cast<ALCcontext*>(context));
    alcCloseDevice(static_cast<ALCdevice*>(device));
    context = nullptr;
    device = nullptr;
}

AudioResult AudioMixer::set3DSettings(float doppler, float distance, float rolloff) {
    // All three values are checked before one is stored, so a refused call changes nothing.
    if (!std::isfinite(doppler) || !std::isfinite(distance) || !std::isfinite(rolloff) || doppler < 0.0f ||
        distance < 0.0f || rolloff < 0.0f)
        return AudioResult::InvalidParameter;
    Lock lock(openAlLock());
    dopplerScale = doppler;
    // Units per metre; 0 (a database without the value) counts as 1.
    distanceFactor = distance > 0.0f ? distance : 1.0f;
    rolloffScale = rolloff;
    // Without a context the values are only stored, and open applies them. With one, the voices
    // are refreshed because the rolloff is a setting of each source.
    if (context) {
        makeCurrent();
        alDopplerFactor(dopplerScale);
        alSpeedOfSound(343.3f * distanceFactor);
        for (const auto& instance : instances)
            applyVoices(*instance);
    }
    return AudioResult::Ok;
}

AudioResult AudioMixer::setAdvancedSettings(const AudioAdvancedSettings& settings) {
    if (!std::isfinite(settings.vol0VirtualVolume) || settings.vol0VirtualVolume < 0.0f)
        return AudioResult::InvalidParameter;
    Lock lock(openAlLock());
    advanced = settings;
    return AudioResult::Ok;
}

AudioAdvancedSettings AudioMixer::getAdvancedSettings() const {
    Lock lock(openAlLock());
    return advanced;
}

AudioResult AudioMixer::update() {
    Lock lock(openAlLock());
    if (!device)
        return AudioResult::NotInitialised;
    // No time passes here, since the mixer thread already counts it; adding time in both places
    // would shorten fades. The call still notices ended voices and frees finished instances at
    // once.
    pass(0.0f);
    return AudioResult::Ok;
}

// Holds the lock except while it waits, so other threads get their turn in the wait. Each pass is
// given the measured time, so early wake-ups or late turns change the step size but not the length
// of a fade.
void AudioMixer::mixerLoop() {
    auto last = std::chrono::steady_clock::now();
    Lock lock(openAlLock());
    while (!stopping) {
        wake.wait_for(lock, mixerPeriod);
        // close may have set the flag during the wait, so it is checked again before the output is
        // touched.
        if (stopping)
            break;
        const auto now = std::chrono::steady_clock::now();
        pass(std::chrono::duration<float>(now - last).count());
        last = now;
    }
}

// One step of every instance, with the lock held: fade, then end of voices, then removal. The
// order lets an instance that stops in this pass and was released also be freed in it.
void AudioMixer::pass(float dt) {
    makeCurrent();
    for (size_t i = 0; i < instances.size();) {
        AudioInstanceState& s = *instances[i];
        if (s.state == AudioPlaybackState::Stopping) {
            const float fadeOut = s.definition->fadeOutSeconds;
            // The fade runs from 1 to 0 over the event's fade-out time. The test avoids a division
            // by zero and ends at once when there is no fade.
            s.fade = fadeOut > 0.0f ? s.fade - dt / fadeOut : 0.0f;
            if (s.fade <= 0.0f) {
                stopVoices(s);
                s.state = AudioPlaybackState::Stopped;
            }
        }
        if (s.state == AudioPlaybackState::Playing || s.state == AudioPlaybackState::Stopping) {
            bool allEnded = true;
            for (AudioInstanceState::Voice& voice : s.voices) {
                // Only a voice without a source is timed here; OpenAL keeps the position of the
                // others. The time is added at normal speed, whatever the pitch.
                if (!voice.ended && voice.source == 0)
                    voice.virtualSeconds += dt;
                if (!voice.ended)
                    voice.ended = voiceEnded(s, voice);
                allEnded = allEnded && voice.ended;
            }
            // The event ends with its longest layer. Voices that ended earlier keep their sources
            // until then, and those sources still count towards the limit.
            if (allEnded) {
                stopVoices(s);
                s.state = AudioPlaybackState::Stopped;
            } else {
                // Refreshed in each pass, since the fade in the gain has moved.
                applyVoices(s);
            }
        }
        if (s.released && s.state == AudioPlaybackState::Stopped) {
            // Set before the slot is overwritten, because that may drop the last owner of the
            // state. The last instance moves into the gap and i stays, so the moved one is handled
            // next; the list keeps no order.
            s.freed = true;
            instances[i] = instances.back();
            instances.pop_back();
            continue;
        }
        ++i;
    }
}

// A real voice has ended when OpenAL has played out its queue. A voice without a source is judged
// by its counted time, and a loop without its cue does not end.
bool AudioMixer::voiceEnded(const AudioInstanceState& s, const AudioInstanceState::Voice& voice) const {
    const AudioSoundDefinition& sound = s.definition->sounds[voice.sound];
    if (voice.source != 0) {
        ALint st = AL_STOPPED;
        alGetSourcei(voice.source, AL_SOURCE_STATE, &st);
        return st == AL_STOPPED;
    }
    if (sound.loop && !voice.cued)
        return false;
    // After the cue, the time counts from the start of the current pass: a 2 s loop with a 0.5 s
    // tail ends at 2.5 s.
    const float length = sound.seconds + (voice.cued ? sound.tailSeconds : 0.0f);
    return voice.virtualSeconds >= length;
}

// Counts over the whole instance list, including voices that startVoices has just added to the
// instance it is starting, so one event cannot pass the limit with its own layers.
int AudioMixer::activeSources() const {
    int count = 0;
    for (const auto& instance : instances) {
        for (const AudioInstanceState::Voice& voice : instance->voices)
            count += voice.source != 0 ? 1 : 0;
    }
    return count;
}

// Builds the voices in two steps: sources are made and set up first, then played together so that
// the layers begin close to each other. Expects empty voices and a state and fade already set, as
// start does.
void AudioMixer::startVoices(AudioInstanceState& s) {
    const AudioEventDefinition& def = *s.definition;
    for (size_t i = 0; i < def.sounds.size(); ++i) {
        const AudioSoundDefinition& sound = def.sounds[i];
        if (!soundSelected(s, sound))
            continue;
        AudioInstanceState::Voice voice;
        voice.sound = i;
        float offset = s.startSeconds;
        // A loop wraps the start position and a one-shot does not: at 5 s, a 3 s loop starts at 2
        // s, while a 3 s one-shot gets no voice. A loop of zero length falls to the second test
        // and is skipped too.
        if (sound.loop && sound.seconds > 0.0f)
            offset = std::fmod(offset, sound.seconds);
        else if (offset >= sound.seconds)
            continue; // the timeline is past this sound
        voice.virtualSeconds = offset;
        if (activeSources() < maxChannels) {
            ALuint source = 0;
            // Clears an older error, so the check below speaks only of this source. If none can be
            // made, the voice stays with source 0 and runs on counted time.
            alGetError();
            alGenSources(1, &source);
            if (alGetError() == AL_NO_ERROR && source != 0) {
                ALuint buffer = sound.buffer;
                // The buffer is queued rather than set through AL_BUFFER, since a source with a
                // fixed buffer takes no queue and triggerCue could not add the tail.
                alSourceQueueBuffers(source, 1, &buffer);
                alSourcei(source, AL_LOOPING, sound.loop ? AL_TRUE : AL_FALSE);
                // The default maximum of 1 would cut gains above 1; this matches the upper limit
                // in applyVoices.
                alSourcef(source, AL_MAX_GAIN, 4.0f);
                if (offset > 0.0f)
                    alSourcef(source, AL_SEC_OFFSET, offset);
                voice.source = source;
            }
        }
        s.voices.push_back(voice);
    }
    // Gain, pitch and place are set before playing, so the first samples do not sound at OpenAL's
    // defaults.
    applyVoices(s);
    for (const AudioInstanceState::Voice& voice : s.voices) {
        if (voice.source != 0)
            alSourcePlay(voice.source);
    }
}

// Ends all sources and empties the voice list, but leaves the playback state to the caller.
// Calling it again does nothing.
void AudioMixer::stopVoices(AudioInstanceState& s) {
    for (const AudioInstanceState::Voice& voice : s.voices) {
        if (voice.source != 0) {
            alSourceStop(voice.source);
            // The buffers are detached so that the bank can delete them later; OpenAL allows this
            // only on a source that is not playing, hence the stop before it.
            alSourcei(voice.source, AL_BUFFER, 0);
            alDeleteSources(1, &voice.source);
        }
    }
    s.voices.clear();
}

// Computes every output value anew from the stored state, so setters only store a value and call
// this. Voices without a source are skipped; the caller holds the lock and has made the context
// current.
void AudioMixer::applyVoices(AudioInstanceState& s) {
    const AudioEventDefinition& def = *s.definition;
    float pitchFactor = 1.0f;
    float volumeFactor = 1.0f;
    parameterFactors(s, pitchFactor, volumeFactor);
    const float fade = s.state == AudioPlaybackState::Stopping ? std::max(s.fade, 0.0f) : 1.0f;
    // Shared by all layers: an instance volume of 0.5, a parameter factor of 1, a bus gain of 0.5
    // and a fade of 0.8 give 0.2, which each sound multiplies by its own volume.
    const float common = s.volume * volumeFactor * busGain(def.bus) * fade;
    for (const AudioInstanceState::Voice& voice : s.voices) {
        if (voice.source == 0)
            continue;
        const AudioSoundDefinition& sound = def.sounds[voice.sound];
        const ALuint src = voice.source;
        alSourcef(src, AL_GAIN, std::clamp(common * sound.volume, 0.0f, 4.0f));
        alSourcef(src, AL_PITCH, std::clamp(sound.pitch * pitchFactor, minPitch, maxPitch));
        if (def.is3D) {
            alSourcei(src, AL_SOURCE_RELATIVE, AL_FALSE);
            alSource3f(src, AL_POSITION, s.attributes.position[0], s.attributes.position[1],
                       s.attributes.position[2]);
            alSource3f(src, AL_VELOCITY, s.attributes.velocity[0], s.attributes.velocity[1],
                       s.attributes.velocity[2]);
            alSourcef(src, AL_REFERENCE_DISTANCE, std::max(def.minDistance, 0.01f));
            // Kept at or above the minimum distance, so the clamped range in the distance model is
            // not reversed.
            alSourcef(src, AL_MAX_DISTANCE, std::max(def.maxDistance, def.minDistance));
            alSourcef(src, AL_ROLLOFF_FACTOR, rolloffScale);
        } else {
            // A 2D sound sits on the listener itself: a relative position of zero moves along with
            // it, and a rolloff of 0 rules out any distance loss.
            alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(src, AL_POSITION, 0.0f, 0.0f, 0.0f);
            alSource3f(src, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
            alSourcef(src, AL_ROLLOFF_FACTOR, 0.0f);
        }
    }
}

// Multiplies the faders from the bus up to the master: 0.5 on "bus:/Music/Drums", 0.5 on
// "bus:/Music" and 1 on the master give 0.25. A level that is not registered counts as 1.
float AudioMixer::busGain(const std::string& path) const {
    float gain = 1.0f;
    for (std::string at = path; !at.empty(); at = parentBus(at)) {
        const auto it = buses.find(at);
        if (it != buses.end())
            gain *= it->second.volume;
    }
    return gain;
}

// Loads a bank whole or not at all: buses, events and the bank are registered only after every
// check and sound has succeeded. The manifest is read and parsed before the lock is taken, so that
// part does not hold up the mixer thread.
std::shared_ptr<AudioBank> AudioMixer::loadBank(const std::filesystem::path& path, AudioResult& result) {
    const std::string shown = path.generic_string();
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        result = AudioResult::FileNotFound;
        logLine("bank '" + shown + "' not found");
        return nullptr;
    }
    // Checked before the text is allocated, so an oversized file costs no memory. A file of
    // exactly the limit is accepted.
    if (size > AudioBankManifest::maxFileBytes) {
        result = AudioResult::FileBad;
        logLine("bank '" + shown + "' refused: larger than " +
                std::to_string(AudioBankManifest::maxFileBytes) + " bytes");
        return nullptr;
    }
    std::string text(static_cast<size_t>(size), '\0');
    std::ifstream in(path, std::ios::binary);
    if (!in || !in.read(text.data(), std::streamsize(text.size()))) {
        result = AudioResult::FileBad;
        logLine("bank '" + shown + "' cannot be read");
        return nullptr;
    }
    AudioBankManifest manifest;
    std::string error;
    if (!AudioBankManifest::parse(text, manifest, error)) {
        result = AudioResult::FileBad;
        logLine("bank '" + shown + "' refused: " + error);
        return nullptr;
    }

    Lock lock(openAlLock());
    if (!device) {
        result = AudioResult::NotInitialised;
        return nullptr;
    }
    if (banks.count(manifest.name)) {
        result = AudioResult::BankLoaded;
        logLine("bank '" + shown + "' refused: a bank named '" + manifest.name + "' is loaded");
        return nullptr;
    }
    // An event may use a bus of this manifest or one already registered. Event paths must be new
    // across all banks, because the event map has a single entry for each path.
    for (const auto& event : manifest.events) {
        const bool busKnown =
            buses.count(event->bus) != 0 ||
            std::find(manifest.buses.begin(), manifest.buses.end(), event->bus) != manifest.buses.end();
        if (!busKnown) {
            result = AudioResult::FileBad;
            logLine("bank '" + shown + "' refused: event '" + event->path + "' goes to the unknown bus '" +
                    event->bus + "'");
            return nullptr;
        }
        if (events.count(event->path)) {
            result = AudioResult::FileBad;
            logLine("bank '" + shown + "' refused: event '" + event->path + "' is in a loaded bank");
            return nullptr;
        }
    }
    makeCurrent();
    Bank bank;
    struct Loaded {
        ALuint buffer = 0;
        float seconds = 0.0f;
        int channels = 0;
        uint32_t rate = 0;
    };
    // Sounds that name the same file share one buffer, which is also recorded only once for
    // deletion.
    std::map<std::string, Loaded> loaded;
    const std::filesystem::path folder = path.parent_path();
    // Gives the buffer of a file, reading it on first use. Every new buffer goes into bank.buffers
    // at once, so the failure path below can delete them all; on failure the reason is left in
    // error.
    auto load = [&](const std::string& file, Loaded& out) {
        if (const auto it = loaded.find(file); it != loaded.end()) {
            out = it->second;
            return true;
        }
        WavFile wav;
        if (!WavFile::read(folder / file, wav, error)) {
            error = "sound '" + file + "': " + error;
            return false;
        }
        alGetError();
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        // OpenAL copies the samples here, so wav may go away afterwards. The size is in bytes:
        // 1000 samples of 16 bits are 2000.
        alBufferData(buffer, wav.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, wav.samples.data(),
                     ALsizei(wav.samples.size() * sizeof(int16_t)), ALsizei(wav.sampleRate));
        if (alGetError() != AL_NO_ERROR) {
            if (buffer)
                alDeleteBuffers(1, &buffer);
            error = "sound '" + file + "': the output refused its samples";
            return false;
        }
        bank.buffers.push_back(buffer);
        out = Loaded{buffer, wav.seconds(), wav.channels, wav.sampleRate};
        loaded[file] = out;
        return true;
    };
    bool ok = true;
    for (const auto& event : manifest.events) {
        for (AudioSoundDefinition& sound : event->sounds) {
            Loaded main;
            if (!load(sound.file, main)) {
                ok = false;
                break;
            }
            // OpenAL places only mono buffers in space; a stereo one would play without position
            // or distance.
            if (event->is3D && main.channels != 1) {
                error = "sound '" + sound.file + "' of 3D event '" + event->path + "' is not mono";
                ok = false;
                break;
            }
            sound.buffer = main.buffer;
            sound.seconds = main.seconds;
            sound.channels = main.channels;
            if (!sound.tailFile.empty()) {
                Loaded tail;
                if (!load(sound.tailFile, tail)) {
                    ok = false;
                    break;
                }
                // The tail is queued behind the loop on the same source, and OpenAL requires the
                // buffers of one queue to share their format.
                if (tail.channels != main.channels || tail.rate != main.rate) {
                    error = "tail '" + sound.tailFile + "' differs from its loop in channels or rate";
                    ok = false;
                    break;
                }
                sound.tailBuffer = tail.buffer;
                sound.tailSeconds = tail.seconds;
            }
        }
        // The breaks above leave only the loop over sounds, so the loop over events must end here
        // to keep the first error.
        if (!ok)
            break;
    }
    if (!ok) {
        if (!bank.buffers.empty())
            alDeleteBuffers(ALsizei(bank.buffers.size()), bank.buffers.data());
        result = AudioResult::FileBad;
        logLine("bank '" + shown + "' refused: " + error);
        return nullptr;
    }
    for (const std::string& bus : manifest.buses) {
        // The bank records only the buses it has newly added, so unloading it does not remove one
        // that was there before. An existing bus keeps its volume.
        if (buses.emplace(bus, Bus()).second)
            bank.buses.push_back(bus);
    }
    for (const auto& event : manifest.events) {
        bank.events.push_back(event->path);
        events[event->path] = event;
    }
    banks[manifest.name] = std::move(bank);
    result = AudioResult::Ok;
    // weak_from_this gives a working pointer only when a shared_ptr owns the mixer.
    return std::make_shared<AudioBank>(weak_from_this(), manifest.name);
}

// Takes a bank out in dependency order: instances that play its sounds, then events and buses,
// then the buffers, and last the record that lists them all.
AudioResult AudioMixer::unloadBank(const std::string& name) {
    Lock lock(openAlLock());
    const auto it = banks.find(name);
    if (it == banks.end())
        return AudioResult::InvalidHandle;
    makeCurrent();
    for (size_t i = 0; i < instances.size();) {
        AudioInstanceState& s = *instances[i];
        if (s.definition->bank == name) {
            stopVoices(s);
            s.state = AudioPlaybackState::Stopped;
            // Handles still hold this state, and the flag makes them answer InvalidHandle. As in
            // pass, the last instance fills the gap and i stays.
            s.freed = true;
            instances[i] = instances.back();
            instances.pop_back();
            continue;
        }
        ++i;
    }
    for (const std::string& event : it->second.events)
        events.erase(event);
    for (const std::string& bus : it->second.buses)
        buses.erase(bus);
    if (!it->second.buffers.empty())
        alDeleteBuffers(ALsizei(it->second.buffers.size()), it->second.buffers.data());
    banks.erase(it);
    return AudioResult::Ok;
}

bool AudioMixer::isBankLoaded(const std::string& name) const {
    Lock lock(openAlLock());
    return banks.count(name) != 0;
}

std::shared_ptr<const AudioEventDefinition> AudioMixer::findEvent(const std::string& path) const {
    Lock lock(openAlLock());
    const auto it = events.find(path);
    return it == events.end() ? nullptr : it->second;
}

// Compares addresses too, so a definition from an unloaded bank is not taken for a new one with
// the same path. The definition must not be null.
bool AudioMixer::isEventLoaded(const AudioEventDefinition* definition) const {
    Lock lock(openAlLock());
    const auto it = events.find(definition->path);
    return it != events.end() && it->second.get() == definition;
}

bool AudioMixer::hasBus(const std::string& path) const {
    Lock lock(openAlLock());
    return buses.count(path) != 0;
}

// Applies a change under the lock and then refreshes every instance, since any of them may be
// routed to this bus or to one below it. Without a context the change is just stored.
AudioResult AudioMixer::changeBus(const std::string& path, const std::function<void(Bus&)>& change) {
    Lock lock(openAlLock());
    const auto it = buses.find(path);
    if (it == buses.end())
        return AudioResult::InvalidHandle;
    change(it->second);
    if (context) {
        makeCurrent();
        for (const auto& instance : instances)
            applyVoices(*instance);
    }
    return AudioResult::Ok;
}

AudioResult AudioMixer::readBus(const std::string& path, const std::function<void(const Bus&)>& read) const {
    Lock lock(openAlLock());
    const auto it = buses.find(path);
    if (it == buses.end())
        return AudioResult::InvalidHandle;
    read(it->second);
    return AudioResult::Ok;
}

AudioResult AudioMixer::setBusVolume(const std::string& path, float volume) {
    // A NaN or infinity would spread through busGain to every event below this bus.
    if (!std::isfinite(volume) || volume < 0.0f)
        return AudioResult::InvalidParameter;
    return changeBus(path, [volume](Bus& bus) { bus.volume = volume; });
}

AudioResult AudioMixer::getBusVolume(const std::string& path, float& volume) const {
    return readBus(path, [&volume](const Bus& bus) { volume = bus.volume; });
}

AudioResult AudioMixer::setListener(const Audio3DAttributes& attributes) {
    if (!finiteAttributes(attributes))
        return AudioResult::InvalidParameter;
    Lock lock(openAlLock());
    // Stored even when there is no context and the result is NotInitialised; open then applies it.
    listener = attributes;
    if (!context)
        return AudioResult::NotInitialised;
    makeCurrent();
    const Audio3DAttributes defaults;
    // A zero vector has no direction, so the default is sent in its place. getListener still
    // returns the values as they were given.
    const auto& forward = zero3(attributes.forward) ? defaults.forward : attributes.forward;
    const auto& up = zero3(attributes.up) ? defaults.up : attributes.up;
    const ALfloat orientation[6] = {forward[0], forward[1], forward[2], up[0], up[1], up[2]};
    alListener3f(AL_POSITION, attributes.position[0], attributes.position[1], attributes.position[2]);
    alListener3f(AL_VELOCITY, attributes.velocity[0], attributes.velocity[1], attributes.velocity[2]);
    alListenerfv(AL_ORIENTATION, orientation);
    return AudioResult::Ok;
}

Audio3DAttributes AudioMixer::getListener() const {
    Lock lock(openAlLock());
    return listener;
}

// Creates the state and puts it in the mixer's list, which shares ownership with the handle. That
// is why a released instance can play on after its handle is gone.
std::shared_ptr<AudioInstanceState>
AudioMixer::createInstance(const std::shared_ptr<const AudioEventDefinition>& definition,
                           AudioResult& result) {
    Lock lock(openAlLock());
    if (!device) {
        result = AudioResult::NotInitialised;
        return nullptr;
    }
    if (!definition || !isEventLoaded(definition.get())) {
        result = AudioResult::InvalidHandle;
        return nullptr;
    }
    auto state = std::make_shared<AudioInstanceState>();
    state->definition = definition;
    // The values follow the order of the definition's parameters, so the index from findParameter
    // fits both lists.
    for (const AudioParameterDefinition& p : definition->parameters)
        state->parameterValues.push_back(p.initial);
    instances.push_back(state);
    result = AudioResult::Ok;
    return state;
}

// The common test behind the instance calls; it fails after close, after freeing, and once the
// event's bank is unloaded.
bool AudioMixer::usable(const AudioInstanceState& state) const {
    return device && !state.freed && isEventLoaded(state.definition.get());
}

// Runs a reader under the lock after the usual check, so it sees a state that the mixer thread is
// not changing. When the check fails the reader does not run and outputs stay untouched.
AudioResult AudioMixer::readInstance(const AudioInstanceState& state,
                                     const std::function<AudioResult()>& read) const {
    Lock lock(openAlLock());
    if (!usable(state))
        return AudioResult::InvalidHandle;
    return read();
}

bool AudioMixer::isValid(const AudioInstanceState& state) const {
    Lock lock(openAlLock());
    return usable(state);
}

AudioResult AudioMixer::start(AudioInstanceState& state) {
    Lock lock(openAlLock());
    if (!usable(state))
        return AudioResult::InvalidHandle;
    makeCurrent();
    // A second start cuts the old voices rather than adding to them, which also returns their
    // sources before new ones are counted.
    stopVoices(state);
    state.state = AudioPlaybackState::Playing;
    state.fade = 1.0f;
    startVoices(state);
    // The start position serves once: after a start from 3 s, the next start begins at 0 unless a
    // new position is set while stopped.
    state.startSeconds = 0.0f;
    // Nothing selected by the parameters, or the timeline is past every sound: it is over.
    if (state.voices.empty())
        state.state = AudioPlaybackState::Stopped;
    return AudioResult::Ok;
}

AudioResult AudioMixer::stop(AudioInstanceState& state, AudioStopMode mode) {
    Lock lock(openAlLock());
    if (!usable(state))
        return AudioResult::InvalidHandle;
    if (state.state == AudioPlaybackState::Stopped)
        return AudioResult::Ok;
    makeCurrent();
    // An immediate stop also cuts a fade that is running, while a second fading stop leaves it
    // alone, so repeated calls do not restart the fade. A released instance stopped here is freed
    // by the next pass.
    if (mode == AudioStopMode::Immediate || state.definition->fadeOutSeconds <= 0.0f) {
        stopVoices(state);
        state.state = AudioPlaybackState::Stopped;
    } else if (state.state != AudioPlaybackState::Stopping) {
        state.state = AudioPlaybackState::Stopping;
        state.fade = 1.0f;
    }
    return AudioResult::Ok;
}

AudioResult AudioMixer::getCueCount(const AudioInstanceState& state, int& count) const {
    return readInstance(state, [&] {
        count = state.definition->hasLoop() ? 1 : 0;
        return AudioResult::Ok;
    });
}

AudioResult AudioMixer::triggerCue(AudioInstanceState& state, int index) {
    Lock lock(openAlLock());
    if (!usable(state))
        return AudioResult::InvalidHandle;
    if (index != 0 || !state.definition->hasLoop())
        return AudioResult::InvalidParameter;
    makeCurrent();
    for (AudioInstanceState::Voice& voice : state.voices) {
        const AudioSoundDefinition& sound = state.definition->sounds[voice.sound];
        // Skipping cued voices keeps a second cue from queueing the tail twice.
        if (!sound.loop || voice.cued)
            continue;
        voice.cued = true;
        if (voice.source != 0) {
            if (sound.tailBuffer != 0) {
                ALuint tail = sound.tailBuffer;
                // The tail is queued before looping is turned off. The other way round, the source
                // could reach the end of its loop and stop before the tail arrives.
                alSourceQueueBuffers(voice.source, 1, &tail);
            }
            alSourcei(voice.source, AL_LOOPING, AL_FALSE);
        } else if (sound.seconds > 0.0f) {
            // Drops the finished passes: 7 s into a 2 s loop becomes 1 s, so the voice ends 1 s
            // plus the tail later. Left at 7 s, it could count as ended at once.
            voice.virtualSeconds = std::fmod(voice.virtualSeconds, sound.seconds);
        }
    }
    return AudioResult::Ok;
}

AudioResult AudioMixer::getPlaybackState(const AudioInstanceState& state,
                                         AudioPlaybackState& playback) const {
    // Sustaining is worked out here for the caller and not stored; the state itself stays Playing,
    // which is what pass and stop test. A loop without a tail file reports Playing.
    return readInstance(state, [&] {
        playback = state.state;
        // A playing loop with an end that waits for its cue is held, not merely playing.
        if (playback == AudioPlaybackState::Playing && state.definition->hasLoop()) {
            for (const AudioInstanceState::Voice& voice : state.voices) {
                const AudioSoundDefinition& sound = state.definition->sounds[voice.sound];
                if (sound.loop && !sound.tailFile.empty() && !voice.cued) {
                    playback = AudioPlaybackState::Sustaining;
                    break;
                }
            }
        }
        return AudioResult::Ok;
    });
}

AudioResult AudioMixer::setParameter(AudioInstanceState& state, const std::string& name, float value) {
    Lock lock(openAlLock());
    if (!usable(state))
        return AudioResult::InvalidHandle;
    const int index = state.definition->findParameter(name);
    if (index < 0)
        return AudioResult::ParameterNotFound;
    if (!std::isfinite(value))
        return AudioResult::InvalidParameter;
    const AudioParameterDefinition& p = state.definition->parameters[size_t(index)];
    // Values outside the range are limited, not refused: 12 on a range of 0 to 10 is kept, and
    // read back, as 10.
    state.parameterValues[size_t(index)] = std::clamp(value, p.minimum, p.maximum);
    makeCurrent();
    applyVoices(state);
    return AudioResult::Ok;
}

AudioResult AudioMixer::getParameter(const AudioInstanceState& state, const std::string& name,
                                     float& value) const {
    return readInstance(state, [&] {
        const int index = state.definition->findParameter(name);
        if (index < 0)
            return AudioResult::ParameterNotFound;
        value = state.parameterValues[size_t(index)];
        return AudioResult::Ok;
    });
}

AudioResult AudioMixer::setVolume(AudioInstanceState& state, float volume) {
    Lock lock(openAlLock());
    if (!usable(state))
        return AudioResult::InvalidHandle;
    // A NaN or infinity is refused, as the volume is multiplied into each layer's gain. Values
    // above 1 are kept, and only the final gain is limited to 4.
    if (!std::isfinite(volume) || volume < 0.0f)
        return AudioResult::InvalidParameter;
    state.volume = volume;
    makeCurrent();
    applyVoices(state);
    return AudioResult::Ok;
}

AudioResult AudioMixer::getVolume(const AudioInstanceState& state, float& volume) const {
    return readInstance(state, [&] {
        volume = state.volume;
        return AudioResult::Ok;
    });
}

AudioResult AudioMixer::setTimelinePosition(AudioInstanceState& state, int positionMs) {
    Lock lock(openAlLock());
    if (!usable(state))
        return AudioResult::InvalidHandle;
    if (positionMs < 0)
        return AudioResult::InvalidParameter;
    const float seconds = float(positionMs) / 1000.0f;
    // There are no voices to move yet, so the position waits for start.
    if (state.state == AudioPlaybackState::Stopped) {
        state.startSeconds = seconds;
        return AudioResult::Ok;
    }
    makeCurrent();
    for (AudioInstanceState::Voice& voice : state.voices) {
        const AudioSoundDefinition& sound = state.definition->sounds[voice.sound];
        float at = seconds;
        // Loops wrap: 5000 ms in a 2 s loop becomes 1 s.
        if (sound.loop && sound.seconds > 0.0f)
            at = std::fmod(at, sound.seconds);
        if (!sound.loop && at >= sound.seconds) {
            if (voice.source != 0)
                alSourceStop(voice.source);
            // Marks a one-shot as played out, so the next pass finds it ended: through the counted
            // time here, or through the stopped source.
            voice.virtualSeconds = sound.seconds;
            continue;
        }
        voice.virtualSeconds = at;
        if (voice.source != 0)
            alSourcef(voice.source, AL_SEC_OFFSET, at);
    }
    return AudioResult::Ok;
}

AudioResult AudioMixer::getTimelinePosition(const AudioInstanceState& state, int& positionMs) const {
    return readInstance(state, [&] {
        float seconds = state.startSeconds;
        if (state.state != AudioPlaybackState::Stopped && !state.voices.empty()) {
            // The first voice is the clock of the whole instance, so when it is a loop the
            // position wraps with it. A source gives its own offset; otherwise the counted time is
            // used.
            const AudioInstanceState::Voice& voice = state.voices.front();
            seconds = voice.virtualSeconds;
            if (voice.source != 0) {
                makeCurrent();
                alGetSourcef(voice.source, AL_SEC_OFFSET, &seconds);
            }
        }
        // Fractions of a millisecond are cut off: 1.2345 s gives 1234.
        positionMs = int(seconds * 1000.0f);
        return AudioResult::Ok;
    });
}

AudioResult AudioMixer::set3DAttributes(AudioInstanceState& state, const Audio3DAttributes& attributes) {
    if (!finiteAttributes(attributes))
        return AudioResult::InvalidParameter;
    Lock lock(openAlLock());
    if (!usable(state))
        return AudioResult::InvalidHandle;
    // Kept for 2D events too, though applyVoices uses it only for 3D ones.
    state.attributes = attributes;
    makeCurrent();
    applyVoices(state);
    return AudioResult::Ok;
}

AudioResult AudioMixer::get3DAttributes(const AudioInstanceState& state,
                                        Audio3DAttributes& attributes) const {
    return readInstance(state, [&] {
        attributes = state.attributes;
        return AudioResult::Ok;
    });
}

AudioResult AudioMixer::release(AudioInstanceState& state) {
    Lock lock(openAlLock());
    if (!usable(state))
        return AudioResult::InvalidHandle;
    state.released = true;
    // A stopped instance is freed right here. A playing or fading one stays in the list until pass
    // sees it stop.
    if (state.state == AudioPlaybackState::Stopped)
        freeInstance(state);
    return AudioResult::Ok;
}

void AudioMixer::dropHandle(AudioInstanceState& state) {
    Lock lock(openAlLock());
    // A released instance is left to play out, and a freed one has already left the list, so
    // neither is touched.
    if (state.freed || state.released)
        return;
    makeCurrent();
    stopVoices(state);
    state.state = AudioPlaybackState::Stopped;
    freeInstance(state);
}

// Marks the state and takes it out of the list, filling the gap with the last entry. Its voices
// must be gone already, since pass no longer visits it. The caller's handle still owns the state,
// so the reference stays good after the removal.
void AudioMixer::freeInstance(AudioInstanceState& state) {
    state.freed = true;
    const auto it =
        std::find_if(instances.begin(), instances.end(),
                     [&](const std::shared_ptr<AudioInstanceState>& s) { return s.get() == &state; });
    if (it != instances.end()) {
        *it = instances.back();
        instances.pop_back();
    }
}
