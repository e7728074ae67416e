/*
 * Checks how transform slots are handed out, reused, filled and bounded, first through the batch
 * manager and then on a bare slot table, and ends with the divisor that the texture quality
 * setting gives. The fixture tests ask the manager for the slot of a body or controller key and
 * then read twelve floats at that slot from its table. Slots 0 to 6 are reserved, so the expected
 * numbers start at 7 and count on from there, which holds because the fixture starts a new manager
 * for each test.
 */
#include "render/BatchManagerTestScene.h"
#include "support/LogCapture.h"

#include "app/settings/GameSettings.h"

#include <cmath>
#include <vector>

namespace {

using Slots = BatchManagerTestScene;

TEST_F(Slots, FreedSlotsAreReusedFirstInFirstOut) {
    // Bodies 1..3 take 7, 8, 9. Removing 1 gives 7 to the next body; removing the bodies on 9
    // and then 8 hands out 9 and then 8.
    for (int32_t id = 1; id <= 3; ++id) {
        batches->addBody(id, at(0, 0, 0), proxyOf({}));
    }
    EXPECT_EQ(batches->getTransformSlot(1), 7);
    EXPECT_EQ(batches->getTransformSlot(2), 8);
    EXPECT_EQ(batches->getTransformSlot(3), 9);
    batches->removeBody(1);
    batches->addBody(4, at(0, 0, 0), proxyOf({}));
    EXPECT_EQ(batches->getTransformSlot(4), 7);
    // Body 3 goes before body 2, so the free slots queue up as 9, 8. A last-in first-out list
    // would hand out 8 first, so this order is what tells the two apart.
    batches->removeBody(3);
    batches->removeBody(2);
    batches->addBody(5, at(0, 0, 0), proxyOf({}));
    batches->addBody(6, at(0, 0, 0), proxyOf({}));
    EXPECT_EQ(batches->getTransformSlot(5), 9);
    EXPECT_EQ(batches->getTransformSlot(6), 8);
    // Six bodies were added but at most three were present at once, so no fresh slot after 7, 8
    // and 9 was needed.
    EXPECT_EQ(batches->getSlots().getNextSlot(), 10);
    EXPECT_EQ(batches->getTransformSlot(99), -1);
    EXPECT_EQ(batches->getBodyOwner(99), nullptr);
}

TEST_F(Slots, ControllerKeysAndBodiesShareOnePoolButNeverASlot) {
    batches->addTransformSlot(1000);
    batches->addBody(1, at(0, 0, 0), proxyOf({}));
    EXPECT_EQ(batches->getControllerSlot(1000), 7);
    EXPECT_EQ(batches->getTransformSlot(1), 8);
    batches->addTransformSlot(1000); // a key keeps its slot
    EXPECT_EQ(batches->getControllerSlot(1000), 7);
    EXPECT_EQ(batches->getSlots().getNextSlot(), 9);

    batches->removeTransformSlot(1000);
    // The body leaves the offsets 4, 5, 6 in slot 7 before key 2000 takes it. Without this step
    // the identity check below would pass even if a reused slot kept its old rows.
    batches->addBody(2, at(4, 5, 6), proxyOf({}));
    EXPECT_EQ(batches->getTransformSlot(2), 7);
    batches->removeBody(2);
    batches->addTransformSlot(2000);
    EXPECT_EQ(batches->getControllerSlot(2000), 7);
    EXPECT_EQ(batches->getControllerSlot(1000), -1);
    // A key's new slot starts unturned, not with the transform of the body that had it.
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i) {
        EXPECT_FLOAT_EQ(batches->getSlots().getRows(7)[i], identity[i]) << i;
    }

    // Transforms of an unknown key are dropped; a key's transform lands in its slot.
    batches->setTransform(1000, at(5, 5, 5));
    batches->setTransform(2000, at(1, 2, 3));
    // A slot is three rows of four floats with the translation in the last column, hence the
    // indices 3, 7 and 11.
    const float* rows = batches->getSlots().getRows(7);
    EXPECT_FLOAT_EQ(rows[3], 1.0f);
    EXPECT_FLOAT_EQ(rows[7], 2.0f);
    EXPECT_FLOAT_EQ(rows[11], 3.0f);
}

TEST_F(Slots, AddingARegisteredBodyAgainKeepsItsFirstSlotAndTransform) {
    const auto first = proxyOf({});
    batches->addBody(1, at(1, 2, 3), first);
    // Differs from the first call in both proxy and offset, so each expectation below shows which
    // of the two calls won.
    batches->addBody(1, at(7, 7, 7), proxyOf({}));
    EXPECT_EQ(batches->getTransformSlot(1), 7);
    EXPECT_EQ(batches->getBodyOwner(1), first);
    const float* rows = batches->getSlots().getRows(7);
    EXPECT_FLOAT_EQ(rows[3], 1.0f);
    EXPECT_FLOAT_EQ(rows[7], 2.0f);
    EXPECT_FLOAT_EQ(rows[11], 3.0f);
}

