#pragma once

#include "app/Vec3f.h"
#include "character/ECharacterEvent.h"
#include "objects/database/ItemUuid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class BitStream;

// What the player wants the character to do: sent by the owning client to the server when it
// changes, and by the server on to every client.
//
// Wire layout (1515 + 8n bits, no alignment anywhere):
//   moveDirection  96 bits   the 12-byte vector reversed as one unit: z, y, x
//   item          128 bits   the uuid reversed, byte 15 first
//   jump, crouch, sprint     one bit each
//   quickbar      10 x 128   slot 0 first, each uuid reversed
//   event count     8 bits   n
//   events        n x 8      each id's low 8 bits, oldest first
struct CharacterInput {
    static constexpr size_t QuickbarSlots = 10;
    // The count field is 8 bits: a record carries at most this many events.
    static constexpr size_t MaxEvents = 255;
    static constexpr uint32_t BitsWithoutEvents = 1515;

    // Right minus left in x, forward minus backward in y, z = 0; unit length or zero.
    Vec3f moveDirection;
    // The held item; nil when the hands are empty.
    ItemUuid item{};
    std::array<ItemUuid, QuickbarSlots> quickbar{};
    bool jump = false;
    bool crouch = false;
    bool sprint = false;
    // One-shot events not yet sent, oldest first.
    std::vector<ECharacterEvent> events;

    // Zero direction, nil items, flags cleared, no events.
    CharacterInput() = default;

    // Whether `current` must be sent again, `*this` being the record sent last: the direction
    // (a NaN component always counts as changed), the item, crouch, sprint or a quickbar slot
    // differ, or `current` holds a jump request or events. Jump and events are looked at on
    // `current` alone, so two records that both request a jump still differ.
    bool operator!=(const CharacterInput& current) const;

    // Writes the layout above. Beyond MaxEvents events only the oldest MaxEvents are written,
    // so the count always matches the events that follow.
    void serialize(BitStream& stream) const;
    // Reads the layout above into this record. Events read are appended behind the events the
    // record already holds. Reading stops at the first field whose bits are missing: that
    // field and all later ones keep their values (events read before the stream ran out are
    // kept). Returns whether the whole record was read.
    bool deserialize(BitStream& stream);
};
