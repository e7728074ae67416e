/*
 * Writes the two body ids, target first, and reads them back in that order.
 */
#include "tools/WeldStaticRequest.h"

#include "platform/peer/BitStream.h"

void WeldStaticRequest::serialize(BitStream& stream) const {
    stream.write(target);
    stream.write(source);
}

bool WeldStaticRequest::deserialize(BitStream& stream) {
    return stream.read(target) && stream.read(source);
}
