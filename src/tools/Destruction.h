#pragma once

#include "app/Aligned16Base.h"
#include "character/ECharacterEvent.h"
#include "objects/database/ItemUuid.h"

#include <cstdint>
#include <functional>
#include <memory>

class AudioEventInterface;
struct AimHit;

// The player's removal mode: whenever no tool consumed the actions, it shows what the attack
// would remove and asks the server to remove it.
// The player owns one, gives it the selected item every frame and calls it in the frame's
// order; the placement itself arrives with the building work, until then the mode takes no
// action and previews nothing.
//
// Threads: update on the World task, the rest on the main thread (synchronize after the tasks).
class Destruction : public Aligned16Base {
public:
    Destruction();
    virtual ~Destruction();
    Destruction(const Destruction&) = delete;
    Destruction& operator=(const Destruction&) = delete;

    // World task: the attack action and the aim; true when the removal mode took them.
    bool update(int32_t attackAction, const AimHit& aim, float dt);
    // Main thread, update phase: the preview of the selected item.
    virtual void updateVisual(float dt);
    // After the frame's tasks: the working state becomes the shown state.
    virtual void synchronize();
    // Ends the resize sound (the player's teardown).
    void endResizeSound();

    void setSelectedItem(const ItemUuid& item) { selectedItem = item; }
    const ItemUuid& getSelectedItem() const { return selectedItem; }
    // How the mode raises a character event (bound by the player to its character).
    std::function<void(ECharacterEvent)> onAction;

private:
    ItemUuid selectedItem{};
    std::shared_ptr<AudioEventInterface> resizeSound;
};
