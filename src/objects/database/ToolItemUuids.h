#pragma once

#include "objects/database/ItemUuid.h"

#include <array>

// The item uuids of the six tools. The tools are not entries of the part database; these
// uuids identify them in the tool box, the inventory and quickbar, the character and its
// animations, the first-person hands, the heads-up display, the network messages and the save
// store. Every piece of code and data that names a tool uses these constants and no other text.

inline constexpr char connectToolUuidText[] = "5ef64be7-d303-42a3-b337-e0c0401c80f7";
inline constexpr char sledgehammerUuidText[] = "ebb26e01-986b-4503-9c0f-06bf12035b98";
inline constexpr char liftToolUuidText[] = "dd250e2c-bb75-4018-820a-12a1a0a0384e";
inline constexpr char paintToolUuidText[] = "0cfb700a-986e-4ba9-8acc-e90912a0c5aa";
inline constexpr char weldToolUuidText[] = "ca12f557-69c8-4952-8ebb-22fa33fd3221";
inline constexpr char handbookUuidText[] = "b6a5e0da-60ee-4f58-beee-3027984fb67b";

inline constexpr ItemUuid connectToolUuid = makeItemUuid(connectToolUuidText);
inline constexpr ItemUuid sledgehammerUuid = makeItemUuid(sledgehammerUuidText);
inline constexpr ItemUuid liftToolUuid = makeItemUuid(liftToolUuidText);
inline constexpr ItemUuid paintToolUuid = makeItemUuid(paintToolUuidText);
inline constexpr ItemUuid weldToolUuid = makeItemUuid(weldToolUuidText);
inline constexpr ItemUuid handbookUuid = makeItemUuid(handbookUuidText);

// In the order connect tool, sledgehammer, lift tool, paint tool, weld tool, handbook.
inline constexpr std::array<ItemUuid, 6> toolItemUuids = {connectToolUuid, sledgehammerUuid, liftToolUuid,
                                                          paintToolUuid,   weldToolUuid,     handbookUuid};

constexpr bool isToolItem(const ItemUuid& uuid) {
    for (const ItemUuid& tool : toolItemUuids) {
        bool same = true;
        for (std::size_t i = 0; i < 16; ++i) {
            same = same && tool.data[i] == uuid.data[i];
        }
        if (same) {
            return true;
        }
    }
    return false;
}
