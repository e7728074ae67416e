#pragma once

#include "objects/database/ItemUuid.h"

#include <cstdint>
#include <vector>

// The inventory window's drag-and-drop rules, apart from the toolkit. Items are dragged from
// the tool grid, the item grid or the quickbar; only a quickbar slot takes a drop. A tool or an
// item dropped on a slot puts it there (the grid keeps its cell); a quickbar item dropped on
// another slot moves there, and whatever that slot held is gone (no swap); dropped on its own
// slot nothing changes; dropped anywhere else it leaves the quickbar.
namespace quickbardrop {

enum class Grid { Tools, Items, Quickbar };

inline constexpr int32_t Slots = 10;

// One write into the quickbar's model.
struct Write {
    int32_t slot = 0;
    ItemUuid item{};
    bool operator==(const Write&) const = default;
};

// Whether a drag may start from a cell: only one that holds an item.
bool canStart(const ItemUuid& item);
// Whether the receiver takes a drop: a real cell of the quickbar.
bool accepts(Grid receiver, int32_t index);
// The writes at the end of a drag of `item` from cell `from` of `source` that was dropped on
// quickbar slot `to` (`accepted`) or anywhere else (not accepted; `to` is then not used).
std::vector<Write> writes(Grid source, int32_t from, bool accepted, int32_t to, const ItemUuid& item);

// Whether an item of the part database belongs in the item grid: any of the box, cylinder and
// hull shape bits or the bits 0x20, 0x40, 0x80.
constexpr bool isPlaceable(uint32_t flags) {
    return (flags & 0xE7u) != 0;
}

} // namespace quickbardrop
