// Fuzzes the one entry point for received game messages (ids 134 to 169), as the server and as
// a client read them. The first byte picks the side; the rest is the packet, its first byte
// the message id. A packet is read, refused (one log line, one count) or ignored, never read
// outside its bytes; a message that is read must write out to bytes that read back to the same
// message.

#include "FuzzInput.h"

#include "app/console/GlobalHooks.h"
#include "net/GameMessages.h"
#include "platform/peer/BitStream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

size_t logLines = 0;

std::vector<uint8_t> written(const GameMessage& message) {
    BitStream stream;
    writeGameMessage(stream, message);
    return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool hooked = [] {
        consolePrintHook = [](const char*) { ++logLines; };
        return true;
    }();
    (void)hooked;

    FuzzInput input(data, size);
    const MessageWay way = (input.byte() & 1) ? MessageWay::ToClient : MessageWay::ToServer;
    size_t bytes = 0;
    const uint8_t* packet = input.rest(bytes);

    const uint64_t refusedBefore = getRefusedMessageCount();
    const size_t linesBefore = logLines;
    GameMessage message;
    const MessageReadResult result = readGameMessage(bytes == 0 ? nullptr : packet, bytes, way, message);
    const uint64_t refused = getRefusedMessageCount() - refusedBefore;
    const size_t lines = logLines - linesBefore;
    // BRASSWICK_FUZZ_VERBOSE=1 tells what became of each input (to check a corpus by hand).
    static const bool verbose = std::getenv("BRASSWICK_FUZZ_VERBOSE") != nullptr;
    if (verbose) {
        static const char* const Names[] = {"read", "ignored", "refused"};
        std::fprintf(stderr, "message %d (%s, %zu bytes): %s\n", bytes > 0 ? int(packet[0]) : -1,
                     way == MessageWay::ToServer ? "to server" : "to client", bytes, Names[int(result)]);
    }

    switch (result) {
    case MessageReadResult::Read: {
        FUZZ_CHECK(refused == 0 && lines == 0);
        FUZZ_CHECK(bytes > 0 && getGameMessageId(message) == packet[0]);
        const std::vector<uint8_t> first = written(message);
        FUZZ_CHECK(!first.empty() && first[0] == packet[0]);
        GameMessage again;
        FUZZ_CHECK(readGameMessage(first.data(), first.size(), way, again) == MessageReadResult::Read);
        FUZZ_CHECK(getGameMessageId(again) == packet[0]);
        FUZZ_CHECK(written(again) == first);
        break;
    }
    case MessageReadResult::Refused:
        FUZZ_CHECK(refused == 1 && lines == 1);
        FUZZ_CHECK(std::holds_alternative<std::monostate>(message));
        break;
    case MessageReadResult::Ignored:
        FUZZ_CHECK(refused == 0 && lines == 0);
        FUZZ_CHECK(std::holds_alternative<std::monostate>(message));
        break;
    }
    return 0;
}
