/*
 * Gives each hook a callable default, so a call while no audio is bound does nothing instead of
 * throwing std::bad_function_call.
 */
#include "net/NetworkSoundHooks.h"

std::function<bool(BitStream&)> sendNetworkSoundHook = [](BitStream&) { return false; };
std::function<bool(BitStream&)> receiveNetworkSoundHook = [](BitStream&) { return false; };
std::function<void(float)> setAudioClockHook = [](float) {};

void resetNetworkSoundHooks() {
    sendNetworkSoundHook = [](BitStream&) { return false; };
    receiveNetworkSoundHook = [](BitStream&) { return false; };
    setAudioClockHook = [](float) {};
}
