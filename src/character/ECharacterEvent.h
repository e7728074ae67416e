#pragma once

#include <cstdint>

// One-shot events of a character: tool actions, jumps, landings. Held as a 32-bit value and
// sent as its low 8 bits. Ids up to LastReplicatedCharacterEvent travel in the owner's
// CharacterInput to the server and on to every client; higher ids stay on the machine that
// raised them. 0 is no event (the graphics stop reading a frame's events at it).
enum ECharacterEvent : int32_t {
    CE_NONE = 0,
    CE_PART_PLACED = 1,            // construction: a part placed, not onto a bearing
    CE_PART_PLACED_ON_BEARING = 2, // construction: a part placed onto a bearing
    CE_REMOVAL_STARTED = 3,        // removal began, or a box of blocks was removed
    CE_REMOVAL_CANCELLED = 4,      // a hold ended before anything was removed
    CE_PART_REMOVED = 5,           // a part or a box of blocks was removed
    CE_CONNECT_DRAG_STARTED = 6,
    CE_CONNECT_DRAG_ENDED = 7,
    CE_CONNECT_ROTATE = 8, // known to the animations, raised by nothing
    CE_HAMMER_SWING = 9,
    CE_HAMMER_RAISED = 10,
    CE_HAMMER_BLOCK_HIT = 11, // known to the animations, raised by nothing
    CE_HAMMER_LOWERED = 12,
    CE_PAINT_WINDOW_OPENED = 13,
    CE_PAINT_WINDOW_CLOSED_UNCHANGED = 14,
    CE_PAINT_COLOUR_PICKED = 15,
    CE_PAINT_APPLIED = 16,
    CE_PAINT_ERASED = 17,
    CE_PAINT_RELOAD = 18,
    CE_HANDBOOK_OPENED = 19,
    CE_HANDBOOK_CLOSED = 20,
    CE_WELD_MERGE_STARTED = 21,
    CE_WELD_MERGED = 22,
    CE_WELD_CARRY_STARTED = 23,
    CE_WELD_CARRIED_WELDED = 24,
    CE_WELD_HOLD_DROPPED = 25,
    CE_WELD_REFUSED = 26,
    CE_TINKER_STARTED = 27, // known to the animations, raised by nothing
    CE_TINKER_STOPPED = 28, // known to the animations, raised by nothing
    CE_BUTTON_PUSH = 29,    // known to the animations, raised by nothing
    CE_JUMP_STARTED = 30,
    CE_LANDED = 32, // after more than 0.2 s in the air; local only
};

constexpr int32_t LastReplicatedCharacterEvent = CE_JUMP_STARTED;

constexpr bool isReplicatedCharacterEvent(ECharacterEvent event) {
    return event <= LastReplicatedCharacterEvent;
}
