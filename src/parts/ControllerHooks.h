#pragma once

#include <LinearMath/btVector3.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

class ControllerBase;

// Program-wide hooks through which interactive parts reach the heads-up display, their panels
// and the sound system without depending on them. They start unset: the GUI manager binds
// showMessage and openControllerPanel, the application binds playAudioAt. Calling one that is
// not bound is a programming error and throws std::bad_function_call.

// Shows a refusal or a hint on the heads-up display for the given seconds.
extern std::function<void(const std::string& text, float seconds)> showMessage;
// Opens the controller's panel (a seat's panel toggles); true when a panel opened or closed.
extern std::function<bool(const std::shared_ptr<ControllerBase>& controller)> openControllerPanel;
// Plays a one-shot sound at a world position with a velocity and named float parameters.
extern std::function<void(const std::string& eventName, const btVector3& position, const btVector3& velocity,
                          const std::map<std::string, float>& parameters)>
    playAudioAt;

// Unbinds all three (shutdown, and tests).
void resetControllerHooks();
