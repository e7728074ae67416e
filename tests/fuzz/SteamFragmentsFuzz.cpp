// Fuzzes the reassembly of MSG_STEAM_FRAGMENT packets on a Steam client. The input is a script
// of packets: raw bytes, single fragments as the sender builds them (of any message number,
// size and index, so repeats, gaps, disagreeing totals and indices past the end all occur),
// whole messages in a shuffled order, and resets. Whatever arrives:
// - a message that completes holds exactly the bytes of the fragments taken for it, each at its
//   place, covering the announced length once;
// - a message is delivered once: its fragments are stale afterwards;
// - nothing is written outside the buffer (AddressSanitizer);
// - and the sender's next message still arrives whole.

#include "FuzzInput.h"

#include "net/SteamFragmentReassembler.h"
#include "net/SteamNetworkSend.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <memory>
#include <set>
#include <vector>

namespace {

using Reassembler = SteamFragmentReassembler;

// The bytes of every test message: the same pattern at every offset, so any message of any size
// is a prefix of it.
const std::vector<uint8_t>& pattern() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> made(Reassembler::kBufferSize + 4096);
        for (size_t i = 0; i < made.size(); ++i) {
            made[i] = uint8_t((i * 131u) ^ (i >> 8) ^ (i >> 16));
        }
        return made;
    }();
    return bytes;
}

uint32_t readLe(const uint8_t* at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | at[i];
    }
    return value;
}

// Where the bytes of fragment `index` belong in the message.
size_t placeOf(uint32_t index) {
    return index == 0 ? 0 : size_t(index) * SteamNetworkSend::kPayload - 4;
}

class Harness {
public:
    // Hands one packet to the reassembler and checks what it says.
    Reassembler::Result add(const std::vector<uint8_t>& packet) {
        // A copy of exactly the packet's size, so that a read past its end is seen.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(packet.size(), 1)]);
        std::copy(packet.begin(), packet.end(), exact.get());
        const Reassembler::Result result = reassembler.add(packet.empty() ? nullptr : exact.get(), packet.size());

        const bool hasNumber = packet.size() >= 5;
        const uint32_t number = hasNumber ? readLe(packet.data() + 1, 4) : 0;
        if (hasNumber && (!anyNumber || number > highest)) {
            highest = number;
            anyNumber = true;
        }
        if (packet.size() >= SteamNetworkSend::kHeaderSize && packet[0] == 169 && delivered.count(number) != 0) {
            // A message is delivered once.
            FUZZ_CHECK(result != Reassembler::Result::Complete && result != Reassembler::Result::Incomplete);
        }
        switch (result) {
        case Reassembler::Result::Incomplete:
        case Reassembler::Result::Complete:
            FUZZ_CHECK(packet.size() >= SteamNetworkSend::kHeaderSize && packet.size() <= 1200);
            FUZZ_CHECK(packet[0] == 169);
            taken[number].push_back(packet);
            if (result == Reassembler::Result::Complete) {
                checkComplete(number);
            }
            break;
        case Reassembler::Result::Stale:
        case Reassembler::Result::Rejected:
            break;
        }
        return result;
    }

    void reset() {
        reassembler.reset();
        taken.clear();
        delivered.clear();
    }