TEST_F(Slots, SlotRowsHoldTheBasisRowsAndTheOrigin) {
    btTransform turned(btQuaternion(btVector3(0, 0, 1), SIMD_HALF_PI), btVector3(4, 5, 6));
    batches->addBody(1, turned, proxyOf({}));
    // A quarter turn about Z takes X to Y, which gives the basis rows (0, -1, 0), (1, 0, 0) and
    // (0, 0, 1), each followed by its part of the origin: 4, 5, 6.
    const float expected[12] = {0, -1, 0, 4, 1, 0, 0, 5, 0, 0, 1, 6};
    const float* rows = batches->getSlots().getRows(7);
    for (int i = 0; i < 12; ++i) {
        EXPECT_NEAR(rows[i], expected[i], 1e-6f) << i;
    }
    // The pointer taken before the move is read again after it, so the new transform has to be
    // written in place. Float 0 goes from 0 to 1 because the move replaces the turn and is not
    // combined with it.
    batches->setBodyTransform(1, at(-1, 0, 0));
    EXPECT_FLOAT_EQ(rows[3], -1.0f);
    EXPECT_FLOAT_EQ(rows[0], 1.0f);
}

TEST_F(Slots, AnimatedSlotsFollowTheClock) {
    struct Case {
        float time;
        float slot1[12];
        float slot2[12];
    };
    // Serves as a time and as an angle. Slot 1 shakes by 0.1 times the sines of 11, 13 and 17
    // times the clock, here -0.1, 0.1 and 0.1; slot 2 turns about X by the clock, here a quarter
    // turn.
    const float h = SIMD_HALF_PI;
    const Case cases[] = {
        {0.0f, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}},
        {h,
         {1, 0, 0, 0.1f * std::sin(11 * h), 0, 1, 0, 0.1f * std::sin(13 * h), 0, 0, 1,
          0.1f * std::sin(17 * h)},
         {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0}},
    };
    float clock = 0.0f;
    for (const Case& c : cases) {
        // The manager adds up elapsed time, so each case passes the difference to the previous
        // one: 0 first, then h.
        batches->update(c.time - clock);
        clock = c.time;
        for (int i = 0; i < 12; ++i) {
            EXPECT_NEAR(batches->getSlots().getRows(1)[i], c.slot1[i], 1e-5f) << c.time << " " << i;
            EXPECT_NEAR(batches->getSlots().getRows(2)[i], c.slot2[i], 1e-5f) << c.time << " " << i;
        }
    }
    // The reserved slots that nothing animates stay the identity.
    for (int slot : {0, 3, 4, 5, 6}) {
        EXPECT_FLOAT_EQ(batches->getSlots().getRows(slot)[0], 1.0f);
        EXPECT_FLOAT_EQ(batches->getSlots().getRows(slot)[5], 1.0f);
        EXPECT_FLOAT_EQ(batches->getSlots().getRows(slot)[10], 1.0f);
    }
}

// A slot is 3 texels of 4 floats, 48 bytes. Room for 29 texels fits 9 whole slots, so 9 * 48 = 432
// bytes; with none handed out, the 7 reserved slots are still copied.
TEST(TransformSlotTable, UploadCopiesTheUsedPrefixOnly) {
    struct Case {
        int32_t handedOut;
        int32_t roomTexels;
        size_t bytes;
    };
    // nextSlot 10: texels 0..29, 480 bytes. A smaller destination takes whole slots only.
    const Case cases[] = {{3, 8192, 480}, {3, 29, 432}, {0, 8192, 7 * 48}, {3, 0, 0}};
    for (const Case& c : cases) {
        TransformSlotTable table;
        table.reset(8192);
        for (int32_t i = 0; i < c.handedOut; ++i) {
            table.allocate();
        }
        // The filler -7 occurs in no slot here, so it marks where the copy stopped: the float
        // after the returned size must still hold it and the one before must not.
        std::vector<float> texture(8192 * 4, -7.0f);
        EXPECT_EQ(table.copyUsedPrefix(texture.data(), c.roomTexels), c.bytes);
        const size_t floats = c.bytes / sizeof(float);
        EXPECT_EQ(texture[floats], -7.0f) << "written past the prefix";
        if (floats > 0) {
            EXPECT_NE(texture[floats - 1], -7.0f);
        }
    }
    TransformSlotTable table;
    table.reset(8192);
    table.allocate();
    table.allocate();
    table.allocate();
    EXPECT_EQ(table.getUsedTexels(), 30);
}

