/*
 * Joins the call's name and the result's text into one newline-ended console line.
 */
#include "audio/AudioResult.h"

#include "app/console/GlobalHooks.h"

void reportAudioFailure(const std::string& what, AudioResult result) {
    consolePrint(("Audio error! " + what + ": " + audioResultText(result) + "\n").c_str());
}
