// Fuzzes the conversion of an older world file's records: the first byte gives the file's save
// version (1 to 11), the second the stream (0 bodies, 1 child shapes, 2 joints, 3 interactive
// parts, 4 players), the rest is the record stream as the file's reads hand it over. The legacy
// id table holds the six tools only (20000 to 20005); an id it does not know ends the
// conversion with std::invalid_argument, which is the expected refusal.
//
// The conversion must stay inside its input, and what it writes must be a record stream of the
// current layout: each record framed by its length, of the stream's kind, the players 200 bytes;
// converting that again as a current file changes nothing.

#include "FuzzInput.h"

#include "character/CharacterSaveData.h"
#include "net/ObjectBlockHeader.h"
#include "persistence/SaveUpgrader.h"
#include "platform/peer/BitStream.h"

#include <cstring>
#include <stdexcept>

namespace {

bool sameBytes(const BitStream& a, const BitStream& b) {
    return a.getNumberOfBitsUsed() == b.getNumberOfBitsUsed() &&
           std::memcmp(a.getData(), b.getData(), a.getNumberOfBytesUsed()) == 0;
}

void checkObjects(const BitStream& output, uint8_t kind) {
    BitStream stream(output.getData(), output.getNumberOfBytesUsed(), false);
    ObjectBlockHeader header;
    while (readObjectBlockHeader(stream, header)) {
        FUZZ_CHECK(header.kind == kind);
        stream.setReadOffset(header.endBit());
    }
    FUZZ_CHECK(stream.getNumberOfUnreadBits() == 0);
}

void checkPlayers(const BitStream& output) {
    BitStream stream(output.getData(), output.getNumberOfBytesUsed(), false);
    uint16_t length = 0;
    while (stream.read(length)) {
        FUZZ_CHECK(length == CharacterSaveData::Bytes + 2);
        CharacterSaveData record;
        FUZZ_CHECK(record.deserialize(stream));
    }
    FUZZ_CHECK(stream.getNumberOfUnreadBits() == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const int32_t version = 1 + input.byte() % SaveUpgrader::TargetVersion;
    const uint8_t stream = input.byte() % 5;
    size_t bytes = 0;
    const uint8_t* payload = input.rest(bytes);

    // No part database: only the tools' fixed ids are known.
    SaveUpgrader upgrader(version, "/nonexistent");
    BitStream in[4];
    BitStream out[4];
    BitStream players(payload, bytes, false);
    BitStream convertedPlayers;
    try {
        if (stream == 4) {
            FUZZ_CHECK(upgrader.upgradePlayers(players, convertedPlayers) == SaveUpgrader::TargetVersion);
        } else {
            in[stream] = BitStream(payload, bytes, false);
            FUZZ_CHECK(upgrader.upgradeLegacyShapeIds(in, out) == SaveUpgrader::TargetVersion);
        }
    } catch (const std::invalid_argument&) {
        return 0;
    }

    if (stream == 4) {
        if (version <= SaveUpgrader::LastLegacyIdVersion) {
            checkPlayers(convertedPlayers);
        }
        return 0;
    }
    checkObjects(out[stream], stream);
    // The result is current: a second conversion carries every record over as it is.
    SaveUpgrader current(SaveUpgrader::TargetVersion, "/nonexistent");
    BitStream again[4];
    BitStream result[4];
    again[stream] = BitStream(out[stream].getData(), out[stream].getNumberOfBytesUsed(), false);
    current.upgradeLegacyShapeIds(again, result);
    FUZZ_CHECK(current.getSkippedRecords() == 0);
    FUZZ_CHECK(sameBytes(result[stream], out[stream]));
    return 0;
}
