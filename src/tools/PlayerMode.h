#pragma once

#include "app/Aligned16Base.h"
#include "character/ECharacterEvent.h"
#include "objects/database/ItemUuid.h"

#include <functional>
#include <memory>

class AudioEventInterface;
struct ClientRequestQueues;

// What the player's build and removal modes share: the selected item, where their requests go,
// how they raise character events, and the resize sound of the box they drag out.
class PlayerMode : public Aligned16Base {
public:
    virtual ~PlayerMode();
    PlayerMode(const PlayerMode&) = delete;
    PlayerMode& operator=(const PlayerMode&) = delete;

    // Ends the resize sound (the player's teardown).
    void endResizeSound();

    // Where the requests go (the running game's request queues); none: nothing is sent.
    void setRequestQueues(ClientRequestQueues* value) { queues = value; }
    void setSelectedItem(const ItemUuid& item) { selectedItem = item; }
    const ItemUuid& getSelectedItem() const { return selectedItem; }
    // How the mode raises a character event (bound by the player to its character).
    std::function<void(ECharacterEvent)> onAction;

protected:
    // The resize sound is the sound event of that name.
    explicit PlayerMode(const char* resizeSoundName);

    void raise(ECharacterEvent event);

    ItemUuid selectedItem{};
    ClientRequestQueues* queues = nullptr;
    std::shared_ptr<AudioEventInterface> resizeSound;
};
