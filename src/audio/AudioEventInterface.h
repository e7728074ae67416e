#pragma once

#include <array>
#include <cstdint>
#include <string>

// The handle of a long-lived sound (an engine, a spring, a lift): game code keeps it as a
// shared pointer and asks for start, stop, cues, parameters and 3D placement from whatever
// thread it runs on. Every operation only records a request that the audio system carries out
// later on its own thread; none fails or reports.
//
// This base is a complete silent event: every operation does nothing and isPlaying answers
// false. The audio manager's events derive from it. Handles are made through the program-wide
// create-audio-event hook (createAudioEvent, app/console/GlobalHooks.h), which gives an empty pointer
// until the audio system installs it; callers treat an empty pointer as "no sound".
//
// Header only, so that every subsystem may hold and call events without linking the audio
// library.
class AudioEventInterface {
public:
    // x, y, z in world units (positions) or world units per second (velocities).
    using Vector = std::array<float, 3>;

    virtual ~AudioEventInterface() = default;

    // Requests a start and cancels a pending cue request.
    virtual void start() {}
    // Requests that cue number `cue` of the event be triggered; the event's content decides
    // what the cue does (cue 0 with endsPlayback lets a sustained sound finish).
    virtual void triggerCue(int cue, bool endsPlayback) {
        (void)cue;
        (void)endsPlayback;
    }
    // Requests a stop; false lets the event fade out.
    virtual void stop(bool immediate) { (void)immediate; }
    // True while the event plays or a start is requested, and no cue request is pending.
    virtual bool isPlaying() const { return false; }
    // Requests a stop at once and the release of the event instance.
    virtual void release() {}
    // Requests that the event's timeline be placed on the audio clock (tracks that every
    // machine plays in step).
    virtual void syncToClock() {}
    // Event volume, 0 to 1.
    virtual void setVolume(float volume) { (void)volume; }
    // Declares a parameter whose set values are averaged over the last `window` values.
    virtual void addParameter(const std::string& name, int window) {
        (void)name;
        (void)window;
    }
    // Sets a named parameter ("velocity", "load").
    virtual void setParameter(const std::string& name, float value) {
        (void)name;
        (void)value;
    }
    virtual void set3DAttributes(const Vector& position, const Vector& velocity, const Vector& forward,
                                 const Vector& up) {
        (void)position;
        (void)velocity;
        (void)forward;
        (void)up;
    }
    // The position last handed to the audio thread (zero until the first hand-over).
    virtual Vector getPosition() const { return {0.0f, 0.0f, 0.0f}; }
    // The name the event was made with.
    virtual std::string getName() const { return {}; }
    // True when requests arrived with the last hand-over.
    virtual bool hasChanges() const { return false; }
    // The playing state the audio thread last found: 0 playing, 1 held at a sustain point
    // (waiting for a cue), 2 stopped, 3 starting, 4 fading out.
    virtual int32_t getPlaybackState() const { return 2; }
};
