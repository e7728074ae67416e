/*
 * Copies a controller's locked world transform, orientation included, into one sound event.
 */
#include "parts/sound/OrientedSoundPlacement.h"

#include "audio/AudioEventInterface.h"
#include "parts/ControllerBase.h"
#include "parts/sound/ControllerSoundPlacement.h"

void placeOrientedSound(const ControllerBase& controller, AudioEventInterface& event) {
    // All four vectors need values before the call: whatever the transform read leaves untouched
    // goes to the event as it stands here.
    btVector3 position(0.0f, 0.0f, 0.0f);
    btVector3 velocity(0.0f, 0.0f, 0.0f);
    btVector3 forward(0.0f, 0.0f, 1.0f);
    btVector3 up(0.0f, 1.0f, 0.0f);
    readLockedWorldTransform(controller, position, velocity, forward, up);
    event.set3DAttributes({position.x(), position.y(), position.z()},
                          {velocity.x(), velocity.y(), velocity.z()}, {forward.x(), forward.y(), forward.z()},
                          {up.x(), up.y(), up.z()});
}
