#pragma once

#include <LinearMath/btVector3.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

class ControllerBase;

// Program-wide hooks through which interactive parts reach the heads-up display, their panels
// and the sound system without depending on them. The GUI manager binds showMessage and
// openControllerPanel while a game runs with its interface, the application binds playAudioAt.
// Unbound, they do nothing (and no panel opens): a host without an interface (a test harness,
// the world's own checks) runs the same parts.

// Shows a refusal or a hint on the heads-up display for the given seconds.
extern std::function<void(const std::string& text, float seconds)> showMessage;
// Opens the controller's panel (a seat's panel toggles); true when a panel opened or closed.
extern std::function<bool(const std::shared_ptr<ControllerBase>& controller)> openControllerPanel;
// Plays a one-shot sound at a world position with a velocity and named float parameters.
extern std::function<void(const std::string& eventName, const btVector3& position, const btVector3& velocity,
                          const std::map<std::string, float>& parameters)>
    playAudioAt;

// Puts showMessage and openControllerPanel back to doing nothing (the GUI manager's shutdown).
void resetPanelHooks();
// Puts all three back to doing nothing (shutdown, and tests).
void resetControllerHooks();
