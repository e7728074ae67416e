/*
 * Writes and reads the two angles in the same fixed order, yaw first.
 */
#include "character/ViewAngles.h"

#include "platform/peer/BitStream.h"

void ViewAngles::serialize(BitStream& stream) const {
    stream.write(yaw);
    stream.write(pitch);
}

bool ViewAngles::deserialize(BitStream& stream) {
    return stream.read(yaw) && stream.read(pitch);
}
