/*
 * Builds three packets with the message writers and times readGameMessage on each, then times
 * writing a character input. The builders run before the timed loop, so only decoding is measured.
 * Each decode passes the way its packet travels: the input to the server, the other two to the
 * client.
 */
#include "net/GameMessages.h"
#include "net/ObjectBlockHeader.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

// Cost of decoding received packets through the one entry point the transports use: a
// character input (the most frequent request), a chat line with full-size strings, and an
// object block list of 64 blocks of 32 bytes (framing walk and copy). Bytes per second are
// those of the packet.

namespace {

// Copies the used bytes out, because the stream is a local of the caller and its buffer ends with
// it.
std::vector<uint8_t> bytesOf(const BitStream& stream) {
    return {stream.getData(), stream.getData() + stream.getNumberOfBytesUsed()};
}

std::vector<uint8_t> characterInputPacket() {
    CharacterInputMessage message;
    message.record.moveDirection = {0.0f, 1.0f, 0.0f};
    message.record.events = {CE_HAMMER_SWING, CE_JUMP_STARTED};
    BitStream stream;
    message.write(stream);
    return bytesOf(stream);
}

std::vector<uint8_t> chatLinePacket() {
    BitStream stream;
    ChatLineMessage{std::string(20, 's'), std::string(127, 'n'), std::string(2047, 't')}.write(stream);
    return bytesOf(stream);
}

std::vector<uint8_t> objectBlocksPacket() {
    BitStream stream;
    // The id byte is written by hand before the blocks, so the packet is 1 + 64 * 32 = 2049 bytes.
    stream.write(uint8_t(MSG_OBJECT_BLOCKS));
    for (int i = 0; i < 64; ++i) {
        const uint32_t start = beginObjectBlock(stream, 1, 0, 4, i + 1);
        for (int j = 0; j < 23; ++j) {
            stream.write(uint8_t(j));
        }
        // The length is known only once the body is in, so this comes last.
        writeBlockLength(stream, start);
    }
    return bytesOf(stream);
}

void decodePacket(benchmark::State& state, const std::vector<uint8_t>& packet, MessageWay way) {
    // Shared by all iterations, so its construction is not timed.
    GameMessage message;
    for (auto _ : state) {
        const MessageReadResult result = readGameMessage(packet.data(), packet.size(), way, message);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(message);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packet.size()));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_DecodeCharacterInput(benchmark::State& state) {
    decodePacket(state, characterInputPacket(), MessageWay::ToServer);
}
void BM_DecodeChatLine(benchmark::State& state) {
    decodePacket(state, chatLinePacket(), MessageWay::ToClient);
}
void BM_DecodeObjectBlocks(benchmark::State& state) {
    decodePacket(state, objectBlocksPacket(), MessageWay::ToClient);
}

void BM_EncodeCharacterInput(benchmark::State& state) {
    CharacterInputMessage message;
    message.record.events = {CE_HAMMER_SWING};
    BitStream stream;
    for (auto _ : state) {
        // Without this, each pass would append to the last one's bytes and the stream would keep
        // growing.
        stream.reset();
        message.write(stream);
        benchmark::DoNotOptimize(stream.getData());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

} // namespace

BENCHMARK(BM_DecodeCharacterInput);
BENCHMARK(BM_DecodeChatLine);
BENCHMARK(BM_DecodeObjectBlocks);
BENCHMARK(BM_EncodeCharacterInput);
