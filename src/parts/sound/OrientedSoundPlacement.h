#pragma once

class AudioEventInterface;
class ControllerBase;

// Places a part's looping sound where the part is and the way it faces: position and velocity
// from the controller's world transform, forward along the part's own z axis and up along its
// own y axis, both turned into world orientation. A part without a simulated body leaves the
// sound at the origin, facing +z with +y up. Runs in the World task while the physics task may
// be stepping the body, so the body's pose is read under the physics world's lock.
void placeOrientedSound(const ControllerBase& controller, AudioEventInterface& event);
