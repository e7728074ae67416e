#pragma once

#include "audio/backend/AudioTypes.h"

#include <memory>
#include <string>

class AudioMixer;
class AudioEventDescription;
struct AudioInstanceState;

// One playing (or playable) copy of an event. Every call takes effect on the output at once
// (the mixer thread runs fades and notices sounds that ended). After release() the instance
// keeps playing until it stops by itself (or fades out), then frees its output voices; the
// handle then answers InvalidHandle.
class AudioEventInstance {
public:
    AudioEventInstance(std::weak_ptr<AudioMixer> mixer, std::shared_ptr<AudioInstanceState> state);
    ~AudioEventInstance();
    AudioEventInstance(const AudioEventInstance&) = delete;
    AudioEventInstance& operator=(const AudioEventInstance&) = delete;

    // False once released (and stopped), or after its bank or system went away.
    bool isValid() const;

    // Starts from the timeline position (0, or what setTimelinePosition gave); a playing
    // instance starts again from that position.
    AudioResult start();
    AudioResult stop(AudioStopMode mode);
    // The number of cues: 1 when the event holds a looping sound, else 0.
    AudioResult getCueCount(int& count) const;
    // Cue `index`: every looping sound finishes its current pass, then plays its tail.
    AudioResult triggerCue(int index);
    AudioResult getPlaybackState(AudioPlaybackState& state) const;
    // Sets a parameter of the event (the manifest says what it drives); unknown names give
    // ParameterNotFound. Values are limited to the parameter's range.
    AudioResult setParameterValue(const std::string& name, float value);
    AudioResult getParameterValue(const std::string& name, float& value) const;
    // The instance volume, 0 or more.
    AudioResult setVolume(float volume);
    AudioResult getVolume(float& volume) const;
    // Milliseconds from the start of the timeline; positions of looping sounds wrap.
    AudioResult setTimelinePosition(int positionMs);
    AudioResult getTimelinePosition(int& positionMs) const;
    AudioResult set3DAttributes(const Audio3DAttributes& attributes);
    AudioResult get3DAttributes(Audio3DAttributes& attributes) const;
    // The instance is freed once it has stopped.
    AudioResult release();

    std::shared_ptr<AudioEventDescription> getDescription() const;

private:
    std::weak_ptr<AudioMixer> mixer;
    std::shared_ptr<AudioInstanceState> state;
};
