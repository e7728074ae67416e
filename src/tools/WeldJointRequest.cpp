/*
 * Writes a joint weld to the stream and reads it back; both methods must keep the same field
 * order.
 */
#include "tools/WeldJointRequest.h"

#include "platform/peer/BitStream.h"

void WeldJointRequest::serialize(BitStream& stream) const {
    stream.write(aimedPart);
    stream.write(grabbedPart);
    stream.write(joint);
    stream.write(transform);
}

bool WeldJointRequest::deserialize(BitStream& stream) {
    return stream.read(aimedPart) && stream.read(grabbedPart) && stream.read(joint) && stream.read(transform);
}