TEST(TransformSlotTable, SlotsAreBoundedByTheTableAndTheTexture) {
    struct Case {
        int32_t texels;
        int32_t capacity;
    };
    // The full texture holds 2730 slots, the table 2729; the smaller texture 1365.
    const Case cases[] = {{8192, 2729}, {4096, 1365}, {20, 6}, {0, 0}};
    for (const Case& c : cases) {
        TransformSlotTable table;
        table.reset(c.texels);
        EXPECT_EQ(table.getCapacity(), c.capacity);
        int32_t handed = 0;
        int32_t last = -1;
        for (int32_t slot; (slot = table.allocate()) >= 0; ++handed) {
            last = slot;
        }
        // A table of 20 texels has 6 slots, fewer than the reserved ones, so the difference is -1
        // and the expected count is held at 0.
        EXPECT_EQ(handed, std::max(c.capacity - TransformSlotTable::FirstFreeSlot, 0)) << c.texels;
        EXPECT_LT(last, c.capacity);
        EXPECT_FALSE(table.setTransform(c.capacity, at(1, 1, 1)));
        EXPECT_EQ(table.getRows(c.capacity), nullptr);
        // For 20 texels this also demands clipping, since seven reserved slots would take 21.
        EXPECT_LE(table.getUsedTexels(), c.texels);
        if (last >= 0) {
            table.release(last);
            table.release(last); // twice counts once
            EXPECT_EQ(table.allocate(), last);
            // The table was full before the release, so one slot is free again. Had the second
            // release queued it twice, this call would return it once more instead of -1.
            EXPECT_EQ(table.allocate(), -1);
        }
    }
}

TEST_F(Slots, BodiesBeyondTheLastSlotAreNotDrawnAndWarnedOnce) {
    LogCapture log;
    const int32_t capacity = batches->getSlots().getCapacity();
    const int32_t free = capacity - TransformSlotTable::FirstFreeSlot;
    for (int32_t id = 0; id < free; ++id) {
        batches->addBody(id, at(0, 0, 0), proxyOf({}));
    }
    EXPECT_EQ(batches->getTransformSlot(free - 1), capacity - 1);
    // The bodies that fill the table have no boxes, so an empty batch list below proves that the
    // refused bodies, which do have one, were not drawn.
    const auto blocks = proxyOf({block(WoodBlock, {4, 4, 4}, {0, 0, 0})});
    batches->addBody(free, at(0, 0, 0), blocks);
    batches->addBody(free + 1, at(0, 0, 0), blocks);
    batches->addTransformSlot(77);
    EXPECT_EQ(batches->getTransformSlot(free), -1);
    EXPECT_EQ(batches->findBody(free), nullptr);
    EXPECT_EQ(batches->getControllerSlot(77), -1);
    EXPECT_TRUE(batches->getBoxBatches().empty());
    size_t warnings = 0;
    for (const std::string& line : log.lines) {
        warnings += line.find("transform slots are taken") != std::string::npos ? 1 : 0;
    }
    // Two bodies and one controller key were refused, yet a single line is expected.
    EXPECT_EQ(warnings, 1u);

    // A freed slot lets the next body in, drawn.
    batches->removeBody(3);
    batches->addBody(free, at(0, 0, 0), blocks);
    // Ids were added from 0 in order, so body 3 sat on 7 + 3 = 10. The earlier refusal must not
    // have registered the id, or this add would be ignored as a repeat.
    EXPECT_EQ(batches->getTransformSlot(free), 10);
    EXPECT_EQ(batches->getBoxBatches().size(), 1u);
    batches->update(0.016f);
}

} // namespace

namespace {

TEST(TextureQuality, TheSettingGivesTheDivisorOfTheArraysClampedIntoItsTable) {
    struct Case {
        const char* name;
        bool present;
        int value;
        int32_t divisor;
    };
    // Values outside 0 to 2 take the nearest end: 7 counts as 2 and gives 1, -3 counts as 0 and
    // gives 4. An absent setting gives 1.
    const Case cases[] = {
        {"absent", false, 0, 1}, {"0", true, 0, 4}, {"1", true, 1, 2},
        {"2", true, 2, 1},       {"7", true, 7, 1}, {"-3", true, -3, 4},
    };
    for (const Case& c : cases) {
        // Lives for one round only, so no value carries over to the next case and the check after
        // the loop runs with no settings object alive.
        GameSettings settings;
        if (c.present) {
            settings.intSetting("TextureQuality") = c.value;
        }
        EXPECT_EQ(BatchManager::currentTextureDivisor(), c.divisor) << c.name;
    }
    EXPECT_EQ(BatchManager::currentTextureDivisor(), 1) << "no settings at all";
}

} // namespace
