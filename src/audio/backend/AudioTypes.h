#pragma once

#include <array>
#include <cstdint>

// Plain values shared by the sound system's calls (AudioSystem and its handles).

// The outcome of a call of the sound system. Ok is 0; every other value is a failure that the
// caller may report with audioResultText.
enum class AudioResult : int32_t {
    Ok = 0,
    InvalidHandle,      // the handle was released, its bank unloaded or its system released
    NotInitialised,     // the system has no output yet (initialise failed or was not called)
    AlreadyInitialised, // initialise was called twice
    OutputFailed,       // no output device could be opened
    FileNotFound,       // a bank or sound file is missing
    FileBad,            // a bank or sound file is malformed, too large or of an unsupported kind
    EventNotFound,      // no loaded bank has an event of that name
    BusNotFound,        // no loaded bank has a bus of that path
    ParameterNotFound,  // the event has no parameter of that name
    InvalidParameter,   // a value out of range (a cue index, a negative position, a NaN)
    BankLoaded,         // a bank of that name is loaded already
};

// A short English text for the result (never null).
const char* audioResultText(AudioResult result);

enum class AudioStopMode : int32_t {
    AllowFadeOut = 0, // the event's fade-out runs before it stops
    Immediate = 1,    // silent at once
};

enum class AudioPlaybackState : int32_t {
    Playing = 0,
    Sustaining = 1, // held on a looping sound, waiting for its cue
    Stopped = 2,
    Starting = 3,
    Stopping = 4, // fading out
};

// Position (world units), velocity (world units per second), forward and up (unit vectors) of
// a listener or a 3D event. World space is right-handed with Z up.
struct Audio3DAttributes {
    std::array<float, 3> position{0.0f, 0.0f, 0.0f};
    std::array<float, 3> velocity{0.0f, 0.0f, 0.0f};
    std::array<float, 3> forward{0.0f, 1.0f, 0.0f};
    std::array<float, 3> up{0.0f, 0.0f, 1.0f};
};

// Global tuning of the output (AudioSystem::setAdvancedSettings).
struct AudioAdvancedSettings {
    // Seed of the random choices of the events (layers marked random).
    uint32_t randomSeed = 0;
    // Sounds quieter than this (after volumes and distance) give up their output voice.
    float vol0VirtualVolume = 0.0f;
};
