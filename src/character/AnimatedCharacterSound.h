#pragma once

#include "app/Vec3f.h"
#include "character/AnimatedCharacterShared.h"

#include <memory>

class AudioEventInterface;

// The sounds of an animated character: a footstep on fixed phases of the run cycle (windows
// that depend on the input direction), and the jump and landing sounds, all at the character
// with the "surface" parameter of the ground it stands on.
//
// Main thread only.
class AnimatedCharacterSound {
public:
    explicit AnimatedCharacterSound(std::shared_ptr<AnimatedCharacterShared> shared);

    // Makes the three sound events ("Character movement", "Character jump", "Character land").
    void init();
    // Once a frame after the model's update; audible: on the ground or briefly airborne.
    void update(float surface, bool audible, const Vec3f& position, const Vec3f& velocity);
    // The jump sound starts and the footsteps fade out.
    void playJump();
    void playLanding();

    // The movement layer's run phase, copied each frame.
    float phase = 0.0f;

    struct Window {
        float from = 0.0f;
        float to = 0.0f;
    };
    // The two footstep windows for an input direction (x right, y forward).
    static void footstepWindows(const Vec3f& input, Window& a, Window& b);

private:
    void step(const Window& window, bool& flag, bool audible);

    std::shared_ptr<AnimatedCharacterShared> shared;
    std::shared_ptr<AudioEventInterface> movementEvent;
    std::shared_ptr<AudioEventInterface> jumpEvent;
    std::shared_ptr<AudioEventInterface> landEvent;
    bool stepA = false;
    bool stepB = false;
};
