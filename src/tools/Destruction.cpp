#include "tools/Destruction.h"

#include "app/GlobalHooks.h"
#include "audio/AudioEventInterface.h"

Destruction::Destruction() : resizeSound(createAudioEvent("Destruction - Resize")) {}

Destruction::~Destruction() = default;

bool Destruction::update(int32_t attackAction, const AimHit& aim, float dt) {
    (void)attackAction;
    (void)aim;
    (void)dt;
    return false;
}

void Destruction::updateVisual(float dt) {
    (void)dt;
}

void Destruction::synchronize() {}

void Destruction::endResizeSound() {
    if (resizeSound) {
        resizeSound->stop(true);
        resizeSound.reset();
    }
}
