/*
 * Rebuilds one message at a time from numbered fragments by copying each payload straight to its
 * final place in a fixed buffer, so arrival order does not matter. add drives everything: it picks
 * the message by number, checks the fragment, copies it and marks its index in a bit set. Until
 * fragment 0 has announced the total, other fragments are checked only against fixed limits; their
 * stored lengths are compared once the total is known.
 */
#include "net/SteamFragmentReassembler.h"

#include "net/EGameMessage.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kFirstHeader = 11;
constexpr std::size_t kHeader = 7;
constexpr uint32_t kFirstPayload = 1189;
constexpr uint32_t kPayload = 1193;

uint32_t readLe32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Fragment 0 carries 4 bytes less than a full later one, hence the minus 4: index 1 starts at 1193
// - 4 = 1189, index 2 at 2382.
std::size_t offsetOf(uint32_t index) {
    return index == 0 ? 0 : std::size_t(index) * kPayload - 4;
}

// Bytes fragment `index` carries in a message of `total` bytes (index below the count).
std::size_t lengthOf(uint32_t index, uint32_t total) {
    if (index == 0) {
        return std::min(total, kFirstPayload);
    }
    return std::min<std::size_t>(kPayload, total - offsetOf(index));
}

} // namespace

SteamFragmentReassembler::SteamFragmentReassembler() : buffer(new uint8_t[kBufferSize]) {}

void SteamFragmentReassembler::reset() {
    haveNewest = false;
    newest = 0;
    finished = false;
    totalKnown = false;
    total = 0;
    expected = 0;
    received = 0;
    have.reset();
}

// lengths may keep old values, because an entry is read only when its bit in have is set.
void SteamFragmentReassembler::startMessage(uint32_t number) {
    haveNewest = true;
    newest = number;
    finished = false;
    totalKnown = false;
    total = 0;
    expected = 0;
    received = 0;
    have.reset();
}

SteamFragmentReassembler::Result SteamFragmentReassembler::reject() {
    // The message cannot be trusted any more: none of it is delivered.
    finished = true;
    rejected += 1;
    return Result::Rejected;
}

// The index test must come first: for an index past the end, the unsigned subtraction in lengthOf
// would wrap around. With total 3000, expected is 3 and the lengths are 1189, 1193 and 618.
bool SteamFragmentReassembler::fragmentFits(uint32_t index, std::size_t length) const {
    return index < expected && length == lengthOf(index, total);
}

SteamFragmentReassembler::Result SteamFragmentReassembler::add(const uint8_t* data, std::size_t size) {
    if (data == nullptr || size < kHeader || data[0] != MSG_STEAM_FRAGMENT) {
        rejected += 1;
        return Result::Rejected;
    }
    const uint32_t number = readLe32(data + 1);
    const uint32_t index = uint32_t(data[5]) | uint32_t(data[6]) << 8;
    if (haveNewest && number < newest) {
        stale += 1;
        return Result::Stale;
    }
    if (!haveNewest || number > newest) {
        startMessage(number);
    }
    if (finished) {
        stale += 1;
        return Result::Stale;
    }
    if (index >= kMaxFragments) {
        return reject();
    }
    if (have.test(index)) {
        // A repeat changes nothing; a repeated first fragment that names another total makes
        // the whole message doubtful.
        if (index == 0 && size >= kFirstHeader && readLe32(data + 7) != total) {
            return reject();
        }
        // Returns without calling reject(), so the message in progress can still complete.
        rejected += 1;
        return Result::Rejected;
    }
    if (index == 0) {
        if (size < kFirstHeader) {
            return reject();
        }
        const uint32_t announced = readLe32(data + 7);
        if (announced > kBufferSize) {
            return reject();
        }
        total = announced;
        expected = uint32_t((uint64_t(total) + 1196) / 1193);
        totalKnown = true;
        const std::size_t length = size - kFirstHeader;
        if (!fragmentFits(0, length)) {
            return reject();
        }
        // Fragments that came first must fit the total as well.
        for (uint32_t k = 1; k < kMaxFragments; ++k) {
            if (have.test(k) && !fragmentFits(k, lengths[k])) {
                return reject();
            }
        }
        std::memcpy(buffer.get(), data + kFirstHeader, length);
        lengths[0] = uint16_t(length);
    } else {
        const std::size_t length = size - kHeader;
        const std::size_t offset = offsetOf(index);
        // The total may still be unknown, so the buffer itself sets the limit: index 878 starts at
        // 1047450 and has room for only 1126 bytes.
        if (length == 0 || length > kPayload || offset + length > kBufferSize) {
            return reject();
        }
        if (totalKnown && !fragmentFits(index, length)) {
            return reject();
        }
        std::memcpy(buffer.get() + offset, data + kHeader, length);
        lengths[index] = uint16_t(length);
    }
    have.set(index);
    received += 1;
    // Repeats returned earlier, so received counts distinct indexes, and each lies below expected;
    // equal counts mean no gap.
    if (totalKnown && received == expected) {
        finished = true;
        return Result::Complete;
    }
    return Result::Incomplete;
}
