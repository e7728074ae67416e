/*
 * Keeps the transforms in one contiguous float array laid out like the texture, so an upload is a
 * single copy of its front part. Until reset has sized the array, allocate finds no slot. After
 * that, allocate and release track ownership with a flag per slot and a queue of returned slots,
 * while the setters check only the range, not the flag. Between resets nextSlot only rises, so
 * releasing slots does not shrink the copied part.
 */
#include "render/batches/TransformSlotTable.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr float IdentityRows[TransformSlotTable::FloatsPerSlot] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

} // namespace

void TransformSlotTable::reset(int32_t textureTexels) {
    // Only whole slots count: 8192 texels give 2730, clamped to 2729, and 4096 give 1365.
    capacity = std::clamp(textureTexels / TexelsPerSlot, 0, MaxSlots);
    rows.assign(size_t(capacity) * FloatsPerSlot, 0.0f);
    handedOut.assign(size_t(capacity), 0);
    freeSlots.clear();
    nextSlot = FirstFreeSlot;
    for (int32_t slot = 0; slot < std::min(FirstFreeSlot, capacity); ++slot) {
        setRows(slot, IdentityRows);
    }
}

int32_t TransformSlotTable::allocate() {
    int32_t slot = -1;
    if (!freeSlots.empty()) {
        slot = freeSlots.front();
        freeSlots.pop_front();
    } else if (nextSlot < capacity) {
        slot = nextSlot++;
    } else {
        return -1;
    }
    handedOut[size_t(slot)] = 1;
    return slot;
}

void TransformSlotTable::release(int32_t slot) {
    // Without this check a second release would queue the slot twice, and two owners would later
    // share it.
    if (!isHandedOut(slot)) {
        return;
    }
    handedOut[size_t(slot)] = 0;
    freeSlots.push_back(slot);
}

bool TransformSlotTable::isHandedOut(int32_t slot) const {
    return slot >= 0 && slot < capacity && handedOut[size_t(slot)] != 0;
}

bool TransformSlotTable::setTransform(int32_t slot, const btTransform& transform) {
    const btMatrix3x3& basis = transform.getBasis();
    const btVector3& origin = transform.getOrigin();
    float values[FloatsPerSlot];
    for (int i = 0; i < 3; ++i) {
        // Each row ends in one origin component: an unrotated move by (5, 6, 7) gives 1 0 0 5, 0 1
        // 0 6, 0 0 1 7.
        values[i * 4 + 0] = float(basis[i].x());
        values[i * 4 + 1] = float(basis[i].y());
        values[i * 4 + 2] = float(basis[i].z());
        values[i * 4 + 3] = float(origin[i]);
    }
    return setRows(slot, values);
}

bool TransformSlotTable::setRows(int32_t slot, const float values[FloatsPerSlot]) {
    float* target = getRows(slot);
    if (target == nullptr) {
        return false;
    }
    std::memcpy(target, values, BytesPerSlot);
    return true;
}

const float* TransformSlotTable::getRows(int32_t slot) const {
    if (slot < 0 || slot >= capacity) {
        return nullptr;
    }
    return rows.data() + size_t(slot) * FloatsPerSlot;
}

float* TransformSlotTable::getRows(int32_t slot) {
    if (slot < 0 || slot >= capacity) {
        return nullptr;
    }
    return rows.data() + size_t(slot) * FloatsPerSlot;
}

size_t TransformSlotTable::copyUsedPrefix(void* out, int32_t maxTexels) const {
    // With nextSlot 10 and room for 20 texels, 6 whole slots are copied, which is 288 bytes. The
    // inner min matters for tables of fewer than seven slots, where nextSlot starts beyond the
    // capacity.
    const int32_t slots = std::clamp(std::min(nextSlot, capacity), 0, std::max(maxTexels, 0) / TexelsPerSlot);
    const size_t bytes = size_t(slots) * BytesPerSlot;
    if (bytes > 0) {
        std::memcpy(out, rows.data(), bytes);
    }
    return bytes;
}
