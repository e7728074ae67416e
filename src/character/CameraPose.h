#pragma once

#include "app/Vec3f.h"

// Where the player's camera is and how it is turned: its local X, Y and Z axes in world
// coordinates (right, up, and backward: the camera looks along -back). The character library
// computes it; the world hands it to the engine camera.
struct CameraPose {
    Vec3f position;
    Vec3f right{1.0f, 0.0f, 0.0f};
    Vec3f up{0.0f, 0.0f, 1.0f};
    Vec3f back{0.0f, -1.0f, 0.0f};
};
