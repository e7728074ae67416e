/*
 * Plays footsteps, jumps and landings of a character. init creates the three events; update then
 * places them each frame and starts a footstep when phase enters one of two windows chosen by the
 * input direction. playJump and playLanding start their sounds directly. An event that is null is
 * skipped throughout.
 */
#include "character/AnimatedCharacterSound.h"

#include "app/console/GlobalHooks.h"
#include "audio/AudioEventInterface.h"

AnimatedCharacterSound::AnimatedCharacterSound(std::shared_ptr<AnimatedCharacterShared> sharedValue)
    : shared(std::move(sharedValue)) {}

void AnimatedCharacterSound::init() {
    movementEvent = createAudioEvent("Character movement");
    jumpEvent = createAudioEvent("Character jump");
    landEvent = createAudioEvent("Character land");
}

// Forward and backward come before sideways, so a diagonal run uses the windows of its y
// direction.
void AnimatedCharacterSound::footstepWindows(const Vec3f& input, Window& a, Window& b) {
    if (input.y > 0.0f) {
        a = {0.018f, 0.15f};
        b = {0.318f, 0.45f};
    } else if (input.y < 0.0f) {
        a = {0.438f, 0.588f};
        b = {0.144f, 0.282f};
    } else if (input.x < 0.0f) {
        a = {0.0f, 0.15f};
        b = {0.294f, 0.48f};
    } else if (input.x > 0.0f) {
        a = {0.0f, 0.18f};
        b = {0.288f, 0.45f};
    } else {
        a = {};
        b = {};
    }
}

// flag allows one start per window: going forward, a phase of 0.02 starts a step, and the next
// waits for 0.318. It is set even when not audible, so becoming audible in mid-window does not
// start a late step.
void AnimatedCharacterSound::step(const Window& window, bool& flag, bool audible) {
    if (phase >= window.from && phase <= window.to) {
        if (!flag && audible && movementEvent) {
            movementEvent->start();
        }
        flag = true;
    } else {
        flag = false;
    }
}

void AnimatedCharacterSound::update(float surface, bool audible, const Vec3f& position,
                                    const Vec3f& velocity) {
    if (shared->ragdollActive) {
        if (movementEvent) {
            movementEvent->stop(false);
        }
        return;
    }
    const AudioEventInterface::Vector at{position.x, position.y, position.z};
    const AudioEventInterface::Vector moving{velocity.x, velocity.y, velocity.z};
    // Done before step, so that a footstep starts with this frame's position and surface.
    for (const std::shared_ptr<AudioEventInterface>& event : {movementEvent, jumpEvent, landEvent}) {
        if (event) {
            event->set3DAttributes(at, moving, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
            event->setParameter("surface", surface);
        }
    }
    Window a;
    Window b;
    const Vec3f& input = shared->targetVelocity;
    footstepWindows(input, a, b);
    step(a, stepA, audible);
    step(b, stepB, audible);
    if ((input.x == 0.0f && input.y == 0.0f) || !audible) {
        if (movementEvent) {
            movementEvent->stop(false);
        }
    }
}

void AnimatedCharacterSound::playJump() {
    if (jumpEvent) {
        jumpEvent->start();
    }
    // The feet leave the ground: a footstep still sounding fades out.
    if (movementEvent) {
        movementEvent->stop(false);
    }
}

void AnimatedCharacterSound::playLanding() {
    if (landEvent) {
        landEvent->start();
    }
}
