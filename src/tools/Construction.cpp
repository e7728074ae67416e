#include "tools/Construction.h"

#include "app/GlobalHooks.h"
#include "audio/AudioEventInterface.h"

Construction::Construction() : resizeSound(createAudioEvent("Construction - Resize")) {}

Construction::~Construction() = default;

bool Construction::update(int32_t createAction, const AimHit& aim) {
    (void)createAction;
    (void)aim;
    return false;
}

void Construction::checkPlacement(float dt) {
    (void)dt;
}

void Construction::rotateNext() {}

void Construction::rotatePrevious() {}

void Construction::updateVisual(float dt) {
    (void)dt;
}

void Construction::synchronize() {}

void Construction::endResizeSound() {
    if (resizeSound) {
        resizeSound->stop(true);
        resizeSound.reset();
    }
}
