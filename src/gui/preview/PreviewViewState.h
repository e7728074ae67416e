#pragma once

// What the creation preview shows: centring, turn and tilt, and the camera distance. Input and
// `show` change it; once a frame the preview takes a copy to draw from.
struct PreviewViewState {
    float centringOffset[3] = {0.0f, 0.0f, 0.0f};
    bool controlTaken = false;
    bool autoRotate = false;
    // Yaw and pitch offsets of a drag in progress, radians; the third stays 0.
    float dragOffset[3] = {0.0f, 0.0f, 0.0f};
    float yaw = 0.0f;
    float pitch = 0.3926991f;
    float roll = 0.0f;
    float distance = 0.0f;
};
