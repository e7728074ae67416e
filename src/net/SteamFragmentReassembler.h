#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>

// Puts the fragments of MSG_STEAM_FRAGMENT messages (see SteamNetworkSend) back together in a
// 1,048,576-byte buffer. Only the newest message number is assembled: fragments of an older
// message are dropped, a fragment of a newer one discards the message in progress. Nothing
// from the packet is trusted: a fragment is rejected when it is shorter than its header, has
// an index beyond the buffer or beyond the announced total, repeats an index, or carries a
// number of bytes other than its place in the message calls for; fragment 0 is rejected when
// its total exceeds the buffer. A message with a rejected fragment is never delivered; the
// next message number starts clean. A message completes only when every one of its fragments
// has arrived, once, in full, in any order.
class SteamFragmentReassembler {
public:
    static constexpr uint32_t kBufferSize = 1048576;
    static constexpr uint32_t kMaxFragments = (kBufferSize + 1196) / 1193; // 879

    enum class Result {
        Incomplete, // taken; the message waits for more fragments
        Complete,   // the message is whole: message() and messageSize()
        Stale,      // an older message, or one already delivered or discarded
        Rejected,   // malformed: see above
    };

    SteamFragmentReassembler();

    Result add(const uint8_t* data, std::size_t size);

    // The completed message after add returned Complete; valid until the next add.
    const uint8_t* message() const { return buffer.get(); }
    std::size_t messageSize() const { return total; }

    // Forgets the message numbers seen (a new sender starts counting again).
    void reset();

    uint64_t getRejectedCount() const { return rejected; }
    uint64_t getStaleCount() const { return stale; }

private:
    void startMessage(uint32_t number);
    Result reject();
    bool fragmentFits(uint32_t index, std::size_t length) const;

    std::unique_ptr<uint8_t[]> buffer;
    bool haveNewest = false;
    uint32_t newest = 0;
    // Finished: delivered, or broken by a rejected fragment.
    bool finished = false;
    bool totalKnown = false;
    uint32_t total = 0;
    uint32_t expected = 0;
    uint32_t received = 0;
    std::bitset<kMaxFragments> have;
    uint16_t lengths[kMaxFragments] = {};
    uint64_t rejected = 0;
    uint64_t stale = 0;
};
