// Fuzzes the readers of the records that travel inside game messages and save records: the
// character's input, view angles, customization and save data, the network sound, the
// blueprint build request and the weld requests. The first byte picks the record, the rest is
// the stream. A reader must stay inside the stream, and what it accepts must come out of its
// writer so that it reads back to the same bytes again.

#include "FuzzInput.h"

#include "audio/NetworkSoundRecord.h"
#include "character/CharacterCustomization.h"
#include "character/CharacterInput.h"
#include "character/CharacterSaveData.h"
#include "character/ViewAngles.h"
#include "platform/BitStream.h"
#include "tools/BlueprintBuildRequest.h"
#include "tools/WeldJointRequest.h"
#include "tools/WeldRequest.h"
#include "tools/WeldStaticRequest.h"

#include <cstring>

namespace {

bool sameBits(const BitStream& a, const BitStream& b) {
    return a.getNumberOfBitsUsed() == b.getNumberOfBitsUsed() &&
           std::memcmp(a.getData(), b.getData(), a.getNumberOfBytesUsed()) == 0;
}

template <class Record>
void fuzzRecord(BitStream& in) {
    const uint32_t before = in.getReadOffset();
    Record record;
    const bool ok = record.deserialize(in);
    FUZZ_CHECK(in.getReadOffset() >= before);
    FUZZ_CHECK(in.getReadOffset() <= in.getNumberOfBitsUsed() || in.getReadOffset() == before);
    if (!ok) {
        return;
    }
    BitStream first;
    record.serialize(first);
    BitStream reread(first.getData(), first.getNumberOfBytesUsed(), false);
    Record again;
    FUZZ_CHECK(again.deserialize(reread));
    FUZZ_CHECK(reread.getReadOffset() == first.getNumberOfBitsUsed());
    BitStream second;
    again.serialize(second);
    FUZZ_CHECK(sameBits(first, second));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t which = input.byte();
    // Bits 4-6: start that many bits into the stream, as a record that follows single bits.
    const uint32_t skip = (which >> 4) & 7;
    size_t bytes = 0;
    const uint8_t* payload = input.rest(bytes);
    BitStream in(payload, bytes, false);
    if (!in.ignoreBits(skip)) {
        return 0;
    }
    switch (which & 0x0F) {
    case 0: fuzzRecord<CharacterInput>(in); break;
    case 1: fuzzRecord<ViewAngles>(in); break;
    case 2: fuzzRecord<CharacterCustomization>(in); break;
    case 3: fuzzRecord<CharacterSaveData>(in); break;
    case 4: fuzzRecord<NetworkSoundRecord>(in); break;
    case 5: fuzzRecord<BlueprintBuildRequest>(in); break;
    case 6: fuzzRecord<WeldRequest>(in); break;
    case 7: fuzzRecord<WeldJointRequest>(in); break;
    case 8: fuzzRecord<WeldStaticRequest>(in); break;
    default: break;
    }
    return 0;
}
