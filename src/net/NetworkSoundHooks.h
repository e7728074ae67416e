#pragma once

#include <functional>

class BitStream;

// The audio manager's network sounds as the networking layer reaches them. A one-shot sound
// queued with the network flag on the host is written by the audio into the server's message
// 160, sent to every player and handed, as it arrived, to the audio where it arrives.
//
// The application binds the hooks to the audio manager (AudioManager::sendNetworkSound and
// receiveNetworkSound) while it runs; the defaults have no sound pending and play nothing, so a
// headless host or client runs without audio.

// Writes the oldest pending network sound's record after what the stream holds (the message id);
// false, and nothing written, when none is pending.
extern std::function<bool(BitStream& stream)> sendNetworkSoundHook;
// Reads one network sound record from a received message 160, the stream placed after its id,
// and plays it; false when the record does not read whole.
extern std::function<bool(BitStream& stream)> receiveNetworkSoundHook;

// Hands the audio clock of a received message 159 (seconds) to the audio.
extern std::function<void(float seconds)> setAudioClockHook;

// Puts the hooks back to their defaults.
void resetNetworkSoundHooks();
