/*
 * Flips, looks up and streams the reversed flag of linked joints; every access here goes through
 * find, so no call in these methods adds a joint to the map.
 */
#include "parts/driving/ReversedJoints.h"

#include "platform/peer/BitStream.h"

bool ReversedJoints::toggle(const std::shared_ptr<Joint>& joint) {
    const auto it = flags.find(joint);
    if (it == flags.end()) {
        return false;
    }
    it->second = !it->second;
    return true;
}

bool ReversedJoints::isReversed(const std::shared_ptr<Joint>& joint) const {
    const auto it = flags.find(joint);
    return it != flags.end() && it->second;
}

void ReversedJoints::write(const std::shared_ptr<Joint>& joint, BitStream& stream) const {
    // A joint outside the map still writes a 0 bit, matching the one bit read takes.
    stream.write(isReversed(joint));
}

void ReversedJoints::read(const std::shared_ptr<Joint>& joint, BitStream& stream) {
    bool reversed = false;
    if (!stream.read(reversed) || !joint) {
        return;
    }
    const auto it = flags.find(joint);
    if (it != flags.end()) {
        it->second = reversed;
    }
}
