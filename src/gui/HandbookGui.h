#pragma once

#include "character/ECharacterEvent.h"

#include <functional>
#include <utility>

// The handbook window. Its pages arrive with the handbook's own work; so far it keeps the
// callable through which it raises the player's character events (bound by the local player to
// its character, empty without one). Main thread only.
class HandbookGui {
public:
    void setEventCallback(std::function<void(ECharacterEvent)> callback) { onEvent = std::move(callback); }
    bool hasEventCallback() const { return static_cast<bool>(onEvent); }
    // Raises the event through the bound callable; nothing without one.
    void raise(ECharacterEvent event) const {
        if (onEvent) {
            onEvent(event);
        }
    }

private:
    std::function<void(ECharacterEvent)> onEvent;
};
