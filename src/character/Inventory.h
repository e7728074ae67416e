#pragma once

#include "app/tasks/Lockable.h"
#include "character/InventorySlot.h"

#include <array>
#include <cstdint>

// The player's quickbar: ten slots of one item each, the selected slot, and the two flags the
// inventory window watches (open, changed). Selecting a slot plays the unequip sound of the tool
// it leaves and the equip sound of the tool it takes.
//
// Every operation holds the named recursive lock "Inventory" for its duration. The pointers
// that getSlot and getSelectedItem give stay valid for the inventory's lifetime (slots are
// replaced in place, never moved). Needs the program-wide MutexManager.
class Inventory : public Lockable {
public:
    static constexpr int32_t SlotCount = 10;
    // The quantity every item gets when it is put into a slot.
    static constexpr int32_t StackSize = 100;

    Inventory();
    ~Inventory() override = default;

    // For 0 to 9: the leaving tool's unequip sound, the new selection, the new tool's equip
    // sound (also when it is the same slot). Any other index (10, or -1 passed as unsigned)
    // selects nothing and plays nothing. In every case the inventory counts as changed.
    void selectSlot(uint32_t index);
    // The slot holds the item, StackSize of it; changed. Indexes outside 0 to 9 are ignored.
    void setSlot(int32_t index, const ItemUuid& item);
    // The slot, or null outside 0 to 9.
    InventorySlot* getSlot(int32_t index);
    int32_t getSelectedSlot() const;
    InventorySlot* getSelectedItem();

    void setOpen(bool value);
    bool isOpen() const;
    void setChanged(bool value);
    bool isChanged() const;
    int32_t getStackSize() const { return StackSize; }

    // The equip or unequip sound of a tool item; null for the lift tool, parts and nothing.
    static const char* equipSound(const ItemUuid& item);
    static const char* unequipSound(const ItemUuid& item);

private:
    int32_t selected = 0;
    std::array<InventorySlot, SlotCount> slots{};
    bool open = false;
    bool changed = true;
};
