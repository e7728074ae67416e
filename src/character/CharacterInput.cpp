/*
 * Decides when a player's input has to be sent again and carries the record through a bit stream,
 * where no tags mark the fields, so writing and reading must keep the same order and widths.
 */
#include "character/CharacterInput.h"

#include "platform/peer/BitStream.h"

#include <algorithm>

namespace {

// Exact component comparison; NaN never equals, so an input holding one is always resent.
bool sameDirection(const Vec3f& a, const Vec3f& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

} // namespace

bool CharacterInput::operator!=(const CharacterInput& current) const {
    if (!sameDirection(moveDirection, current.moveDirection) || item != current.item ||
        crouch != current.crouch || sprint != current.sprint) {
        return true;
    }
    if (current.jump || !current.events.empty()) {
        return true;
    }
    return quickbar != current.quickbar;
}

void CharacterInput::serialize(BitStream& stream) const {
    stream.write(moveDirection);
    stream.write(item);
    stream.write(jump);
    stream.write(crouch);
    stream.write(sprint);
    for (const ItemUuid& slot : quickbar) {
        stream.write(slot);
    }
    // Limited before the count is narrowed to 8 bits: 300 events would otherwise be announced as
    // 44 (300 - 256) with 300 ids behind it.
    const size_t count = std::min(events.size(), MaxEvents);
    stream.write(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) {
        stream.write(static_cast<uint8_t>(events[i]));
    }
}

bool CharacterInput::deserialize(BitStream& stream) {
    if (!stream.read(moveDirection) || !stream.read(item) || !stream.read(jump) || !stream.read(crouch) ||
        !stream.read(sprint)) {
        return false;
    }
    for (ItemUuid& slot : quickbar) {
        if (!stream.read(slot)) {
            return false;
        }
    }
    uint8_t count = 0;
    if (!stream.read(count)) {
        return false;
    }
    // The 8-bit index cannot wrap: count is at most 255 and the loop ends when i reaches it.
    for (uint8_t i = 0; i < count; ++i) {
        uint8_t event = 0;
        if (!stream.read(event)) {
            return false;
        }
        events.push_back(static_cast<ECharacterEvent>(event));
    }
    return true;
}
