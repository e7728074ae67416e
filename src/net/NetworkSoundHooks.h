#pragma once

#include "audio/NetworkSoundRecord.h"

#include <functional>

// The audio manager's network sound queue as the networking layer reaches it. A one-shot sound
// queued with the network flag on the host is taken from the queue by the server, sent to every
// player (message 160) and played where it arrives.
//
// The audio system binds the hooks while it runs; the defaults have no sound pending and play
// nothing, so a headless host or client runs without audio.

// Takes the oldest pending network sound into `record`; false when none is pending.
extern std::function<bool(NetworkSoundRecord& record)> takeNetworkSoundHook;
// Plays a network sound received from the server.
extern std::function<void(const NetworkSoundRecord& record)> playNetworkSoundHook;

// Hands the audio clock of a received message 159 (seconds) to the audio.
extern std::function<void(float seconds)> setAudioClockHook;

// Puts the hooks back to their defaults.
void resetNetworkSoundHooks();
