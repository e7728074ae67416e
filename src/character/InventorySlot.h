#pragma once

#include "objects/database/ItemUuid.h"

#include <cstdint>

// One quickbar slot: the item it holds (the nil uuid when empty) and how many.
struct InventorySlot {
    ItemUuid item{};
    int32_t quantity = 0;
};
