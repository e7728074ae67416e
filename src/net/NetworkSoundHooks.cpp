#include "net/NetworkSoundHooks.h"

std::function<bool(NetworkSoundRecord&)> takeNetworkSoundHook = [](NetworkSoundRecord&) { return false; };
std::function<void(const NetworkSoundRecord&)> playNetworkSoundHook = [](const NetworkSoundRecord&) {};
std::function<void(float)> setAudioClockHook = [](float) {};

void resetNetworkSoundHooks() {
    takeNetworkSoundHook = [](NetworkSoundRecord&) { return false; };
    playNetworkSoundHook = [](const NetworkSoundRecord&) {};
    setAudioClockHook = [](float) {};
}
