/*
 * Puts a body weld on the stream and reads it back in the same field order.
 */
#include "tools/WeldRequest.h"

#include "platform/peer/BitStream.h"

void WeldRequest::serialize(BitStream& stream) const {
    stream.write(target);
    stream.write(moved);
    stream.write(transform);
}

bool WeldRequest::deserialize(BitStream& stream) {
    return stream.read(target) && stream.read(moved) && stream.read(transform);
}
