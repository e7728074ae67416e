#pragma once

#include "app/Aligned16Base.h"
#include "character/ECharacterEvent.h"
#include "objects/database/ItemUuid.h"

#include <cstdint>
#include <functional>
#include <memory>

class AudioEventInterface;
struct AimHit;

// The player's build mode: whenever the selected item is a buildable part or block and no tool consumed
// the actions, it previews where the item would go and, on release, asks the server to build it.
// The player owns one, gives it the selected item every frame and calls it in the frame's
// order; the placement itself arrives with the building work, until then the mode takes no
// action and previews nothing.
//
// Threads: update on the World task, the rest on the main thread (synchronize after the tasks).
class Construction : public Aligned16Base {
public:
    Construction();
    virtual ~Construction();
    Construction(const Construction&) = delete;
    Construction& operator=(const Construction&) = delete;

    // World task: the create action and the aim; true when the build mode took them.
    bool update(int32_t createAction, const AimHit& aim);
    // Physics task, after the step: the placement test of the preview.
    void checkPlacement(float dt);
    // The rotation keys when no tool took them.
    void rotateNext();
    void rotatePrevious();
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
