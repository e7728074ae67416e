#pragma once

#include "audio/backend/AudioTypes.h"

#include <string>

// Reports a failed call into the sound system through the game log as
// "Audio error! <what>: <the result's text>"; the work goes on with the next step.
void reportAudioFailure(const std::string& what, AudioResult result);

// True for Ok; otherwise reports and gives false.
inline bool checkAudioResult(AudioResult result, const std::string& what) {
    if (result != AudioResult::Ok) {
        reportAudioFailure(what, result);
        return false;
    }
    return true;
}
