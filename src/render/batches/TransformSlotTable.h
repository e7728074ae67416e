#pragma once

#include <LinearMath/btTransform.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// The transforms of every drawn body and steering visual: one slot of three rows of four floats
// (a 3 x 4 matrix [R | t], row by row) per body, uploaded as texels 3n, 3n + 1 and 3n + 2 of the
// transform texture. Slots 0 to 6 are reserved and start as the identity; bodies and controller
// keys take slots from 7 up. A slot given back is handed out again before a new one is taken,
// the first given back first.
//
// The table never grows past its capacity (the number of whole slots the texture holds, and at
// most MaxSlots): when every slot is taken, allocate refuses with -1.
class TransformSlotTable {
public:
    static constexpr int32_t MaxSlots = 2729;
    static constexpr int32_t FirstFreeSlot = 7;
    static constexpr int32_t FloatsPerSlot = 12;
    static constexpr int32_t TexelsPerSlot = 3;
    static constexpr size_t BytesPerSlot = FloatsPerSlot * sizeof(float);

    // An empty table: no slots until reset.
    TransformSlotTable() = default;

    // Sizes the table for a texture of that many texels (at most MaxSlots slots), all zeros
    // with the reserved slots set to the identity, and forgets every handed-out slot.
    void reset(int32_t textureTexels);

    // A free slot, or -1 when the table is full (or has no slots).
    int32_t allocate();
    // Gives a handed-out slot back for reuse; a slot that is not handed out is ignored.
    void release(int32_t slot);

    // Writes the transform into the slot; false (nothing written) for a slot outside the table.
    bool setTransform(int32_t slot, const btTransform& transform);
    bool setRows(int32_t slot, const float rows[FloatsPerSlot]);
    // The slot's twelve floats, or nullptr outside the table.
    const float* getRows(int32_t slot) const;
    float* getRows(int32_t slot);

    int32_t getCapacity() const { return capacity; }
    // The lowest slot never handed out.
    int32_t getNextSlot() const { return nextSlot; }
    int32_t getFreeCount() const { return int32_t(freeSlots.size()); }
    // Texels that hold every slot up to the lowest one never handed out.
    int32_t getUsedTexels() const { return (nextSlot < capacity ? nextSlot : capacity) * TexelsPerSlot; }

    // Copies slots 0 up to the lowest never handed out (freed ones included) to out, which holds
    // room for maxTexels texels; stops at whole slots that fit. Returns the bytes written.
    size_t copyUsedPrefix(void* out, int32_t maxTexels) const;

private:
    bool isHandedOut(int32_t slot) const;

    std::vector<float> rows;
    std::vector<uint8_t> handedOut;
    std::deque<int32_t> freeSlots;
    int32_t capacity = 0;
    int32_t nextSlot = FirstFreeSlot;
};
