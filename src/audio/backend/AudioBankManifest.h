#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One sound of an event: a WAV file that plays while the event plays (a layer). A looping
// sound repeats until the event's cue, then plays its optional tail once.
struct AudioSoundDefinition {
    std::string file; // relative to the manifest's folder
    bool loop = false;
    std::string tailFile; // empty: none
    float volume = 1.0f;
    float pitch = 1.0f;
    // The layer plays only when this parameter's value (at start) lies in [whenMin, whenMax).
    std::string whenParameter; // empty: always
    float whenMin = 0.0f;
    float whenMax = 0.0f;

    // Filled when the bank is loaded: the output buffers and the lengths in seconds.
    uint32_t buffer = 0;
    uint32_t tailBuffer = 0;
    float seconds = 0.0f;
    float tailSeconds = 0.0f;
    int channels = 1;
};

// A named parameter of an event with its range and what it drives: the pitch and the volume
// of every sound move linearly from the first to the second factor across the range.
struct AudioParameterDefinition {
    std::string name;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float initial = 0.0f;
    bool drivesPitch = false;
    float pitchFrom = 1.0f;
    float pitchTo = 1.0f;
    bool drivesVolume = false;
    float volumeFrom = 1.0f;
    float volumeTo = 1.0f;
};

struct AudioEventDefinition {
    std::string bank;
    std::string path;
    std::string bus = "bus:/";
    bool is3D = false;
    float minDistance = 1.0f;
    float maxDistance = 20.0f;
    float fadeOutSeconds = 0.25f;
    std::vector<AudioSoundDefinition> sounds;
    std::vector<AudioParameterDefinition> parameters;

    // Index of the parameter of that name; -1 when none.
    int findParameter(const std::string& name) const;
    bool hasLoop() const;
    // The timeline length: the longest sound, tails not counted.
    int lengthMs() const;
};

// A bank manifest: the bank's name, its buses and its events. Every count, length and value is
// bounded; a manifest that breaks a bound or a rule is refused whole with the reason.
struct AudioBankManifest {
    static constexpr size_t maxFileBytes = 1u << 20;
    static constexpr size_t maxEvents = 4096;
    static constexpr size_t maxBuses = 64;
    static constexpr size_t maxSoundsPerEvent = 16;
    static constexpr size_t maxParametersPerEvent = 16;
    static constexpr size_t maxNameLength = 256;
    static constexpr float maxDistanceLimit = 100000.0f;

    std::string name;
    std::vector<std::string> buses;
    std::vector<std::shared_ptr<AudioEventDefinition>> events;

    // Parses the manifest text; false with `error` set when it is refused.
    static bool parse(const std::string& text, AudioBankManifest& manifest, std::string& error);
};
