#pragma once

#include <LinearMath/btVector3.h>

#include <string>

class ControllerBase;

// Where a part's one-shot click sounds: the body's simulated pose composed with the part's
// local frame. A body without physics stands at the identity (the part's local centre); a
// controller without a part clicks at the origin. Reads the body's pose under the physics
// world's lock, so it may run beside a physics step.
btVector3 controllerClickPosition(const ControllerBase& controller);

// Plays the one-shot event at the part, without velocity, in this process only (playAudioAt).
void playControllerClick(const ControllerBase& controller, const std::string& eventName);
