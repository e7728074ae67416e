#pragma once

#include <cstdint>

// What an audio command asks the audio thread to do.
enum AudioCommandKind : int32_t {
    CreateInstance = 0,      // create the event's instance and register the event
    PlayOneShot = 1,         // a one-shot near the player
    PlayOneShotAt = 2,       // a one-shot at a position, with a velocity and parameters
    AddAssetPosition = 3,    // a terrain asset appeared at a position
    RemoveAssetPosition = 4, // a terrain asset at a position went away
};
