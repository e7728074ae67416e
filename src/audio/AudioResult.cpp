#include "audio/AudioResult.h"

#include "app/GlobalHooks.h"

void reportAudioFailure(const std::string& what, AudioResult result) {
    consolePrint(("Audio error! " + what + ": " + audioResultText(result) + "\n").c_str());
}
