/*
 * Passes character events on when a callback is bound, and stops the resize sound before dropping
 * it, so ending it twice is harmless.
 */
#include "tools/PlayerMode.h"

#include "app/console/GlobalHooks.h"
#include "audio/AudioEventInterface.h"

PlayerMode::PlayerMode(const char* resizeSoundName) : resizeSound(createAudioEvent(resizeSoundName)) {}

PlayerMode::~PlayerMode() = default;

void PlayerMode::raise(ECharacterEvent event) {
    if (onAction) {
        onAction(event);
    }
}

void PlayerMode::endResizeSound() {
    if (resizeSound) {
        resizeSound->stop(true);
        resizeSound.reset();
    }
}
