#pragma once

#include <string>

// Reports a failed call into the audio system through the game log as "Audio error! <what>";
// the work goes on with the next step.
void reportAudioFailure(const std::string& what);

// True when ok; otherwise reports `what` and gives false.
inline bool checkAudioResult(bool ok, const std::string& what) {
    if (!ok) {
        reportAudioFailure(what);
    }
    return ok;
}
