#pragma once

#include "character/ECharacterEvent.h"

#include <functional>

// What the local player asks of the game's windows: the handbook raises character events
// through a callable the player binds, and "Use" on the player's own lift opens the blueprint
// export window (a creation stands on it) or the blueprint library (it is empty).
//
// The character library does not link the GUI: the GUI manager installs itself here while it
// lives. Until then the default does nothing. Main thread only.
class PlayerWindows {
public:
    virtual ~PlayerWindows() = default;

    virtual void setHandbookEventCallback(std::function<void(ECharacterEvent)> callback) { (void)callback; }
    virtual void showBlueprintExport() {}
    virtual void showBlueprintLibrary() {}

    // The installed windows, or the do-nothing default.
    static PlayerWindows& get();
    // Installs windows that live until they install null (the default comes back).
    static void install(PlayerWindows* windows);
};