    // The next message after everything the script sent: it must arrive whole.
    void checkNextMessageArrives(uint32_t size) {
        if (anyNumber && highest == UINT32_MAX) {
            return; // no newer number left
        }
        const uint32_t number = anyNumber ? highest + 1 : 1;
        const uint32_t count = SteamNetworkSend::fragmentCount(size);
        std::vector<uint8_t> packet;
        for (uint32_t index = 0; index < count; ++index) {
            SteamNetworkSend::buildFragment(number, uint16_t(index), pattern().data(), size, packet);
            const Reassembler::Result result = add(packet);
            FUZZ_CHECK(result == (index + 1 == count ? Reassembler::Result::Complete : Reassembler::Result::Incomplete));
        }
        FUZZ_CHECK(reassembler.messageSize() == size);
        FUZZ_CHECK(std::memcmp(reassembler.message(), pattern().data(), size) == 0);
    }

private:
    void checkComplete(uint32_t number) {
        const size_t total = reassembler.messageSize();
        FUZZ_CHECK(total <= Reassembler::kBufferSize);
        // (place, length) of every fragment taken; together they must tile [0, total) once.
        std::vector<std::pair<size_t, size_t>> pieces;
        std::set<uint32_t> indices;
        bool sawFirst = false;
        for (const std::vector<uint8_t>& packet : taken[number]) {
            const uint32_t index = readLe(packet.data() + 5, 2);
            FUZZ_CHECK(indices.insert(index).second); // no index twice
            size_t start = SteamNetworkSend::kHeaderSize;
            if (index == 0) {
                sawFirst = true;
                FUZZ_CHECK(packet.size() >= SteamNetworkSend::kFirstHeaderSize);
                FUZZ_CHECK(readLe(packet.data() + 7, 4) == total);
                start = SteamNetworkSend::kFirstHeaderSize;
            }
            const size_t place = placeOf(index);
            const size_t length = packet.size() - start;
            FUZZ_CHECK(place + length <= total);
            FUZZ_CHECK(std::memcmp(reassembler.message() + place, packet.data() + start, length) == 0);
            pieces.emplace_back(place, length);
        }
        FUZZ_CHECK(sawFirst);
        FUZZ_CHECK(indices.size() == SteamNetworkSend::fragmentCount(uint32_t(total)));
        std::sort(pieces.begin(), pieces.end());
        size_t end = 0;
        for (const auto& [place, length] : pieces) {
            FUZZ_CHECK(place == end);
            end = place + length;
        }
        FUZZ_CHECK(end == total);
        taken.erase(number);
        delivered.insert(number);
    }

    Reassembler reassembler;
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> taken; // fragments taken, by message number
    std::set<uint32_t> delivered;
    bool anyNumber = false;
    uint32_t highest = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    Harness harness;
    std::vector<uint8_t> packet;
    // A bounded script: at most 64 steps and about two messages of 1 MiB (879 packets each).
    uint32_t budget = 2000;
    for (int step = 0; step < 64 && !input.empty(); ++step) {
        const uint8_t op = input.byte();
        // Message numbers: mostly a few small ones, so older, newer and equal numbers meet.
        const uint32_t number = (op & 0x80) ? input.u32() : input.byte() % 8u;
        switch (op & 3) {
        case 0: {
            // Raw bytes, most of them made to look like a fragment.
            size_t length = input.u16() % 1301u;
            const uint8_t* bytes = input.take(length);
            packet.assign(bytes, bytes + length);
            if ((op & 0x40) && !packet.empty()) {
                packet[0] = 169;
            }
            harness.add(packet);
            break;
        }
        case 1: {
            // One fragment as the sender builds it, for a message of any size.
            const uint32_t messageSize = (op & 0x40) ? input.u32() % (Reassembler::kBufferSize + 2400u)
                                                     : input.u16() % 6000u;
            const uint16_t index = uint16_t(input.u16() % (SteamNetworkSend::fragmentCount(messageSize) + 2u));
            SteamNetworkSend::buildFragment(number, index, pattern().data(), messageSize, packet);
            if (packet.size() <= 1200) {
                harness.add(packet);
            }
            break;
        }
        case 2: {
            // A whole message, its fragments in a shuffled order.
            const uint32_t messageSize = (op & 0x40) ? input.u32() % (Reassembler::kBufferSize + 1u)
                                                     : input.u16() % 12000u;
            const uint32_t count = SteamNetworkSend::fragmentCount(messageSize);
            if (count > budget) {
                break;
            }
            budget -= count;
            std::vector<uint32_t> order(count);
            for (uint32_t i = 0; i < count; ++i) {
                order[i] = i;
            }
            const uint32_t seed = input.u32();
            for (uint32_t i = count; i > 1; --i) {
                std::swap(order[i - 1], order[(seed * 2654435761u + i * 40503u) % i]);
            }
            for (uint32_t index : order) {
                SteamNetworkSend::buildFragment(number, uint16_t(index), pattern().data(), messageSize, packet);
                harness.add(packet);
            }
            break;
        }
        case 3:
            harness.reset();
            break;
        }
    }
    harness.checkNextMessageArrives(2500);
    return 0;
}
