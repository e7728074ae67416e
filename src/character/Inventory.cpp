/*
 * Keeps the quickbar's slots, selection and flags behind one lock, and finds a tool's equip and
 * unequip sounds in a fixed table. Selecting a slot looks up the item it leaves and the item it
 * takes; an item without a row yields null, which play turns into silence.
 */
#include "character/Inventory.h"

#include "audio/AudioManager.h"
#include "objects/database/ToolItemUuids.h"

namespace {

struct ToolSounds {
    const ItemUuid* item;
    const char* equip;
    const char* unequip;
};

constexpr std::array<ToolSounds, 5> toolSounds = {{
    {&connectToolUuid, "ConnectTool - Equip", "ConnectTool - Unequip"},
    {&sledgehammerUuid, "Sledgehammer - Equip", "Sledgehammer - Unequip"},
    {&paintToolUuid, "PaintTool - Equip", "PaintTool - Unequip"},
    {&handbookUuid, "Handbook - Equip", "Handbook - Unequip"},
    {&weldToolUuid, "WeldTool - Equip", "WeldTool - Unequip"},
}};

const ToolSounds* soundsOf(const ItemUuid& item) {
    for (const ToolSounds& sounds : toolSounds) {
        if (*sounds.item == item) {
            return &sounds;
        }
    }
    return nullptr;
}

void play(const char* name) {
    if (name == nullptr) {
        return;
    }
    // Without an audio manager the selection still changes; only the sound is dropped.
    if (AudioManager* audio = AudioManager::getInstance()) {
        audio->playSound(name);
    }
}

} // namespace

Inventory::Inventory() : Lockable("Inventory") {}

const char* Inventory::equipSound(const ItemUuid& item) {
    const ToolSounds* sounds = soundsOf(item);
    return sounds != nullptr ? sounds->equip : nullptr;
}

const char* Inventory::unequipSound(const ItemUuid& item) {
    const ToolSounds* sounds = soundsOf(item);
    return sounds != nullptr ? sounds->unequip : nullptr;
}

void Inventory::selectSlot(uint32_t index) {
    ScopedLock held = lock();
    // The index is unsigned, so this one comparison also rejects a negative number passed in by a
    // cast.
    if (index < static_cast<uint32_t>(SlotCount)) {
        // Has to run before selected is overwritten, because it reads the slot being left.
        play(unequipSound(slots[static_cast<size_t>(selected)].item));
        selected = static_cast<int32_t>(index);
        play(equipSound(slots[index].item));
    }
    changed = true;
}

void Inventory::setSlot(int32_t index, const ItemUuid& item) {
    ScopedLock held = lock();
    if (index < 0 || index >= SlotCount) {
        return;
    }
    slots[static_cast<size_t>(index)].item = item;
    slots[static_cast<size_t>(index)].quantity = StackSize;
    changed = true;
}

InventorySlot* Inventory::getSlot(int32_t index) {
    ScopedLock held = lock();
    if (index < 0 || index >= SlotCount) {
        return nullptr;
    }
    // The lock covers the lookup only and is let go on return; what the caller does through the
    // pointer happens outside it.
    return &slots[static_cast<size_t>(index)];
}

int32_t Inventory::getSelectedSlot() const {
    ScopedLock held = lock();
    return selected;
}

InventorySlot* Inventory::getSelectedItem() {
    ScopedLock held = lock();
    // Needs no range check: selected starts at 0 and is written only by selectSlot after its own
    // check.
    return &slots[static_cast<size_t>(selected)];
}

void Inventory::setOpen(bool value) {
    ScopedLock held = lock();
    open = value;
}

bool Inventory::isOpen() const {
    ScopedLock held = lock();
    return open;
}

void Inventory::setChanged(bool value) {
    ScopedLock held = lock();
    changed = value;
}

bool Inventory::isChanged() const {
    ScopedLock held = lock();
    return changed;
}
