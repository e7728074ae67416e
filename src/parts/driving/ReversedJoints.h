#pragma once

#include <map>
#include <memory>

class BitStream;
class Joint;

// The joints a controller drives, each with its reversed flag (a bearing that turns the other
// way), as engines and steering seats keep them: a linked joint starts not reversed, the flag
// travels as one bit of the controller's per-joint update data. Ordered by joint address.
class ReversedJoints {
public:
    using Map = std::map<std::shared_ptr<Joint>, bool>;

    // A joint just linked: not reversed.
    void add(const std::shared_ptr<Joint>& joint) { flags[joint] = false; }
    void remove(const std::shared_ptr<Joint>& joint) { flags.erase(joint); }
    void clear() { flags.clear(); }
    // Flips the joint's flag; false when the joint is not in the map.
    bool toggle(const std::shared_ptr<Joint>& joint);
    // The joint's flag; false for a joint that is not in the map.
    bool isReversed(const std::shared_ptr<Joint>& joint) const;
    // The flag as one bit.
    void write(const std::shared_ptr<Joint>& joint, BitStream& stream) const;
    // Reads the bit (also for an unknown, empty joint, so that the stream stays in step) and
    // stores it for a joint in the map.
    void read(const std::shared_ptr<Joint>& joint, BitStream& stream);

    const Map& entries() const { return flags; }
    bool empty() const { return flags.empty(); }
    size_t size() const { return flags.size(); }

private:
    Map flags;
};
