#pragma once

#include "app/Vec3f.h"
#include "character/ECharacterEvent.h"
#include "objects/database/ItemUuid.h"

// The local player's first-person arms and the tool they hold. The player sets them up, gives
// them the held item and the character's events every frame and shows them only in first
// person. The arms' model and animations arrive with their own work; until then the hands keep
// what they were given.
//
// Main thread only.
class Hands2 {
public:
    Hands2() = default;
    Hands2(const Hands2&) = delete;
    Hands2& operator=(const Hands2&) = delete;

    // Builds the arms; they hold nothing until the next setItem.
    void setup();
    // Takes the arms down; they hold nothing.
    void teardown();
    void setItem(const ItemUuid& item);
    void update(float dt);
    // The arms sway with the velocity the player wants to move at.
    void updatePose(float dt, const Vec3f& velocity);
    void onCharacterEvent(ECharacterEvent event);
    void setVisible(bool value) { visible = value; }

    bool isSetUp() const { return setUp; }
    bool isVisible() const { return visible; }
    const ItemUuid& getItem() const { return item; }

private:
    bool setUp = false;
    bool visible = false;
    ItemUuid item{};
};
