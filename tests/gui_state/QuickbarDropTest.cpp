/*
 * Checks the rules for dragging items to the quickbar: which cells start a drag, which take a
 * drop, which slot writes follow and which flags let an entry into the item grid. The drops are a
 * table run through one parameterised test, with the same item dragged in each case; plain tests
 * cover the other rules.
 */
#include "gui/state/QuickbarDrop.h"

#include "objects/database/ToolItemUuids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quickbardrop::Grid;
using quickbardrop::Write;

constexpr ItemUuid block = makeItemUuid("0a1b2c3d-0000-4000-8000-000000000001");

// The expected writes are compared in order, and an empty uuid in one clears its slot. Moving slot
// 2 to slot 5 thus expects the clearing of 2 before the write to 5.
struct DropCase {
    const char* name;
    Grid source;
    int32_t from;
    bool accepted;
    int32_t to;
    std::vector<Write> expected;
};

class QuickbarDropCases : public ::testing::TestWithParam<DropCase> {};

TEST_P(QuickbarDropCases, WritesTheQuickbarAsThePlayerExpects) {
    const DropCase& c = GetParam();
    EXPECT_EQ(quickbardrop::writes(c.source, c.from, c.accepted, c.to, block), c.expected);
}

// The closing lambda makes each case's name part of its test's name, so names must be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Drops, QuickbarDropCases,
    ::testing::Values(
        // The grid keeps its cell: only the slot is written.
        DropCase{"ItemOntoSlot3", Grid::Items, 7, true, 3, {{3, block}}},
        DropCase{"ToolOntoSlot0", Grid::Tools, 1, true, 0, {{0, block}}},
        // Moved: the old slot empties, the new one is overwritten (no swap).
        DropCase{"QuickbarSlot2OntoSlot5", Grid::Quickbar, 2, true, 5, {{2, ItemUuid{}}, {5, block}}},
        DropCase{"QuickbarOntoItsOwnSlot", Grid::Quickbar, 4, true, 4, {}},
        // Off the quickbar: removed.
        DropCase{"QuickbarOntoTheItemGrid", Grid::Quickbar, 6, false, 0, {{6, ItemUuid{}}}},
        DropCase{"ItemDroppedNowhere", Grid::Items, 2, false, 0, {}},
        // A receiver index that is no cell counts as no drop.
        DropCase{"ItemOntoNoCell", Grid::Items, 2, true, -1, {}},
        DropCase{"QuickbarOntoSlot10", Grid::Quickbar, 1, true, 10, {{1, ItemUuid{}}}}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

TEST(QuickbarDrop, OnlyAFilledCellStartsADragAndOnlyAQuickbarCellTakesIt) {
    EXPECT_TRUE(quickbardrop::canStart(sledgehammerUuid));
    EXPECT_FALSE(quickbardrop::canStart(ItemUuid{}));
    // Slots run from 0 to 9; both ends and their outside neighbours are tried.
    EXPECT_TRUE(quickbardrop::accepts(Grid::Quickbar, 0));
    EXPECT_TRUE(quickbardrop::accepts(Grid::Quickbar, 9));
    EXPECT_FALSE(quickbardrop::accepts(Grid::Quickbar, 10));
    EXPECT_FALSE(quickbardrop::accepts(Grid::Quickbar, -1));
    EXPECT_FALSE(quickbardrop::accepts(Grid::Items, 0));
    EXPECT_FALSE(quickbardrop::accepts(Grid::Tools, 0));
}

TEST(QuickbarDrop, TheItemGridShowsShapesAndBlocksButNotOtherEntries) {
    // 0x09 is 0x08 with 0x01. As 0x08 alone is refused below, 0x01 is what lets it in.
    EXPECT_TRUE(quickbardrop::isPlaceable(0x09)) << "a block";
    for (uint32_t bit : {0x01u, 0x02u, 0x04u, 0x20u, 0x40u, 0x80u}) {
        EXPECT_TRUE(quickbardrop::isPlaceable(bit)) << bit;
    }
    for (uint32_t flags : {0x00u, 0x08u, 0x10u, 0x18u, 0x100u}) {
        EXPECT_FALSE(quickbardrop::isPlaceable(flags)) << flags;
    }
}

} // namespace
