/*
 * Checks how the inventory stores its slots, moves its selection, sounds that selection and shares
 * its lock. The fixture fills slots 0 to 6, leaves 7 to 9 empty and drains the sound queue, so
 * that a test hears only what it causes itself. The tests then act on the inventory and compare
 * its getters and the drained event names; draining empties the queue, so the order of those calls
 * matters.
 */
#include "SoundRecorder.h"

#include "app/tasks/MutexManager.h"
#include "character/Inventory.h"
#include "objects/database/ToolItemUuids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Sounds = std::vector<std::string>;

// An item without sounds of its own: the select cases into and out of slot 2 expect none for it.
const ItemUuid partItem = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");

class InventoryTest : public testing::Test {
protected:
    InventoryTest() {
        // Slot: 0 handbook, 1 sledgehammer, 2 a part, 3 lift tool, 4 connect, 5 paint, 6 weld.
        const ItemUuid items[] = {handbookUuid,    sledgehammerUuid, partItem,    liftToolUuid,
                                  connectToolUuid, paintToolUuid,    weldToolUuid};
        for (int32_t i = 0; i < 7; ++i) {
            inventory.setSlot(i, items[i]);
        }
        takeSounds(audio);
    }

    // Declared before the audio manager and the inventory, so it is constructed first and
    // destroyed last.
    MutexManager locks;
    AudioManager audio;
    Inventory inventory;
};

TEST_F(InventoryTest, ANewInventoryIsChangedClosedOnSlotZeroAndEmpty) {
    Inventory fresh;
    EXPECT_TRUE(fresh.isChanged());
    EXPECT_FALSE(fresh.isOpen());
    EXPECT_EQ(fresh.getSelectedSlot(), 0);
    for (int32_t i = 0; i < Inventory::SlotCount; ++i) {
        EXPECT_EQ(fresh.getSlot(i)->item, nilItemUuid);
        EXPECT_EQ(fresh.getSlot(i)->quantity, 0);
    }
    // Index 10 is one past the last slot; an index out of range gives a null pointer.
    EXPECT_EQ(fresh.getSlot(10), nullptr);
    EXPECT_EQ(fresh.getSlot(-1), nullptr);
}

struct SelectCase {
    const char* name;
    uint32_t from;
    uint32_t to;
    int32_t selectedAfter;
    Sounds sounds;
};

class InventorySelect : public InventoryTest, public testing::WithParamInterface<SelectCase> {};

TEST_P(InventorySelect, PlaysTheLeavingToolsUnequipThenTheNewToolsEquip) {
    inventory.selectSlot(GetParam().from);
    // Reaching the starting slot may sound and sets the changed flag, so both are cleared before
    // the selection under test.
    takeSounds(audio);
    inventory.setChanged(false);
    inventory.selectSlot(GetParam().to);
    EXPECT_EQ(inventory.getSelectedSlot(), GetParam().selectedAfter);
    // Holds for refused slots too: selecting 10 from slot 1 keeps slot 1 and plays nothing, yet
    // marks the inventory changed.
    EXPECT_TRUE(inventory.isChanged());
    EXPECT_EQ(takeSounds(audio), GetParam().sounds);
    EXPECT_EQ(inventory.getSelectedItem(), inventory.getSlot(GetParam().selectedAfter));
}

INSTANTIATE_TEST_SUITE_P(
    Slots, InventorySelect,
    testing::Values(SelectCase{"HandbookToHammer", 0, 1, 1, {"Handbook - Unequip", "Sledgehammer - Equip"}},
                    SelectCase{"HammerToPart", 1, 2, 2, {"Sledgehammer - Unequip"}},
                    SelectCase{"PartToLiftTool", 2, 3, 3, {}},
                    SelectCase{"LiftToolToConnect", 3, 4, 4, {"ConnectTool - Equip"}},
                    SelectCase{"ConnectToPaint", 4, 5, 5, {"ConnectTool - Unequip", "PaintTool - Equip"}},
                    SelectCase{"PaintToWeld", 5, 6, 6, {"PaintTool - Unequip", "WeldTool - Equip"}},
                    SelectCase{"WeldToEmpty", 6, 9, 9, {"WeldTool - Unequip"}},
                    SelectCase{"SameSlotAgain", 1, 1, 1, {"Sledgehammer - Unequip", "Sledgehammer - Equip"}},
                    SelectCase{"SlotTenSelectsNothing", 1, 10, 1, {}},
                    SelectCase{"MinusOneAsUnsigned", 1, static_cast<uint32_t>(-1), 1, {}}),
    [](const testing::TestParamInfo<SelectCase>& info) { return info.param.name; });

TEST_F(InventoryTest, SetSlotGivesAFullStackAndMarksChanged) {
    // The pointer reaches the live slot. A count of 7 differs from the full 100, so the refill
    // below is visible.
    inventory.getSlot(2)->quantity = 7;
    inventory.setChanged(false);
    inventory.setSlot(2, weldToolUuid);
    EXPECT_EQ(inventory.getSlot(2)->item, weldToolUuid);
    EXPECT_EQ(inventory.getSlot(2)->quantity, 100);
    EXPECT_EQ(inventory.getStackSize(), 100);
    EXPECT_TRUE(inventory.isChanged());
    // Outside the ten slots nothing is written.
    inventory.setSlot(10, weldToolUuid);
    inventory.setSlot(-1, weldToolUuid);
    // Covers all three setSlot calls: slot 2 can change silently because slot 0 is still the
    // selected one.
    EXPECT_TRUE(takeSounds(audio).empty());
}

TEST_F(InventoryTest, SlotPointersStayValidAcrossChanges) {
    // Taken before the slot is refilled and selected; the same address must then show the new
    // item.
    InventorySlot* slot = inventory.getSlot(3);
    inventory.setSlot(3, paintToolUuid);
    inventory.selectSlot(3);
    EXPECT_EQ(slot, inventory.getSelectedItem());
    EXPECT_EQ(slot->item, paintToolUuid);
}

TEST_F(InventoryTest, SharesTheNamedLockAndKeepsItOnlyDuringAnOperation) {
    Lockable other("Inventory");
    EXPECT_EQ(other.getMutex(), inventory.getMutex());
    // Held by this thread, the recursive lock lets the inventory's own operations through.
    Lockable::ScopedLock held = other.lock();
    inventory.setOpen(true);
    EXPECT_TRUE(inventory.isOpen());
    held.unlock();
    EXPECT_TRUE(inventory.getMutex()->try_lock());
    // A successful try_lock owns the mutex, so it has to be paired with an unlock.
    inventory.getMutex()->unlock();
}

} // namespace
