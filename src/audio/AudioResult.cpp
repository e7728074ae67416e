#include "audio/AudioResult.h"

#include "app/GlobalHooks.h"

void reportAudioFailure(const std::string& what) {
    consolePrint(("Audio error! " + what + "\n").c_str());
}
