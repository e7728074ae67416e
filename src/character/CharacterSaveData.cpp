/*
 * Writes, reads and compares the stored state of an absent player; only the order of the fields in
 * the stream tells one value from the next.
 */
#include "character/CharacterSaveData.h"

#include "platform/peer/BitStream.h"

void CharacterSaveData::serialize(BitStream& stream) const {
    stream.write(owner);
    stream.write(position);
    stream.write(velocity);
    stream.write(yaw);
    stream.write(pitch);
    for (const ItemUuid& slot : quickbar) {
        stream.write(slot);
    }
}

bool CharacterSaveData::deserialize(BitStream& stream) {
    if (!stream.read(owner) || !stream.read(position) || !stream.read(velocity) || !stream.read(yaw) ||
        !stream.read(pitch)) {
        return false;
    }
    for (ItemUuid& slot : quickbar) {
        if (!stream.read(slot)) {
            return false;
        }
    }
    return true;
}

// Yaw and pitch compare as plain floats, so a record with a NaN in either is unequal even to
// itself.
bool CharacterSaveData::operator==(const CharacterSaveData& other) const {
    return owner == other.owner && position == other.position && velocity == other.velocity &&
           yaw == other.yaw && pitch == other.pitch && quickbar == other.quickbar;
}
